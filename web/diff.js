// The structural diff of two JSON values: objects are compared by member
// name, arrays by position. Array items that were inserted or removed do not
// make every later item look changed, and an item found unchanged at another
// place is reported as a move when it occurs once on each side.
//
// Each change is one of
//   { kind: "changed", at, was, old, new }   the node at was now reads new at at
//   { kind: "added",   at, new }
//   { kind: "removed", was, old, parent }   parent: the pointer of its container now
//   { kind: "moved",   at, was, value }
// where at is a JSON Pointer into the new value and was one into the old.
// Changes come in the order of the new document, a removed node where it stood.
import { childPointer } from "./pointer.js";

// Past this many item pairs the items of an array section are paired by
// position instead of by likeness, which would cost n * m comparisons.
const ALIGN_LIMIT = 10_000;

export function diffValues(before, after) {
  const changes = [];
  diffNode(before, after, "", "", changes, new Hashes());
  return changes;
}

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

function diffNode(a, b, was, at, out, hashes) {
  if (a === b) return;
  if (Array.isArray(a) && Array.isArray(b)) diffArrays(a, b, was, at, out, hashes);
  else if (isObject(a) && isObject(b)) diffObjects(a, b, was, at, out, hashes);
  else out.push({ kind: "changed", at, was, old: a, new: b });
}

function diffObjects(a, b, was, at, out, hashes) {
  for (const key of Object.keys(b)) {
    if (Object.hasOwn(a, key)) diffNode(a[key], b[key], childPointer(was, key), childPointer(at, key), out, hashes);
    else out.push({ kind: "added", at: childPointer(at, key), new: b[key] });
  }
  for (const key of Object.keys(a)) {
    if (!Object.hasOwn(b, key)) out.push({ kind: "removed", was: childPointer(was, key), old: a[key], parent: at });
  }
}

// Structural hashes, kept per node for one diff. Equal values hash equal
// whatever the order of their members; equal hashes are confirmed by same().
class Hashes {
  constructor() {
    this.memo = new WeakMap();
  }

  of(value) {
    if (value === null || typeof value !== "object") return primitiveHash(value);
    let hash = this.memo.get(value);
    if (hash !== undefined) return hash;
    if (Array.isArray(value)) {
      hash = 0x9e3779b9 ^ value.length;
      for (const item of value) hash = mix(hash, this.of(item));
    } else {
      // A sum, so that the order of members does not count.
      hash = 0x85ebca6b;
      for (const key of Object.keys(value)) hash = (hash + mix(stringHash(key), this.of(value[key]))) | 0;
    }
    this.memo.set(value, hash);
    return hash;
  }

  same(a, b) {
    if (a === b) return true;
    if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
    if (Array.isArray(a) !== Array.isArray(b) || this.of(a) !== this.of(b)) return false;
    if (Array.isArray(a)) return a.length === b.length && a.every((item, i) => this.same(item, b[i]));
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((key) => Object.hasOwn(b, key) && this.same(a[key], b[key]));
  }
}

function mix(hash, value) {
  hash = Math.imul(hash ^ value, 0x01000193);
  return (hash ^ (hash >>> 15)) | 0;
}

function stringHash(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash | 0;
}

function primitiveHash(value) {
  if (typeof value === "string") return stringHash(value);
  if (typeof value === "number") return mix(0x27d4eb2d, stringHash(String(value)));
  return value === true ? 0x68e31da4 : value === false ? 0x1b873593 : 0x5bd1e995;
}

function diffArrays(a, b, was, at, out, hashes) {
  // Equal items at both ends are the common case and need no matching.
  let start = 0;
  while (start < a.length && start < b.length && hashes.same(a[start], b[start])) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && hashes.same(a[endA - 1], b[endB - 1])) {
    endA--;
    endB--;
  }
  if (start === endA && start === endB) return;

  const anchors = uniqueMatches(a, b, start, endA, endB, hashes);
  const kept = longestIncreasing(anchors);
  const keptSet = new Set(kept);
  const movedFrom = new Set();
  const movedTo = new Map(); // new index -> old index
  for (const pair of anchors) {
    if (keptSet.has(pair)) continue;
    movedFrom.add(pair[0]);
    movedTo.set(pair[1], pair[0]);
  }

  // Between two kept items: the old and the new items that are not moves,
  // aligned by likeness. The moves are reported where they now stand.
  const emit = [];
  let i = start;
  let j = start;
  for (const [keptA, keptB] of [...kept, [endA, endB]]) {
    const oldItems = [];
    const newItems = [];
    for (; i < keptA; i++) if (!movedFrom.has(i)) oldItems.push(i);
    for (; j < keptB; j++) {
      if (movedTo.has(j)) newItems.push(-1 - j); // a move, in its place among the new items
      else newItems.push(j);
    }
    alignSection(a, b, oldItems, newItems, hashes, emit);
    i = keptA + 1;
    j = keptB + 1;
  }

  for (const step of emit) {
    if (step.move !== undefined) {
      const from = movedTo.get(step.move);
      out.push({ kind: "moved", at: childPointer(at, step.move), was: childPointer(was, from), value: b[step.move] });
    } else if (step.oldIndex === undefined) {
      out.push({ kind: "added", at: childPointer(at, step.newIndex), new: b[step.newIndex] });
    } else if (step.newIndex === undefined) {
      out.push({ kind: "removed", was: childPointer(was, step.oldIndex), old: a[step.oldIndex], parent: at });
    } else {
      diffNode(a[step.oldIndex], b[step.newIndex], childPointer(was, step.oldIndex), childPointer(at, step.newIndex), out, hashes);
    }
  }
}

// Pairs [old index, new index] of items that occur exactly once on each side
// of the middle section, in the order of the old array.
function uniqueMatches(a, b, start, endA, endB, hashes) {
  const seen = new Map(); // hash -> { old, new, oldCount, newCount }
  for (let i = start; i < endA; i++) {
    const hash = hashes.of(a[i]);
    const entry = seen.get(hash);
    if (entry) entry.oldCount++;
    else seen.set(hash, { old: i, oldCount: 1, newCount: 0 });
  }
  for (let j = start; j < endB; j++) {
    const entry = seen.get(hashes.of(b[j]));
    if (!entry) continue;
    entry.newCount++;
    entry.new = j;
  }
  const pairs = [];
  for (const entry of seen.values()) {
    if (entry.oldCount === 1 && entry.newCount === 1 && hashes.same(a[entry.old], b[entry.new])) pairs.push([entry.old, entry.new]);
  }
  return pairs.sort((x, y) => x[0] - y[0]);
}

// The longest run of pairs whose new indexes rise with the old ones: the items
// that stayed in order. Patience sorting, n log n.
function longestIncreasing(pairs) {
  const tails = [];
  const previous = new Array(pairs.length);
  for (let k = 0; k < pairs.length; k++) {
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (pairs[tails[mid]][1] < pairs[k][1]) low = mid + 1;
      else high = mid;
    }
    previous[k] = low > 0 ? tails[low - 1] : -1;
    tails[low] = k;
  }
  const run = [];
  for (let k = tails.length ? tails[tails.length - 1] : -1; k >= 0; k = previous[k]) run.push(pairs[k]);
  return run.reverse();
}

// How alike two items are, from 0 to 1: for objects the share of members
// that are equal, for arrays the share of equal positions.
function likeness(x, y, hashes) {
  if (hashes.same(x, y)) return 1;
  if (isObject(x) && isObject(y)) {
    const keys = Object.keys(x);
    const size = Math.max(keys.length, Object.keys(y).length);
    let equal = 0;
    for (const key of keys) if (Object.hasOwn(y, key) && hashes.same(x[key], y[key])) equal++;
    return size === 0 ? 1 : equal / size;
  }
  if (Array.isArray(x) && Array.isArray(y)) {
    const size = Math.max(x.length, y.length);
    let equal = 0;
    for (let k = 0; k < Math.min(x.length, y.length); k++) if (hashes.same(x[k], y[k])) equal++;
    return size === 0 ? 1 : equal / size;
  }
  return 0;
}

// Aligns the old items of a section with its new ones (a move in newItems is
// -1 - index and only keeps its place). An alignment of least cost: pairing
// two items costs 2 * (1 - likeness), leaving one out costs 1; on a tie the
// pair wins, so items of one kind at one place read as changed.
function alignSection(a, b, oldItems, newItems, hashes, emit) {
  const fresh = newItems.filter((j) => j >= 0);
  const n = oldItems.length;
  const m = fresh.length;
  let pairs; // pairs[k]: the index into oldItems paired with fresh[k], or -1
  let leftOver; // indexes into oldItems paired with nothing
  if (n === m || n === 0 || m === 0 || n * m > ALIGN_LIMIT) {
    pairs = fresh.map((_, k) => (k < n ? k : -1));
    leftOver = new Set(Array.from({ length: Math.max(0, n - m) }, (_, k) => m + k));
  } else {
    const cost = Array.from({ length: n + 1 }, () => new Float64Array(m + 1));
    for (let x = 0; x <= n; x++) cost[x][0] = x;
    for (let y = 0; y <= m; y++) cost[0][y] = y;
    for (let x = 1; x <= n; x++) {
      for (let y = 1; y <= m; y++) {
        const pair = cost[x - 1][y - 1] + 2 * (1 - likeness(a[oldItems[x - 1]], b[fresh[y - 1]], hashes));
        cost[x][y] = Math.min(pair, cost[x - 1][y] + 1, cost[x][y - 1] + 1);
      }
    }
    pairs = new Array(m).fill(-1);
    leftOver = new Set();
    for (let x = n, y = m; x > 0 || y > 0;) {
      const pair = x > 0 && y > 0 ? cost[x - 1][y - 1] + 2 * (1 - likeness(a[oldItems[x - 1]], b[fresh[y - 1]], hashes)) : Infinity;
      if (x > 0 && y > 0 && cost[x][y] === pair) {
        pairs[y - 1] = x - 1;
        x--;
        y--;
      } else if (x > 0 && cost[x][y] === cost[x - 1][y] + 1) {
        leftOver.add(x - 1);
        x--;
      } else {
        y--;
      }
    }
  }

  // In new order; an old item left out is reported before the next new item
  // paired with an old item after it.
  let nextOld = 0;
  const flushRemoved = (upTo) => {
    for (; nextOld < upTo; nextOld++) if (leftOver.has(nextOld)) emit.push({ oldIndex: oldItems[nextOld] });
  };
  let k = 0;
  for (const j of newItems) {
    if (j < 0) {
      emit.push({ move: -1 - j });
      continue;
    }
    const paired = pairs[k++];
    if (paired >= 0) {
      flushRemoved(paired);
      nextOld = paired + 1;
      emit.push({ oldIndex: oldItems[paired], newIndex: j });
    } else {
      emit.push({ newIndex: j });
    }
  }
  flushRemoved(n);
}
