import { test } from "node:test";
import assert from "node:assert/strict";
import { parseReference, documentReferences, checkReferences, linksOf, namedBy, namedBySummary } from "./refs.js";

test("a text value or a $ref is read as a reference to a document or a node", () => {
  const known = (name) => ["model_order.json", "model_100% coverage.json", "common/types.json"].includes(name);
  const cases = [
    // text, written in, is a $ref, expected
    ["model_order.json", "api.json", false, { name: "model_order.json", pointer: "" }],
    ["model_order.json#/fields/2", "api.json", false, { name: "model_order.json", pointer: "/fields/2" }],
    ["model_order.json#/fields/2/a%20b", "api.json", false, { name: "model_order.json", pointer: "/fields/2/a b" }],
    ["model_order.json#", "api.json", false, { name: "model_order.json", pointer: "" }],
    ["types.json#/id", "common/user.json", false, { name: "common/types.json", pointer: "/id" }],
    ["../model_order.json", "common/user.json", false, { name: "model_order.json", pointer: "" }],
    ["./common/./types.json", "api.json", false, { name: "common/types.json", pointer: "" }],
    ["model_100% coverage.json", "api.json", false, { name: "model_100% coverage.json", pointer: "" }],
    ["missing.json", "api.json", false, { name: "missing.json", pointer: "" }],
    ["#/definitions/id", "api.json", true, { name: "api.json", pointer: "/definitions/id" }],
    ["model_order.json#/fields/0", "api.json", true, { name: "model_order.json", pointer: "/fields/0" }],
    ["schema.yaml#/x", "api.json", true, { name: "schema.yaml", pointer: "/x" }],
    ["model_order.json#fields", "api.json", false, { error: "#fields is not a JSON Pointer" }],
    ["../x.json", "api.json", false, { error: "../x.json lies outside data/" }],
    // not references at all
    ["#/definitions/id", "api.json", false, null],
    ["see model_order.json", "api.json", false, null],
    ["https://example.com/schema.json#/a", "api.json", true, null],
    ["/abs/model_order.json", "api.json", false, null],
    ["order", "api.json", false, null],
    ["model_100% coverage", "api.json", false, null],
  ];
  for (const [text, from, isRef, expected] of cases) {
    assert.deepEqual(parseReference(text, from, isRef, known), expected, `${text} in ${from}${isRef ? " as $ref" : ""}`);
  }
});

test("references are found, checked, drawn as links and listed as Named by", () => {
  const documents = {
    "order.json": { title: "Order", fields: [{ name: "id" }, { name: "total" }] },
    "api.json": { title: "API", related: ["order.json"], body: { $ref: "order.json#/fields/1" }, self: { $ref: "#/title" } },
    "list.json": { title: "List", items: { $ref: "order.json#/fields/9" }, see: "gone.json", also: "order.json#/title" },
    "bad.json": null,
  };
  const lookup = (name) => (name === "bad.json" ? { unreadable: true } : name in documents ? { value: documents[name] } : undefined);
  const all = Object.entries(documents).map(([name, value]) => ({
    name, references: checkReferences(documentReferences(name, value, (n) => n in documents), lookup),
  }));
  const brief = (r) => `${r.at} -> ${r.name}#${r.pointer}${r.broken ? ` broken: ${r.broken}` : ""}`;
  assert.deepEqual(all.map(({ name, references }) => [name, references.map(brief)]), [
    ["order.json", []],
    ["api.json", ["/related/0 -> order.json#", "/body/$ref -> order.json#/fields/1", "/self/$ref -> api.json#/title"]],
    ["list.json", ["/items/$ref -> order.json#/fields/9 broken: order.json has no node at /fields/9",
      "/see -> gone.json# broken: there is no document gone.json", "/also -> order.json#/title"]],
    ["bad.json", []],
  ]);
  assert.deepEqual(linksOf(all, (name) => name in documents), [["api.json", "order.json"], ["list.json", "order.json"]]);
  assert.deepEqual(namedBy(all, "order.json").map((p) => `${p.from} ${p.at}${p.broken ? " broken" : ""}`),
    ["api.json /related/0", "api.json /body/$ref", "list.json /items/$ref broken", "list.json /also"]);
  assert.deepEqual(namedBy(all, "api.json"), [], "a document's references to itself do not name it");
});

test("the closed Named by line counts the places and names the documents once each", () => {
  const titleOf = (name) => name.replace(".json", "").toUpperCase();
  const cases = [
    [[{ from: "a.json" }], "1 place: A"],
    [[{ from: "a.json" }, { from: "b.json" }], "2 places: A, B"],
    [[{ from: "a.json" }, { from: "a.json" }, { from: "b.json" }], "3 places in 2 documents: A, B"],
  ];
  for (const [places, line] of cases) assert.equal(namedBySummary(places, titleOf), line);
});
