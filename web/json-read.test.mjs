import { test } from "node:test";
import assert from "node:assert/strict";
import { readDocument, titleProblem } from "./json-read.js";

test("a file that is not JSON is named with the line and column where it breaks", () => {
  const cases = [
    // text, reason
    ["{", "invalid JSON at line 1, column 2: unexpected end of the file"],
    ["", "invalid JSON at line 1, column 1: unexpected end of the file"],
    ['{\n  "title": "x",\n  "b" 2\n}', "invalid JSON at line 3, column 7: expected ':' after a member name"],
    ['{"a":1,}', "invalid JSON at line 1, column 8: trailing comma"],
    ["[1,]", "invalid JSON at line 1, column 4: trailing comma"],
    ['{"title":"x"} x', "invalid JSON at line 1, column 15: more text after the value"],
    ['{"a":tru}', "invalid JSON at line 1, column 6: unexpected character"],
    ['"\\x"', "invalid JSON at line 1, column 3: bad escape"],
    ['{"a":"\\u12"}', "invalid JSON at line 1, column 8: bad \\u escape"],
    ['{"a":"line\nbreak"}', "invalid JSON at line 1, column 11: control character in a text"],
    ['{"a":01}', "invalid JSON at line 1, column 7: expected ',' or '}'"],
    ["{'a':1}", "invalid JSON at line 1, column 2: expected a member name in quotes"],
    ["// note\n{}", "invalid JSON at line 1, column 1: unexpected character"],
    ['\ufeff{"title":"x"}', "it starts with a byte-order mark, which JSON does not allow"],
  ];
  for (const [text, reason] of cases) assert.deepEqual(readDocument(text), { reason }, JSON.stringify(text));
});

test("a parsed document keeps out of the catalogue without an object holding a text title", () => {
  const cases = [
    [{ title: "Order" }, null],
    [{ title: "" }, null],
    [{}, '"title" is missing or not a text'],
    [{ title: null }, '"title" is missing or not a text'],
    [{ title: 1 }, '"title" is missing or not a text'],
    [null, "the top-level value is not an object"],
    [["title"], "the top-level value is not an object"],
    ["title", "the top-level value is not an object"],
  ];
  for (const [value, problem] of cases) assert.equal(titleProblem(value), problem, JSON.stringify(value));
  assert.deepEqual(readDocument(' {"title":"x"} \n'), { value: { title: "x" } });
});
