// The page's small helpers, shared by every view and renderer, written once
// here: none of them holds state, and none touches the page when imported,
// so that a worker may take plural() too.
export const $ = (id) => document.getElementById(id);

// An element with a class and a text, either left out.
export function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A count with its noun: "1 document", "3 documents".
export function plural(count, one, many = one + "s") {
  return `${count} ${count === 1 ? one : many}`;
}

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
