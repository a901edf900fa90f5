// A long list of which only the rows near the view are in the page. The
// rows above and below them are stood in for by the list's padding, worked
// out from the heights of rows measured when they were shown (and, for rows
// never shown, the average of those). The list scrolls with a scrolling
// ancestor, among whatever else that holds, so several such lists can share
// one. Each row tells assistive technology its place in the whole list
// (aria-posinset of aria-setsize).
import { rowsInWindow, sumHeights } from "./virtual-rows.js";

// Drawn beyond the view on either side, so that the next row is there for
// the keyboard and a quick scroll shows no gap.
const OVERSCAN_PX = 600;

// list: the <ul> or <ol>; scroller: its scrolling ancestor; renderRow(i)
// makes the <li> of row i; keyOf(i) names what row i shows, so that the row
// that held the focus holds it again when the rows are made afresh (a new
// list while a key is walking it). After rows come or go, or turn out taller
// or shorter than assumed, the list fires "rowsdrawn".
export function virtualList(list, scroller, { renderRow, keyOf = (i) => i, estimate = 48 }) {
  let count = 0;
  let heights = [];      // measured height of each row, undefined until shown
  let measured = { sum: 0, rows: 0 };
  let first = 0;         // the index of rows[0]
  let rows = [];         // the rows in the page, in order
  let width = 0;         // the list's width when the heights were measured

  const typical = () => (measured.rows ? measured.sum / measured.rows : estimate);
  const heightOf = (i) => heights[i] ?? typical();

  function make(i) {
    const row = renderRow(i);
    row.setAttribute("aria-posinset", String(i + 1));
    row.setAttribute("aria-setsize", String(count));
    row.dataset.rowKey = String(keyOf(i));
    return row;
  }

  const focusablesOf = (row) => [...row.querySelectorAll("a[href], button")];

  // Which row holds the focus, and which of its links or buttons.
  function focusedPlace() {
    const active = document.activeElement;
    const row = rows.find((candidate) => candidate.contains(active));
    return row ? { key: row.dataset.rowKey, at: focusablesOf(row).indexOf(active) } : null;
  }

  // The focus back on the row that shows what it showed, if it is still listed.
  function restoreFocus({ key, at }) {
    let i = 0;
    while (i < count && String(keyOf(i)) !== key) i++;
    const row = i < count ? reveal(i) : null;
    if (!row) return;
    const focusables = focusablesOf(row);
    (focusables[at] ?? focusables[0])?.focus({ preventScroll: true });
  }

  // Scrolls row i into view and gives its element.
  function reveal(i) {
    if (i < 0 || i >= count) return null;
    if (i < first || i >= first + rows.length) {
      const offset = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop;
      scroller.scrollTop += offset + sumHeights(heightOf, 0, i) - scroller.clientHeight / 3;
      update();
    }
    const row = rows[i - first] ?? null;
    row?.scrollIntoView({ block: "nearest" });
    return row;
  }

  // The view in the list's own coordinates: from its top border edge.
  function view() {
    const offset = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop;
    return { top: -offset - OVERSCAN_PX, bottom: -offset + scroller.clientHeight + OVERSCAN_PX };
  }

  // Measures the rows shown; tells whether any height was not what was assumed.
  function measure() {
    let changed = false;
    rows.forEach((row, k) => {
      const i = first + k;
      const height = row.getBoundingClientRect().height;
      if (heights[i] === height) return;
      if (heights[i] === undefined) {
        measured.sum += height;
        measured.rows++;
      }
      if (Math.abs(heightOf(i) - height) > 0.5) changed = true;
      heights[i] = height;
    });
    return changed;
  }

  function place(start, end) {
    while (rows.length && first < start) {
      rows.shift().remove();
      first++;
    }
    while (rows.length && first + rows.length - 1 > end) rows.pop().remove();
    if (rows.length === 0) first = start;
    const before = [];
    for (let i = start; i < first; i++) before.push(make(i));
    const after = [];
    for (let i = first + rows.length; i <= end; i++) after.push(make(i));
    if (before.length) list.prepend(...before);
    if (after.length) list.append(...after);
    const added = before.length + after.length;
    rows = [...before, ...rows, ...after];
    first = start;
    return added;
  }

  function pad(start, end) {
    list.style.paddingTop = sumHeights(heightOf, 0, start) + "px";
    list.style.paddingBottom = sumHeights(heightOf, Math.max(start, end + 1), count) + "px";
  }

  // Brings the rows in the page in line with the view. Twice at most: rows
  // measured other than assumed may change which rows are in view.
  function update() {
    const nowWidth = list.clientWidth;
    if (nowWidth !== width) {
      // Rows wrap otherwise at another width: what was measured no longer holds.
      width = nowWidth;
      heights = new Array(count);
      measured = { sum: 0, rows: 0 };
    }
    let moved = false;
    for (let pass = 0; pass < 2; pass++) {
      const { top, bottom } = view();
      const { start, end } = rowsInWindow(heightOf, count, top, bottom);
      if (place(start, end)) moved = true;
      pad(start, end);
      if (!measure()) break;
      moved = true;
      pad(start, end);
    }
    if (moved) list.dispatchEvent(new Event("rowsdrawn", { bubbles: true }));
  }

  scroller.addEventListener("scroll", update, { passive: true });
  new ResizeObserver(() => update()).observe(scroller);

  return {
    // A new set of rows: each is made afresh.
    setCount(n) {
      const focused = focusedPlace();
      count = n;
      heights = new Array(n);
      for (const row of rows) row.remove();
      rows = [];
      first = 0;
      update();
      if (focused) restoreFocus(focused);
    },
    count: () => count,
    // Calls fn(row, i) for each row in the page.
    forEachRow(fn) {
      rows.forEach((row, k) => fn(row, first + k));
    },
    reveal,
    update,
  };
}
