import { test } from "node:test";
import assert from "node:assert/strict";
import { trimLists } from "./trim.js";

test("a document's lists are cut for the rendered view, each named with what it shows", () => {
  const list = (n) => Array.from({ length: n }, (_, i) => i);
  const cases = [
    ["a small document stays whole", { title: "t", fields: list(3) }, { perList: 5, values: 100 },
      { title: "t", fields: list(3) }, []],
    ["a long list is cut to its first items", { fields: list(8), other: { tags: list(6) } }, { perList: 5, values: 100 },
      { fields: list(5), other: { tags: list(5) } }, [{ pointer: "/fields", shown: 5, length: 8 }, { pointer: "/other/tags", shown: 5, length: 6 }]],
    ["the values in all run out: the later lists are cut, the members stay", { a: [list(3), list(3)], b: list(4), title: "t" }, { perList: 10, values: 9 },
      { a: [list(3), list(2)], b: [], title: "t" },
      [{ pointer: "/a/1", shown: 2, length: 3 }, { pointer: "/b", shown: 0, length: 4 }]],
    ["names with / and ~ are escaped in the pointer", { "a/b~": list(3) }, { perList: 1, values: 100 },
      { "a/b~": list(1) }, [{ pointer: "/a~1b~0", shown: 1, length: 3 }]],
  ];
  for (const [what, value, limits, trimmed, cut] of cases) {
    assert.deepEqual(trimLists(value, limits), { value: trimmed, cut }, what);
  }
});
