// Picking two documents to compare, from the list or the search results:
// while picking, a click on a document's link picks it instead of opening
// it, and the second pick opens the comparison. The button again or Esc
// stops picking.
export function bindPicking({ sidebar, button, status, onPicked }) {
  let picked = null; // null while not picking, else the names picked so far

  // The lists draw rows as they come into view; each is marked as it comes.
  const markPicked = () => {
    for (const link of sidebar.querySelectorAll("a[data-file]")) link.classList.toggle("picked", Boolean(picked?.includes(link.dataset.file)));
  };
  sidebar.addEventListener("rowsdrawn", () => {
    if (picked?.length) markPicked();
  });

  const update = () => {
    sidebar.classList.toggle("picking", picked !== null);
    button.setAttribute("aria-pressed", String(picked !== null));
    status.hidden = picked === null;
    status.textContent = picked === null ? ""
      : picked.length === 0 ? "Pick the first of two documents to compare, from the list or the search results."
      : `Picked ${picked[0]}; now pick the document to compare it with.`;
    markPicked();
  };

  button.addEventListener("click", () => {
    picked = picked === null ? [] : null;
    update();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || picked === null) return;
    picked = null;
    update();
  });
  // Before the link is followed, and before the page's own handler of links.
  sidebar.addEventListener("click", (event) => {
    // A field listed under a search result picks the result's document.
    const anchor = picked !== null ? event.target.closest?.("a") : null;
    const link = anchor?.dataset.file ? anchor : anchor?.closest(".results > li")?.querySelector(":scope > a[data-file]");
    if (!link) return;
    event.preventDefault();
    event.stopPropagation();
    const name = link.dataset.file;
    picked = picked.includes(name) ? picked.filter((other) => other !== name) : [...picked, name];
    if (picked.length < 2) {
      update();
      return;
    }
    const [first, second] = picked;
    picked = null;
    update();
    onPicked(first, second);
  }, true);
}
