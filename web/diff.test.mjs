import { test } from "node:test";
import assert from "node:assert/strict";
import { diffValues } from "./diff.js";

// Each change written as one short line, so a table states what is expected.
function brief(change) {
  const show = (value) => JSON.stringify(value);
  switch (change.kind) {
    case "changed": return `changed ${change.was === change.at ? change.at : change.was + " -> " + change.at}: ${show(change.old)} -> ${show(change.new)}`;
    case "added": return `added ${change.at}: ${show(change.new)}`;
    case "removed": return `removed ${change.was} (in ${change.parent}): ${show(change.old)}`;
    case "moved": return `moved ${change.was} -> ${change.at}`;
  }
  throw new Error("unknown kind " + change.kind);
}

const field = (name, type = "string") => ({ name, type, description: `The ${name}.` });

test("the diff names each changed, added, removed and moved node", () => {
  const cases = [
    { name: "equal values", before: { a: [1, { b: null }] }, after: { a: [1, { b: null }] }, expect: [] },
    { name: "member order does not count", before: { a: 1, b: { c: 2, d: 3 } }, after: { b: { d: 3, c: 2 }, a: 1 }, expect: [] },
    { name: "a changed value", before: { title: "A", n: 1 }, after: { title: "B", n: 1 },
      expect: ['changed /title: "A" -> "B"'] },
    { name: "a changed type", before: { x: { y: 1 } }, after: { x: [1] }, expect: ['changed /x: {"y":1} -> [1]'] },
    { name: "an added and a removed member", before: { a: 1, gone: true }, after: { a: 1, fresh: [] },
      expect: ["added /fresh: []", "removed /gone (in ): true"] },
    { name: "names that need escaping", before: { "a/b": { "~": 1 } }, after: { "a/b": { "~": 2 } },
      expect: ["changed /a~1b/~0: 1 -> 2"] },
    { name: "a whole document replaced", before: [1], after: "x", expect: ['changed : [1] -> "x"'] },
    { name: "an item removed from the middle, the rest unchanged",
      before: { fields: [field("a"), field("b"), field("c"), field("d")] },
      after: { fields: [field("a"), field("c"), field("d")] },
      expect: ['removed /fields/1 (in /fields): {"name":"b","type":"string","description":"The b."}'] },
    { name: "an item inserted at the front",
      before: { values: ["x", "y", "z"] }, after: { values: ["w", "x", "y", "z"] }, expect: ['added /values/0: "w"'] },
    { name: "an item moved to the end",
      before: { fields: [field("a"), field("b"), field("c"), field("d")] },
      after: { fields: [field("b"), field("c"), field("d"), field("a")] },
      expect: ["moved /fields/0 -> /fields/3"] },
    { name: "two items swapped", before: ["p", "q", "r"], after: ["q", "p", "r"], expect: ["moved /0 -> /1"] },
    { name: "a change inside an item after a removal: pointers old and new",
      before: { fields: [field("a"), field("b"), field("c")] },
      after: { fields: [field("b"), { ...field("c"), type: "integer" }] },
      expect: ['removed /fields/0 (in /fields): {"name":"a","type":"string","description":"The a."}',
        'changed /fields/2/type -> /fields/1/type: "string" -> "integer"'] },
    { name: "a changed item among added ones pairs with the item most like it",
      before: { fields: [field("a"), field("b")] },
      after: { fields: [field("new1", "integer"), { ...field("a"), description: "Now documented." }, field("b")] },
      expect: ['added /fields/0: {"name":"new1","type":"integer","description":"The new1."}',
        'changed /fields/0/description -> /fields/1/description: "The a." -> "Now documented."'] },
    { name: "a repeated item is no move: one of two equal items removed", before: ["x", "y", "x"], after: ["y", "x"],
      expect: ['removed /0 (in ): "x"'] },
    { name: "a moved item that also changed is a removal and an addition",
      before: ["a", "b", "c", "d"], after: ["b", "c", "d", "a2"],
      expect: ['removed /0 (in ): "a"', 'added /3: "a2"'] },
    { name: "a change, an addition, a removal and a move in one save",
      before: { title: "Order", fields: [field("id"), field("total"), field("state"), field("note")], tags: ["a", "b"] },
      after: { title: "Order v2", fields: [field("id"), field("note"), field("total"), field("state")], tags: ["a"], owner: "Team" },
      expect: ['changed /title: "Order" -> "Order v2"', "moved /fields/3 -> /fields/1", 'removed /tags/1 (in /tags): "b"',
        'added /owner: "Team"'] },
  ];
  for (const { name, before, after, expect } of cases) {
    assert.deepEqual(diffValues(before, after).map(brief), expect, name);
  }
});

test("every change of a long array is found, whatever the section sizes", () => {
  // A long array with edits spread over it: each reported change must turn
  // the old value into the new one when applied.
  const before = Array.from({ length: 3000 }, (_, i) => ({ id: i, label: `item ${i}` }));
  const after = before.filter((_, i) => i % 7 !== 3).map((item) => (item.id % 11 === 5 ? { ...item, label: "edited" } : item));
  after.splice(100, 0, { id: -1, label: "inserted" });
  const changes = diffValues(before, after);
  const removed = changes.filter((c) => c.kind === "removed").map((c) => c.old.id);
  assert.deepEqual(removed, before.filter((_, i) => i % 7 === 3).map((item) => item.id));
  assert.deepEqual(changes.filter((c) => c.kind === "added").map((c) => c.new.id), [-1]);
  const edited = changes.filter((c) => c.kind === "changed");
  assert.equal(edited.length, after.filter((item) => item.label === "edited").length);
  for (const change of edited) {
    const index = Number(change.at.split("/")[1]);
    assert.equal(change.new, "edited");
    assert.equal(after[index].label, "edited", change.at);
    assert.equal(before[Number(change.was.split("/")[1])].id, after[index].id, change.at);
  }
});
