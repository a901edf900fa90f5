// A collapsible tree of a parsed JSON value. Built from elements and text
// nodes only, so no value of the document is ever read as markup.

// Levels below this start collapsed, so a large document opens readable.
const OPEN_LEVELS = 3;

function span(className, text) {
  const node = document.createElement("span");
  node.className = className;
  node.textContent = text;
  return node;
}

function label(key) {
  return key === null ? [] : [span("tree-key", key), document.createTextNode(": ")];
}

function leaf(key, value) {
  const item = document.createElement("li");
  item.className = "tree-leaf";
  const kind = value === null ? "null" : typeof value;
  const text = kind === "string" ? JSON.stringify(value) : String(value);
  item.append(...label(key), span("tree-value tree-" + kind, text));
  return item;
}

function branch(key, value, level) {
  const isArray = Array.isArray(value);
  const entries = isArray ? value.map((v, i) => [String(i), v]) : Object.entries(value);
  const item = document.createElement("li");
  item.className = "tree-branch";
  const details = document.createElement("details");
  details.open = level < OPEN_LEVELS;
  const summary = document.createElement("summary");
  const count = entries.length === 1 ? "1 " + (isArray ? "item" : "member") : entries.length + (isArray ? " items" : " members");
  summary.append(...label(key), span("tree-type", isArray ? "[ ]" : "{ }"), span("tree-count", count));
  details.append(summary, childList(entries, level + 1));
  item.append(details);
  return item;
}

function node(key, value, level) {
  return value !== null && typeof value === "object" ? branch(key, value, level) : leaf(key, value);
}

function childList(entries, level) {
  const list = document.createElement("ul");
  list.className = "tree-children";
  for (const [key, value] of entries) list.append(node(key, value, level));
  return list;
}

export function renderTree(value) {
  const root = document.createElement("ul");
  root.className = "tree";
  root.append(node(null, value, 0));
  return root;
}

export function setTreeOpen(root, open) {
  for (const details of root.querySelectorAll("details")) details.open = open;
}
