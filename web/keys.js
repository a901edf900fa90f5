// Keys of the page as a whole: / focuses the search, Esc goes back to it,
// and j/k or the arrows move through the results and the list.

function typing(target) {
  return target instanceof HTMLElement &&
    (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

// The list and the results draw only the rows near the view: list.revealFirst()
// and list.revealSelected() scroll the first result (or document) and the open
// document's row into view and give its link, or null; list.stepFrom(link, step)
// gives the link j or k moves to (null: back to the search).
export function bindKeyboard({ search, sidebar, list }) {
  document.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === "/" && !typing(event.target)) {
      event.preventDefault();
      search.focus();
      search.select();
    } else if (event.key === "Escape" && event.target !== search) {
      search.focus();
      search.select();
    } else if (event.key === "Escape" && search.value === "") {
      list.revealSelected()?.focus();
    }
  });
  search.addEventListener("keydown", (event) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      list.revealFirst()?.focus();
    }
  });
  sidebar.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || typing(event.target)) return;
    const step = { j: 1, ArrowDown: 1, k: -1, ArrowUp: -1 }[event.key];
    if (!step) return;
    const next = list.stepFrom(event.target, step);
    if (next === undefined) return;
    event.preventDefault();
    if (next === null) search.focus();
    else next.focus();
  });
}
