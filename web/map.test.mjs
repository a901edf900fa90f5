import { test } from "node:test";
import assert from "node:assert/strict";
import { neighbourhood, groupByPrefix, groupLinks } from "./map.js";
import { gridLayout, borderPoint, straightArrow, fitScale } from "./map-geometry.js";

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

test("a grid takes the shape of its canvas, so that fitted it is shown largest, its boxes apart", () => {
  const sizes = Array.from({ length: 12 }, (_, i) => ({ width: 100 + i, height: 50 }));
  const cases = [
    { area: { width: 1600, height: 400 }, columns: 6 },
    { area: { width: 360, height: 1200 }, columns: 2 },
    { area: { width: 800, height: 800 }, columns: 3 },
  ];
  for (const { area, columns } of cases) {
    const grid = gridLayout(sizes, area);
    assert.equal(new Set(grid.centres.map((c) => c.x)).size, columns, JSON.stringify(area));
    assert.deepEqual(grid.cell, { width: 111, height: 50 }, "every box as large as the largest");
    for (const [i, a] of grid.centres.entries()) {
      assert.ok(a.x - 55.5 >= 0 && a.x + 55.5 <= grid.width && a.y - 25 >= 0 && a.y + 25 <= grid.height, "inside the drawing");
      for (const b of grid.centres.slice(i + 1)) assert.ok(Math.abs(a.x - b.x) > 111 || Math.abs(a.y - b.y) > 50, "apart");
    }
  }
  assert.deepEqual(gridLayout([], { width: 100, height: 100 }).centres, []);
});

test("an arrow runs from border to border, and the one back runs beside it", () => {
  const a = { x: 0, y: 0, width: 100, height: 40 };
  const b = { x: 300, y: 0, width: 100, height: 40 };
  assert.deepEqual(borderPoint(a, { x: 300, y: 0 }), { x: 50, y: 0 });
  assert.deepEqual(borderPoint(a, { x: 0, y: -100 }), { x: 0, y: -20 });
  assert.deepEqual(borderPoint(a, { x: 0, y: 0 }), { x: 0, y: 0 });
  const there = straightArrow(a, b);
  const back = straightArrow(b, a);
  assert.deepEqual(there.map((p) => Math.round(p.x)), [50, 250]);
  assert.notEqual(there[0].y, back[1].y, "the two directions do not overlap");
});

test("the fitted scale shows the whole area and never enlarges it", () => {
  assert.equal(fitScale({ width: 2000, height: 500 }, { width: 1000, height: 1000 }), 0.5);
  assert.equal(fitScale({ width: 500, height: 4000 }, { width: 1000, height: 1000 }), 0.25);
  assert.equal(fitScale({ width: 10, height: 10 }, { width: 1000, height: 1000 }), 1);
});
