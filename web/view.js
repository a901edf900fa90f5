// Small helpers that every view shares.
export const $ = (id) => document.getElementById(id);

// The same message again is left alone, so that a live check does not make
// a screen reader announce it once a second.
export function showMessage(element, message) {
  if (element.textContent !== message) element.textContent = message;
  element.hidden = !message;
}

export function showSection(id) {
  for (const section of ["welcome", "document", "docs", "map", "compare"]) $(section).hidden = section !== id;
}

// The tab's title names what is shown, so that tabs, bookmarks and the
// history can be told apart.
export function setPageTitle(what) {
  const title = what ? `${what} - defview` : "defview";
  if (document.title !== title) document.title = title;
}
