// A collapsible tree of a parsed JSON value. Built from elements and text
// nodes only, so no value of the document is ever read as markup.
//
// Every node is one row: its label (a toggle button for objects and arrays,
// a focusable text for the rest) and its actions (copy link, pointer, value).
// The row carries the node's JSON Pointer in data-pointer. One row at a time
// is current: it alone is in the tab order, so Tab leaves the tree after the
// current row's actions, and the arrow keys move between rows.
import { childPointer } from "./pointer.js";

// Levels below this start collapsed, so a large document opens readable.
const OPEN_LEVELS = 3;

export const ACTIONS = [
  ["link", "Copy link"],
  ["pointer", "Copy pointer"],
  ["value", "Copy value"],
];

function span(className, text) {
  const node = document.createElement("span");
  node.className = className;
  node.textContent = text;
  return node;
}

function keyParts(key) {
  return key === null ? [] : [span("tree-key", key), document.createTextNode(": ")];
}

function actions(pointer) {
  const group = document.createElement("span");
  group.className = "tree-actions";
  for (const [action, text] of ACTIONS) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "tree-action";
    button.dataset.action = action;
    button.tabIndex = -1;
    button.textContent = text;
    button.title = `${text} of ${pointer || "the whole document"}`;
    group.append(button);
  }
  return group;
}

function row(pointer, label) {
  const div = document.createElement("div");
  div.className = "tree-row";
  div.dataset.pointer = pointer;
  label.classList.add("tree-label");
  label.tabIndex = -1;
  div.append(label, actions(pointer));
  return div;
}

// A text that refers to a document or a node is a link to it, when href
// gives its address.
function valueElement(kind, text, href) {
  if (!href) return span("tree-value tree-" + kind, text);
  const anchor = document.createElement("a");
  anchor.className = `tree-value tree-${kind} tree-ref`;
  anchor.href = href;
  anchor.tabIndex = -1;
  anchor.textContent = text;
  return anchor;
}

function leaf(key, value, pointer, links) {
  const item = document.createElement("li");
  item.className = "tree-leaf";
  const kind = value === null ? "null" : typeof value;
  const text = kind === "string" ? JSON.stringify(value) : String(value);
  const label = document.createElement("span");
  label.append(...keyParts(key), valueElement(kind, text, kind === "string" ? links?.(pointer) : null));
  item.append(row(pointer, label));
  return item;
}

function branch(key, value, pointer, level, openSet, links) {
  const isArray = Array.isArray(value);
  const entries = isArray ? value.map((v, i) => [String(i), v]) : Object.entries(value);
  const item = document.createElement("li");
  item.className = "tree-branch";
  const toggle = document.createElement("button");
  toggle.type = "button";
  toggle.className = "tree-toggle";
  const count = entries.length === 1 ? "1 " + (isArray ? "item" : "member") : entries.length + (isArray ? " items" : " members");
  toggle.append(...keyParts(key), span("tree-type", isArray ? "[ ]" : "{ }"), span("tree-count", count));
  const list = document.createElement("ul");
  list.className = "tree-children";
  for (const [childKey, childValue] of entries) {
    list.append(node(childKey, childValue, childPointer(pointer, childKey), level + 1, openSet, links));
  }
  item.append(row(pointer, toggle), list);
  setOpen(item, openSet ? openSet.has(pointer) : level < OPEN_LEVELS);
  return item;
}

function node(key, value, pointer, level, openSet, links) {
  return value !== null && typeof value === "object"
    ? branch(key, value, pointer, level, openSet, links)
    : leaf(key, value, pointer, links);
}

function setOpen(item, open) {
  item.querySelector(":scope > .tree-row > .tree-toggle").setAttribute("aria-expanded", String(open));
  item.querySelector(":scope > .tree-children").hidden = !open;
}

function isOpen(item) {
  return item.querySelector(":scope > .tree-row > .tree-toggle")?.getAttribute("aria-expanded") === "true";
}

// openSet, when given, names the pointers of the branches to open (the state
// of an earlier rendering); otherwise the first levels open. links(pointer),
// when given, gives the address that the text value at pointer refers to.
export function renderTree(value, openSet = null, links = null) {
  const root = document.createElement("ul");
  root.className = "tree";
  root.append(node(null, value, "", 0, openSet, links));
  setCurrent(root, root.querySelector(".tree-row"));
  return root;
}

export function openPointers(root) {
  const open = new Set();
  for (const item of root.querySelectorAll(".tree-branch")) if (isOpen(item)) open.add(item.firstElementChild.dataset.pointer);
  return open;
}

export function setTreeOpen(root, open) {
  for (const item of root.querySelectorAll(".tree-branch")) setOpen(item, open);
}

export function findRow(root, pointer) {
  for (const candidate of root.querySelectorAll(".tree-row")) if (candidate.dataset.pointer === pointer) return candidate;
  return null;
}

function setCurrent(root, rowElement) {
  if (!rowElement) return;
  for (const old of root.querySelectorAll(".tree-row.current")) {
    old.classList.remove("current");
    old.querySelector(".tree-label").tabIndex = -1;
    for (const button of old.querySelectorAll(".tree-action, .tree-ref")) button.tabIndex = -1;
  }
  rowElement.classList.add("current");
  rowElement.querySelector(".tree-label").tabIndex = 0;
  for (const button of rowElement.querySelectorAll(".tree-action, .tree-ref")) button.tabIndex = 0;
}

// Opens every branch above the row of pointer, marks it as the target and
// scrolls it into view. Gives false when the tree has no such node.
export function revealPointer(root, pointer, { focus = false, scroll = true } = {}) {
  const target = findRow(root, pointer);
  for (const old of root.querySelectorAll(".tree-row.target")) old.classList.remove("target");
  if (!target) return false;
  for (let item = target.parentElement.parentElement.closest(".tree-branch"); item && root.contains(item);
    item = item.parentElement.closest(".tree-branch")) {
    setOpen(item, true);
  }
  target.classList.add("target");
  setCurrent(root, target);
  if (scroll) target.scrollIntoView({ block: "center" });
  if (focus) target.querySelector(".tree-label").focus({ preventScroll: true });
  return true;
}

function visibleRows(root) {
  return [...root.querySelectorAll(".tree-row")].filter((candidate) => candidate.offsetParent !== null);
}

function parentRow(rowElement) {
  return rowElement.parentElement.parentElement.closest(".tree-branch")?.firstElementChild ?? null;
}

function moveTo(root, rowElement) {
  if (!rowElement) return;
  setCurrent(root, rowElement);
  rowElement.querySelector(".tree-label").focus();
}

// Clicks and keys of the whole tree; onAction(action, pointer) copies.
export function bindTree(container, onAction) {
  container.addEventListener("click", (event) => {
    const rowElement = event.target.closest(".tree-row");
    if (!rowElement) return;
    const root = container.querySelector(".tree");
    setCurrent(root, rowElement);
    const button = event.target.closest("button");
    if (button?.classList.contains("tree-action")) onAction(button.dataset.action, rowElement.dataset.pointer, button);
    else if (button?.classList.contains("tree-toggle")) setOpen(rowElement.parentElement, !isOpen(rowElement.parentElement));
  });
  container.addEventListener("focusin", (event) => {
    const rowElement = event.target.closest(".tree-row");
    if (rowElement && event.target.classList.contains("tree-label")) setCurrent(container.querySelector(".tree"), rowElement);
  });
  container.addEventListener("keydown", (event) => {
    if (!event.target.classList.contains("tree-label") || event.altKey || event.ctrlKey || event.metaKey) return;
    const root = container.querySelector(".tree");
    const rowElement = event.target.closest(".tree-row");
    const item = rowElement.parentElement;
    const rows = visibleRows(root);
    const at = rows.indexOf(rowElement);
    const branchItem = item.classList.contains("tree-branch");
    switch (event.key) {
      case "ArrowDown": moveTo(root, rows[at + 1]); break;
      case "ArrowUp": moveTo(root, rows[at - 1]); break;
      case "Home": moveTo(root, rows[0]); break;
      case "End": moveTo(root, rows[rows.length - 1]); break;
      case "ArrowRight":
        if (branchItem && !isOpen(item)) setOpen(item, true);
        else if (branchItem) moveTo(root, item.querySelector(":scope > .tree-children > li > .tree-row"));
        break;
      case "ArrowLeft":
        if (branchItem && isOpen(item)) setOpen(item, false);
        else moveTo(root, parentRow(rowElement));
        break;
      default:
        return;
    }
    event.preventDefault();
  });
}
