import { test } from "node:test";
import assert from "node:assert/strict";
import { fingerprint } from "./fingerprint.js";
import { compareVisits, keepShown } from "./last-visit.js";

test("a fingerprint follows every edit and nothing else", () => {
  const text = JSON.stringify({ title: "Order", fields: [{ name: "id" }, { name: "total" }] }, null, 2);
  assert.equal(fingerprint(text), fingerprint(String(text)));
  const edits = [text + " ", text.replace("id", "ie"), text.replace("total", "totla"), text.slice(1), "", "é", "\u{1F600}"];
  const prints = new Set([text, ...edits].map(fingerprint));
  assert.equal(prints.size, edits.length + 1);
  // Short: a folder of many thousands is remembered in little room.
  assert.ok(fingerprint(text.repeat(1000)).length <= 16);
});

test("what changed since the last visit", () => {
  const before = [["a.json", "1", "A"], ["b.json", "2", "B"], ["c.json", "3", "C"], ["gone.json", "4", "Gone"], ["bad.json", "5", "Bad"]];
  const now = new Map([["a.json", "1"], ["b.json", "2x"], ["c.json", "3"], ["new.json", "6"]]);
  const titles = { "b.json": "B, retitled", "new.json": "New" };
  // bad.json is listed but could not be read now; unread.json was never read.
  const listed = ["a.json", "b.json", "bad.json", "c.json", "new.json", "unread.json"];
  const compared = compareVisits(before, now, listed, (name) => titles[name]);
  assert.deepEqual(compared.added, ["new.json"]);
  assert.deepEqual(compared.changed, ["b.json"]);
  assert.deepEqual(compared.gone, [{ name: "gone.json", title: "Gone" }]);
  assert.deepEqual(compared.remember, [["a.json", "1", "A"], ["b.json", "2x", "B, retitled"], ["bad.json", "5", "Bad"],
    ["c.json", "3", "C"], ["new.json", "6", "New"]]);

  // A first visit marks nothing and remembers what it read.
  const first = compareVisits(null, now, listed, (name) => titles[name]);
  assert.deepEqual([first.added, first.changed, first.gone], [[], [], []]);
  assert.deepEqual(first.remember.map(([name]) => name), ["a.json", "b.json", "c.json", "new.json"]);
});

test("the versions last shown are kept within their bounds, the one shown longest ago going first", () => {
  const limits = { count: 3, each: 100, total: 200 };
  const entry = (name, size) => ({ name, size, time: 0 });
  const names = (directory) => directory.map((other) => other.name);
  const cases = [
    // [directory, entry, directory after, kept, dropped]
    [[], entry("a", 50), ["a"], true, []],
    [[entry("a", 50), entry("b", 50)], entry("a", 60), ["b", "a"], true, []],
    [[entry("a", 10), entry("b", 10), entry("c", 10)], entry("d", 10), ["b", "c", "d"], true, ["a"]],
    [[entry("a", 90), entry("b", 90)], entry("c", 90), ["b", "c"], true, ["a"]],
    [[entry("a", 50), entry("b", 50)], entry("a", 101), ["b"], false, ["a"]],
    [[entry("a", 50)], entry("b", 101), ["a"], false, []],
  ];
  for (const [directory, added, after, kept, drop] of cases) {
    const result = keepShown(directory, added, limits);
    assert.deepEqual([names(result.directory), result.kept, result.drop], [after, kept, drop], `${names(directory)} + ${added.name}`);
  }
});
