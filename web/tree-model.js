// The JSON tree as flat tables, so that a document of hundreds of thousands
// of nodes costs arrays and not elements: every node has an index in
// document order (a branch comes before its members, and its members before
// the next sibling), and the rows on screen are the indexes of the nodes
// whose branches above are all open.
import { pointerOf, parsePointer } from "./pointer.js";

const LEAF = 0;
const OBJECT = 1;
const ARRAY = 2;

// value: a parsed JSON value. Gives { size, key, value, kind, parent,
// depth, end, count, open, members }: for node i its member name or item
// index (null at the root), its value, its kind, its parent (-1 at the
// root), its level, the index past its last descendant, its number of
// members, and whether it is open (a byte per node); members keeps the
// branches' members as they are looked up.
export function buildModel(value) {
  const key = [];
  const values = [];
  const kind = [];
  const parent = [];
  const depth = [];
  const count = [];
  // Pending nodes, last first: [value, key, parent, depth].
  const stack = [[value, null, -1, 0]];
  while (stack.length) {
    const [node, name, up, level] = stack.pop();
    const i = key.length;
    key.push(name);
    values.push(node);
    parent.push(up);
    depth.push(level);
    if (node === null || typeof node !== "object") {
      kind.push(LEAF);
      count.push(0);
      continue;
    }
    const isArray = Array.isArray(node);
    kind.push(isArray ? ARRAY : OBJECT);
    if (isArray) {
      count.push(node.length);
      for (let at = node.length - 1; at >= 0; at--) stack.push([node[at], at, i, level + 1]);
    } else {
      const names = Object.keys(node);
      count.push(names.length);
      for (let at = names.length - 1; at >= 0; at--) stack.push([node[names[at]], names[at], i, level + 1]);
    }
  }
  const size = key.length;
  const end = new Int32Array(size);
  for (let i = 0; i < size; i++) end[i] = i + 1;
  // A node's subtree ends where its last descendant's does; children come after parents.
  for (let i = size - 1; i > 0; i--) if (end[i] > end[parent[i]]) end[parent[i]] = end[i];
  return { size, key, value: values, kind, parent, depth, end, count, open: new Uint8Array(size), members: new Map() };
}

export function isBranch(model, i) {
  return model.kind[i] !== LEAF;
}

export function isArrayNode(model, i) {
  return model.kind[i] === ARRAY;
}

// The nodes shown as rows, in order: every node whose branches above are open.
export function visibleRows(model) {
  const rows = [];
  for (let i = 0; i < model.size; i = model.open[i] ? i + 1 : model.end[i]) rows.push(i);
  return Int32Array.from(rows);
}

// Where node i stands in rows (sorted), or -1.
export function rowOf(rows, i) {
  let low = 0;
  let high = rows.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (rows[middle] === i) return middle;
    if (rows[middle] < i) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}

export function pointerAt(model, i) {
  const tokens = [];
  for (let at = i; at > 0; at = model.parent[at]) tokens.push(model.key[at]);
  return pointerOf(tokens.reverse());
}

// One step of a pointer; most names need no escape, and an index never does.
function step(key) {
  if (typeof key === "number") return "/" + key;
  return key.includes("~") || key.includes("/") ? pointerOf([key]) : "/" + key;
}

// The pointer of every branch, for the branches only (null for a leaf),
// each made from its parent's.
function branchPointers(model) {
  const pointers = new Array(model.size).fill(null);
  pointers[0] = "";
  for (let i = 1; i < model.size; i++) {
    if (isBranch(model, i)) pointers[i] = pointers[model.parent[i]] + step(model.key[i]);
  }
  return pointers;
}

// Opens the branches named in openSet (pointers), or those above level
// `levels` when there is none.
export function openInitially(model, openSet, levels) {
  if (!openSet) {
    for (let i = 0; i < model.size; i++) model.open[i] = isBranch(model, i) && model.depth[i] < levels ? 1 : 0;
    return;
  }
  const pointers = branchPointers(model);
  for (let i = 0; i < model.size; i++) model.open[i] = pointers[i] !== null && openSet.has(pointers[i]) ? 1 : 0;
}

export function openSetOf(model) {
  const pointers = branchPointers(model);
  const open = new Set();
  for (let i = 0; i < model.size; i++) if (model.open[i]) open.add(pointers[i]);
  return open;
}

export function setAllOpen(model, open) {
  for (let i = 0; i < model.size; i++) model.open[i] = open && isBranch(model, i) ? 1 : 0;
}

// The members of branch i by name or index (as a text), found once per
// branch: a pointer into a list of 30,000 items is then one look-up a step.
function membersOf(model, i) {
  let members = model.members.get(i);
  if (!members) {
    members = new Map();
    for (let child = i + 1, n = 0; n < model.count[i]; n++, child = model.end[child]) members.set(String(model.key[child]), child);
    model.members.set(i, members);
  }
  return members;
}

// The index of the node that pointer names, or -1.
export function findNode(model, pointer) {
  const tokens = parsePointer(pointer);
  if (tokens === null) return -1;
  let i = 0;
  for (const token of tokens) {
    if (!isBranch(model, i)) return -1;
    i = membersOf(model, i).get(token) ?? -1;
    if (i < 0) return -1;
  }
  return i;
}

// Opens every branch above node i.
export function openAbove(model, i) {
  for (let at = model.parent[i]; at >= 0; at = model.parent[at]) model.open[at] = 1;
}

// Offsets of the rows from the top: offsets[r] is where row r starts and
// offsets[rows.length] the whole height; heightOf(i) gives node i's height.
export function rowOffsets(rows, heightOf) {
  const offsets = new Float64Array(rows.length + 1);
  for (let r = 0; r < rows.length; r++) offsets[r + 1] = offsets[r] + heightOf(rows[r]);
  return offsets;
}

// The first row that ends below y.
export function rowAtOffset(offsets, y) {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1] <= y) low = middle + 1;
    else high = middle;
  }
  return Math.max(0, low);
}
