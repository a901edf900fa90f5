// A collapsible tree of a parsed JSON value. Built from elements and text
// nodes only, so no value of the document is ever read as markup.
//
// Every node is one row: its label (a toggle button for objects and arrays,
// a focusable text for the rest) and its actions (copy link, pointer, value).
// The row carries the node's JSON Pointer in data-pointer. One row at a time
// is current: it alone is in the tab order, so Tab leaves the tree after the
// current row's actions, and the arrow keys move between rows.
//
// Only the rows in view (and a screen above and below) exist as elements,
// placed at their offsets in a box as tall as all rows, so that a document
// of hundreds of thousands of nodes opens, scrolls and expands at the cost
// of the rows on screen. The current row and the marked one are always kept,
// so that the focus and the mark survive scrolling. Heights are measured as
// rows are drawn; rows not yet drawn count as the last height measured.
import {
  buildModel, visibleRows, rowOf, pointerAt, openInitially, openSetOf, setAllOpen, findNode, openAbove,
  rowOffsets, rowAtOffset, isBranch, isArrayNode,
} from "./tree-model.js";
import { element, plural } from "./view.js";

// Levels below this start collapsed, so a large document opens readable.
const OPEN_LEVELS = 3;
// Rows drawn beyond the view on either side, in screens.
const OVERSCAN_SCREENS = 1;
// A tree of at most this many open rows prints whole; a larger one prints
// the rows drawn.
const PRINT_ROWS = 5000;

export const ACTIONS = [
  ["link", "Copy link"],
  ["pointer", "Copy pointer"],
  ["value", "Copy value"],
];

let lastRowHeight = 22; // the height a row not yet measured counts as
const trees = new WeakMap(); // root element -> its state
const live = new Set(); // the states of trees that may be on screen
let printing = false;

function keyParts(key) {
  return key === null ? [] : [element("span", "tree-key", String(key)), document.createTextNode(": ")];
}

function actions(pointer) {
  const group = element("span", "tree-actions");
  for (const [action, text] of ACTIONS) {
    const button = element("button", "tree-action", text);
    button.type = "button";
    button.dataset.action = action;
    button.tabIndex = -1;
    button.title = `${text} of ${pointer || "the whole document"}`;
    group.append(button);
  }
  return group;
}

// A text that refers to a document or a node is a link to it, when href
// gives its address.
function valueElement(kind, text, href) {
  if (!href) return element("span", "tree-value tree-" + kind, text);
  const anchor = element("a", `tree-value tree-${kind} tree-ref`, text);
  anchor.href = href;
  anchor.tabIndex = -1;
  return anchor;
}

function countText(count, isArray) {
  return plural(count, isArray ? "item" : "member");
}

function makeRow(state, i) {
  const { model } = state;
  const pointer = pointerAt(model, i);
  const key = model.key[i];
  let label;
  if (isBranch(model, i)) {
    const isArray = isArrayNode(model, i);
    label = element("button", "tree-toggle");
    label.type = "button";
    label.append(...keyParts(key), element("span", "tree-type", isArray ? "[ ]" : "{ }"), element("span", "tree-count", countText(model.count[i], isArray)));
    label.setAttribute("aria-expanded", String(Boolean(model.open[i])));
  } else {
    const value = model.value[i];
    const kind = value === null ? "null" : typeof value;
    const text = kind === "string" ? JSON.stringify(value) : String(value);
    label = element("span");
    const href = kind === "string" ? state.links?.(value, key === "$ref") : null;
    label.append(...keyParts(key), valueElement(kind, text, href));
  }
  label.classList.add("tree-label");
  label.tabIndex = -1;
  const row = element("div", isBranch(model, i) ? "tree-row tree-branch" : "tree-row tree-leaf");
  row.dataset.pointer = pointer;
  row.dataset.depth = String(model.depth[i]);
  row.style.setProperty("--depth", String(model.depth[i]));
  row.append(label, actions(pointer));
  if (i === state.target) row.classList.add("target");
  if (i === state.current) markCurrent(row, true);
  for (const decorate of state.decorators.values()) decorate(row, pointer);
  return row;
}

function markCurrent(row, current) {
  row.classList.toggle("current", current);
  row.querySelector(".tree-label").tabIndex = current ? 0 : -1;
  for (const button of row.querySelectorAll(".tree-action, .tree-ref")) button.tabIndex = current ? 0 : -1;
}

function heightOf(state, i) {
  return state.heights[i] || lastRowHeight;
}

// After the open branches changed: the rows and their offsets anew.
function relist(state) {
  state.rows = visibleRows(state.model);
  state.offsets = rowOffsets(state.rows, (i) => heightOf(state, i));
  state.root.style.height = state.offsets[state.rows.length] + "px";
}

// The part of the tree's box in view, in the box's own coordinates, or
// null when the box is not shown.
function viewOf(root) {
  const box = root.getBoundingClientRect();
  if (!root.isConnected || (box.width === 0 && box.height === 0 && root.offsetParent === null)) return null;
  let top = 0;
  let bottom = window.innerHeight;
  for (let up = root.parentElement; up; up = up.parentElement) {
    if (getComputedStyle(up).overflowY === "visible") continue;
    const clip = up.getBoundingClientRect();
    top = Math.max(top, clip.top);
    bottom = Math.min(bottom, clip.bottom);
  }
  return { top: top - box.top, bottom: bottom - box.top, screen: Math.max(bottom - top, 0) };
}

function scrollerOf(root) {
  for (let up = root.parentElement; up; up = up.parentElement) {
    if (/^(auto|scroll|overlay)$/.test(getComputedStyle(up).overflowY)) return up;
  }
  return document.scrollingElement;
}

// The node indexes to draw: the rows in and near the view, and the
// current and marked rows.
function wantedNodes(state, view) {
  const { rows, offsets } = state;
  const wanted = new Set();
  if (rows.length === 0) return wanted;
  if (printing && rows.length <= PRINT_ROWS) {
    for (const i of rows) wanted.add(i);
  } else {
    const margin = view.screen * OVERSCAN_SCREENS;
    const first = rowAtOffset(offsets, Math.max(0, view.top - margin));
    const last = rowAtOffset(offsets, Math.max(0, view.bottom + margin));
    for (let r = first; r <= last; r++) wanted.add(rows[r]);
  }
  for (const i of [state.current, state.target]) if (i >= 0 && rowOf(rows, i) >= 0) wanted.add(i);
  return wanted;
}

// Draws the wanted rows, keeping the elements of those already drawn (the
// focus stays where it is), in document order.
function draw(state, view = viewOf(state.root)) {
  // A hidden tree keeps the rows of where it was last seen, or of its top,
  // so that it shows them at once when it is shown again.
  if (view) state.lastView = view;
  const wanted = wantedNodes(state, view ?? state.lastView ?? { top: 0, bottom: window.innerHeight, screen: window.innerHeight });
  for (const [i, row] of state.drawn) {
    if (wanted.has(i)) continue;
    state.rowObserver.unobserve(row);
    row.remove();
    state.drawn.delete(i);
  }
  const fresh = [];
  const order = [...wanted].sort((a, b) => a - b);
  let next = state.root.firstElementChild;
  for (const i of order) {
    let row = state.drawn.get(i);
    if (row === next) {
      next = next.nextElementSibling;
    } else {
      if (!row) {
        row = makeRow(state, i);
        state.drawn.set(i, row);
        state.nodeOf.set(row, i);
        fresh.push(row);
      }
      state.root.insertBefore(row, next);
    }
  }
  place(state);
  if (fresh.length && view) measure(state, fresh);
  for (const row of fresh) state.rowObserver.observe(row);
}

function place(state) {
  for (const [i, row] of state.drawn) {
    const r = rowOf(state.rows, i);
    row.style.top = state.offsets[r] + "px";
  }
}

// Takes the heights of drawn rows; when any changed, lays the rows out again,
// keeping the first row in view where it was if rows above the view moved.
function measure(state, rowElements) {
  let changed = false;
  for (const row of rowElements) {
    const i = nodeOfRow(state, row);
    if (i < 0) continue;
    const height = row.offsetHeight;
    if (height === 0) continue;
    if (state.heights[i] !== height) {
      state.heights[i] = height;
      changed = true;
    }
    if (!row.querySelector(".tree-string")) lastRowHeight = height;
  }
  if (!changed) return;
  const view = viewOf(state.root);
  const anchorRow = view && view.top > 0 ? rowAtOffset(state.offsets, view.top) : -1;
  const before = anchorRow >= 0 ? state.offsets[anchorRow] : 0;
  state.offsets = rowOffsets(state.rows, (i) => heightOf(state, i));
  state.root.style.height = state.offsets[state.rows.length] + "px";
  place(state);
  if (anchorRow >= 0 && state.offsets[anchorRow] !== before) scrollerOf(state.root).scrollTop += state.offsets[anchorRow] - before;
  draw(state);
}

function nodeOfRow(state, row) {
  return state.nodeOf.get(row) ?? -1;
}

function update(state) {
  if (!state.root.isConnected) {
    if (state.wasConnected) forget(state);
    return;
  }
  state.wasConnected = true;
  draw(state);
}

function forget(state) {
  live.delete(state);
  state.rootObserver.disconnect();
  state.rowObserver.disconnect();
}

// Only a scroll of the page or of a box around a tree moves its view.
document.addEventListener("scroll", (event) => {
  for (const state of live) if (event.target === document || event.target.contains?.(state.root)) update(state);
}, { capture: true, passive: true });
window.addEventListener("resize", () => { for (const state of live) update(state); });
window.addEventListener("beforeprint", () => {
  printing = true;
  for (const state of live) update(state);
});
window.addEventListener("afterprint", () => {
  printing = false;
  for (const state of live) update(state);
});

// The state of the tree that a row belongs to: a tree may hold others, in
// branches opened in place.
function stateOfRow(rowElement) {
  return rowElement ? trees.get(rowElement.closest(".tree")) ?? null : null;
}

function stateOf(element) {
  const root = element?.classList?.contains("tree") ? element : element?.querySelector?.(".tree");
  return root ? trees.get(root) ?? null : null;
}

// openSet, when given, names the pointers of the branches to open (the state
// of an earlier rendering); otherwise the first levels open. links(text,
// isRef), when given, gives the address that a text value refers to (isRef:
// it is the value of a "$ref" member), or null.
export function renderTree(value, openSet = null, links = null) {
  for (const other of live) if (other.wasConnected && !other.root.isConnected) forget(other);
  const root = element("div", "tree");
  const model = buildModel(value);
  openInitially(model, openSet, OPEN_LEVELS);
  const state = {
    root, model, links, rows: null, offsets: null, heights: new Float32Array(model.size),
    drawn: new Map(), nodeOf: new WeakMap(), lastView: null, current: 0, target: -1, decorators: new Map(), wasConnected: false,
  };
  state.rootObserver = new ResizeObserver(() => update(state));
  state.rowObserver = new ResizeObserver((entries) => {
    if (root.isConnected) measure(state, entries.map((entry) => entry.target).filter((row) => row.isConnected));
  });
  state.rootObserver.observe(root);
  relist(state);
  trees.set(root, state);
  live.add(state);
  return root;
}

export function openPointers(root) {
  const state = stateOf(root);
  return state ? openSetOf(state.model) : new Set();
}

function reopened(state) {
  relist(state);
  for (const [i, row] of state.drawn) {
    if (rowOf(state.rows, i) < 0) continue;
    row.querySelector(":scope > .tree-toggle")?.setAttribute("aria-expanded", String(Boolean(state.model.open[i])));
  }
  draw(state);
}

// Opens or closes every branch; root is the tree or an element holding it.
export function setTreeOpen(root, open) {
  const state = stateOf(root);
  if (!state) return;
  setAllOpen(state.model, open);
  if (state.current >= 0 && rowOf(visibleRows(state.model), state.current) < 0) state.current = 0;
  reopened(state);
}

// Opens the branches at pointers (those that are branches of the tree).
export function openBranchesAt(root, pointers) {
  const state = stateOf(root);
  if (!state) return;
  for (const pointer of pointers) {
    const i = findNode(state.model, pointer);
    if (i >= 0 && isBranch(state.model, i)) state.model.open[i] = 1;
  }
  reopened(state);
}

function setOpen(state, i, open) {
  state.model.open[i] = open ? 1 : 0;
  reopened(state);
}

// The row of pointer, when it is drawn.
export function findRow(root, pointer) {
  const state = stateOf(root);
  if (!state) return null;
  return state.drawn.get(findNode(state.model, pointer)) ?? null;
}

// decorate(row, pointer) sets or clears the marks of one kind (layer) on a
// row; it runs on each row drawn from now on and at once on those drawn.
export function decorateRows(root, layer, decorate) {
  const state = stateOf(root);
  if (!state) return;
  state.decorators.set(layer, decorate);
  for (const row of state.drawn.values()) decorate(row, row.dataset.pointer);
}

function setCurrent(state, i) {
  if (i < 0 || i === state.current) return;
  const old = state.drawn.get(state.current);
  if (old) markCurrent(old, false);
  state.current = i;
  const row = state.drawn.get(i);
  if (row) markCurrent(row, true);
  else draw(state);
}

// Opens every branch above the row of pointer, marks it as the target and
// scrolls it into view. Gives false when the tree has no such node.
export function revealPointer(root, pointer, { focus = false, scroll = true } = {}) {
  const state = stateOf(root);
  if (!state) return false;
  const i = findNode(state.model, pointer);
  state.drawn.get(state.target)?.classList.remove("target");
  state.target = -1;
  if (i < 0) {
    draw(state);
    return false;
  }
  openAbove(state.model, i);
  state.target = i;
  state.current = i;
  reopened(state);
  for (const [n, row] of state.drawn) markCurrent(row, n === i);
  const row = state.drawn.get(i);
  row.classList.add("target");
  if (scroll) {
    row.scrollIntoView({ block: "center" });
    draw(state);
    state.drawn.get(i).scrollIntoView({ block: "center" }); // once more, now that the rows around it are measured
  }
  if (focus) state.drawn.get(i).querySelector(".tree-label").focus({ preventScroll: true });
  return true;
}

// The pointer of the marked row, or undefined.
export function targetPointer(root) {
  const state = stateOf(root);
  return state && state.target >= 0 ? pointerAt(state.model, state.target) : undefined;
}

function moveTo(state, i) {
  if (i === undefined || i < 0) return;
  setCurrent(state, i);
  draw(state);
  state.drawn.get(i)?.querySelector(".tree-label").focus();
}

function rowNode(state, rowElement) {
  return nodeOfRow(state, rowElement);
}

// Clicks and keys of the whole tree; onAction(action, pointer) copies.
export function bindTree(container, onAction) {
  container.addEventListener("click", (event) => {
    const rowElement = event.target.closest(".tree-row");
    const state = stateOfRow(rowElement);
    if (!rowElement || !state) return;
    const i = rowNode(state, rowElement);
    setCurrent(state, i);
    const button = event.target.closest("button");
    if (button?.classList.contains("tree-action")) onAction(button.dataset.action, rowElement.dataset.pointer, button);
    else if (button?.classList.contains("tree-toggle")) setOpen(state, i, !state.model.open[i]);
  });
  container.addEventListener("focusin", (event) => {
    const rowElement = event.target.closest(".tree-row");
    const state = stateOfRow(rowElement);
    if (rowElement && state && event.target.classList.contains("tree-label")) setCurrent(state, rowNode(state, rowElement));
  });
  container.addEventListener("keydown", (event) => {
    if (!event.target.classList.contains("tree-label") || event.altKey || event.ctrlKey || event.metaKey) return;
    const state = stateOfRow(event.target.closest(".tree-row"));
    if (!state) return;
    const { model } = state;
    const i = rowNode(state, event.target.closest(".tree-row"));
    const rows = state.rows;
    const at = rowOf(rows, i);
    const branch = isBranch(model, i);
    switch (event.key) {
      case "ArrowDown": moveTo(state, rows[at + 1]); break;
      case "ArrowUp": moveTo(state, rows[at - 1]); break;
      case "Home": moveTo(state, rows[0]); break;
      case "End": moveTo(state, rows[rows.length - 1]); break;
      case "ArrowRight":
        if (branch && !model.open[i]) setOpen(state, i, true);
        else if (branch && model.count[i] > 0) moveTo(state, i + 1);
        break;
      case "ArrowLeft":
        if (branch && model.open[i]) setOpen(state, i, false);
        else moveTo(state, model.parent[i]);
        break;
      default:
        return;
    }
    event.preventDefault();
  });
}
