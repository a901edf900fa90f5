import { test } from "node:test";
import assert from "node:assert/strict";
import {
  buildModel, visibleRows, pointerAt, openInitially, openSetOf, setAllOpen, findNode, openAbove, rowOffsets, rowAtOffset,
} from "./tree-model.js";

const doc = { title: "t", "a/b": { "c~d": [1, { deep: [true] }] }, list: [[], {}, null], "": "empty name" };
const pointersOf = (model, rows) => [...rows].map((i) => pointerAt(model, i));

test("the rows shown are the nodes whose branches above are open, in document order", () => {
  const all = ["", "/title", "/a~1b", "/a~1b/c~0d", "/a~1b/c~0d/0", "/a~1b/c~0d/1", "/a~1b/c~0d/1/deep", "/a~1b/c~0d/1/deep/0",
    "/list", "/list/0", "/list/1", "/list/2", "/"];
  const cases = [
    ["the first two levels open", (model) => openInitially(model, null, 2), ["", "/title", "/a~1b", "/a~1b/c~0d", "/list", "/list/0", "/list/1", "/list/2", "/"]],
    ["all open", (model) => setAllOpen(model, true), all],
    ["all closed", (model) => setAllOpen(model, false), [""]],
    ["a closed branch hides what is under it, however deep", (model) => {
      setAllOpen(model, true);
      model.open[findNode(model, "/a~1b")] = 0;
    }, ["", "/title", "/a~1b", "/list", "/list/0", "/list/1", "/list/2", "/"]],
    ["opened above a deep node from closed", (model) => {
      setAllOpen(model, false);
      openAbove(model, findNode(model, "/a~1b/c~0d/1/deep/0"));
    }, ["", "/title", "/a~1b", "/a~1b/c~0d", "/a~1b/c~0d/0", "/a~1b/c~0d/1", "/a~1b/c~0d/1/deep", "/a~1b/c~0d/1/deep/0", "/list", "/"]],
    ["the open branches of an earlier tree", (model) => openInitially(model, new Set(["", "/list", "/nothing"]), 2),
      ["", "/title", "/a~1b", "/list", "/list/0", "/list/1", "/list/2", "/"]],
  ];
  for (const [what, open, expected] of cases) {
    const model = buildModel(doc);
    open(model);
    assert.deepEqual(pointersOf(model, visibleRows(model)), expected, what);
  }
  const leaf = buildModel(7);
  assert.deepEqual(pointersOf(leaf, visibleRows(leaf)), [""], "a document that is one value");
});

test("a pointer finds its node, and the open branches read back as pointers", () => {
  const model = buildModel(doc);
  for (const pointer of ["", "/title", "/a~1b/c~0d/1/deep/0", "/", "/list/2"]) assert.equal(pointerAt(model, findNode(model, pointer)), pointer, pointer);
  for (const pointer of ["/nothing", "/list/3", "/list/01", "/list/-1", "/title/x", "title", "/a~2b"]) assert.equal(findNode(model, pointer), -1, pointer);
  openInitially(model, null, 2);
  assert.deepEqual([...openSetOf(model)].sort(), ["", "/a~1b", "/list"]);
});

test("rows are found by their offset", () => {
  const offsets = rowOffsets([0, 1, 2, 3], (i) => [10, 30, 10, 10][i]);
  assert.deepEqual([...offsets], [0, 10, 40, 50, 60]);
  for (const [y, row] of [[0, 0], [9.5, 0], [10, 1], [39, 1], [40, 2], [59, 3], [500, 3]]) assert.equal(rowAtOffset(offsets, y), row, String(y));
});
