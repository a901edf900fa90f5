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
