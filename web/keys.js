// Keys of the page as a whole: / focuses the search, Esc goes back to it,
// and j/k or the arrows move through the results and the list.

function typing(target) {
  return target instanceof HTMLElement &&
    (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

function sidebarLinks(sidebar) {
  return [...sidebar.querySelectorAll(".result, .doc-link")].filter((link) => link.offsetParent !== null);
}

export function bindKeyboard({ search, sidebar }) {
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
      sidebarLinks(sidebar).find((link) => link.getAttribute("aria-current") === "page")?.focus();
    }
  });
  search.addEventListener("keydown", (event) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      sidebarLinks(sidebar)[0]?.focus();
    }
  });
  sidebar.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || typing(event.target)) return;
    const step = { j: 1, ArrowDown: 1, k: -1, ArrowUp: -1 }[event.key];
    if (!step) return;
    const links = sidebarLinks(sidebar);
    const at = links.indexOf(event.target);
    if (at < 0) return;
    event.preventDefault();
    if (at + step < 0) search.focus();
    else links[Math.min(at + step, links.length - 1)]?.focus();
  });
}
