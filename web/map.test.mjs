import { test } from "node:test";
import assert from "node:assert/strict";
import { neighbourhood, groupByPrefix, groupLinks } from "./map.js";

test("the neighbourhood holds what a document names and what names it, step by step, nearest first", () => {
  const links = [["a", "b"], ["b", "c"], ["c", "d"], ["x", "a"], ["y", "z"]];
  assert.deepEqual(neighbourhood("a", links, 1, 100), { names: ["a", "b", "x"], cut: false });
  assert.deepEqual(neighbourhood("a", links, 2, 100), { names: ["a", "b", "x", "c"], cut: false });
  assert.deepEqual(neighbourhood("lonely", links, 2, 100), { names: ["lonely"], cut: false });
  // A hub with more neighbours than the map may draw keeps the nearest and says it was cut.
  const hub = Array.from({ length: 10 }, (_, i) => ["hub", `n${i}`]);
  const cut = neighbourhood("hub", hub, 1, 5);
  assert.equal(cut.names.length, 5);
  assert.equal(cut.names[0], "hub");
  assert.equal(cut.cut, true);
});

test("file names are grouped by the longest prefix that gives at most so many groups", () => {
  const numbered = Array.from({ length: 2000 }, (_, i) => `doc_${String(i).padStart(4, "0")}.json`);
  const groups = groupByPrefix(numbered, 40);
  assert.equal(groups.length, 20);
  assert.deepEqual([groups[0].prefix, groups[0].first, groups[0].last, groups[0].names.length], ["doc_00", "doc_0000.json", "doc_0099.json", 100]);
  assert.deepEqual(groups.flatMap((group) => group.names), numbered, "every name once, in order");

  const mixed = ["api_a.json", "api_b.json", "model_a.json", "model_b.json", "model_c.json"];
  assert.deepEqual(groupByPrefix(mixed, 2).map((group) => group.prefix), ["api_", "model_"]);
  assert.deepEqual(groupByPrefix(mixed, 4).map((group) => group.names.length), [1, 1, 3]);

  // Where no prefix splits the names into few enough groups, runs of equal size do.
  const flat = Array.from({ length: 100 }, (_, i) => `a${i}`);
  const runs = groupByPrefix(flat, 3);
  assert.ok(runs.length <= 3 && runs.length >= 2);
  assert.deepEqual(runs.flatMap((group) => group.names), flat);
});

test("references between groups are counted, those inside a group left out", () => {
  const groups = [{ names: ["a1", "a2"] }, { names: ["b1"] }];
  const links = [["a1", "a2"], ["a1", "b1"], ["a2", "b1"], ["b1", "a1"], ["a1", "gone"]];
  assert.deepEqual(groupLinks(groups, links).sort(), [[0, 1, 2], [1, 0, 1]]);
});
