import { test } from "node:test";
import assert from "node:assert/strict";
import { resolveInPlace, refersBack, describeTarget } from "./ref-resolve.js";
import { resolvePointer } from "./pointer.js";

// A chain of 40 nodes, each nothing but a reference to the next.
const chain = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`s${i}`, { $ref: `#/s${i + 1}` }]));
const documents = {
  "a.json": {
    title: "A",
    definitions: { node: { title: "Node", description: "One node.", properties: { children: { items: { $ref: "#/definitions/node" } } } } },
    uses: { $ref: "b.json#/fields/0" },
    alias: { $ref: "#/definitions/node" },
    viaAlias: { $ref: "#/alias" },
    loop1: { $ref: "#/loop2" },
    loop2: { $ref: "#/loop1" },
  },
  "b.json": { title: "B", fields: [{ name: "id", description: "The id.", see: { $ref: "a.json#/definitions/node" } }], bad: { $ref: "c.json#x" } },
  "chain.json": { title: "Chain", ...chain, s40: { title: "End" } },
};

function lookupOf(read) {
  return async (name, pointer) => {
    read.push(name);
    const doc = documents[name];
    if (!doc) return { failure: `data/${name} answered 404`, version: null };
    const node = resolvePointer(doc, pointer);
    return node.found ? { value: node.value, title: doc.title, version: 1 } : { broken: `${name} has no node at ${pointer}`, version: 1 };
  };
}

test("a reference opened in place: the node it leads to, through pure references, never open twice, bounded", async () => {
  const level = (name, at, root = "") => ({ name, root, at });
  const cases = [
    // [reference, levels (its own place last), steps above, what comes of it, documents read]
    ["a.json#/definitions/node", [level("a.json", "/uses/$ref")], 0, "value Node a.json#/definitions/node", ["a.json"]],
    ["b.json#/fields/0", [level("a.json", "/uses/$ref")], 0, "value undefined b.json#/fields/0", ["b.json"]],
    // A pure reference is followed to its node.
    ["a.json#/viaAlias", [level("a.json", "/x")], 0, "value Node a.json#/definitions/node", ["a.json", "a.json", "a.json"]],
    // Into a branch open above: its own container, the node itself, the document.
    ["a.json#/definitions/node", [level("a.json", "/definitions/node/properties/children/items/$ref")], 0, "back a.json#/definitions/node", []],
    ["a.json", [level("a.json", "/uses/$ref")], 0, "back a.json#", []],
    // Back through another document: the node shown there is open above.
    ["a.json#/definitions/node", [level("a.json", "/uses/$ref"), level("b.json", "/fields/0/see/$ref", "/fields/0"),
      level("a.json", "/definitions/node/properties/children/items/$ref", "/definitions/node")], 2, "back a.json#/definitions/node", []],
    // A sibling of a branch open above is no cycle.
    ["b.json#/fields/0", [level("b.json", "/bad/$ref")], 0, "value undefined b.json#/fields/0", ["b.json"]],
    // Pure references that lead round in a circle.
    ["a.json#/loop1", [level("a.json", "/x")], 0, "back a.json#/loop1", ["a.json", "a.json"]],
    // The bound: 32 steps in all, those above counted.
    ["chain.json#/s0", [level("chain.json", "/x")], 0, "stopped 32", Array(32).fill("chain.json")],
    ["chain.json#/s30", [level("chain.json", "/x")], 0, "value End chain.json#/s40", Array(11).fill("chain.json")],
    ["chain.json#/s30", [level("chain.json", "/x")], 25, "stopped 32", Array(7).fill("chain.json")],
    // Broken: no node, no document, no pointer.
    ["b.json#/fields/7", [level("a.json", "/x")], 0, "broken b.json has no node at /fields/7", ["b.json"]],
    ["c.json", [level("a.json", "/x")], 0, "failure data/c.json answered 404", ["c.json"]],
    ["b.json#/bad", [level("a.json", "/x")], 0, "broken #x is not a JSON Pointer", ["b.json"]],
  ];
  for (const [text, levels, steps, expected, reads] of cases) {
    const [name, pointer = ""] = text.split("#");
    const read = [];
    const result = await resolveInPlace({ name, pointer }, { levels, steps, maxSteps: 32 }, lookupOf(read));
    const at = (where) => `${where.name}#${where.pointer}`;
    const got = result.value !== undefined ? `value ${result.value.title} ${at(result.target)}`
      : result.back ? `back ${at(result.back)}` : result.stopped ? `stopped ${result.stopped}`
        : result.broken ? `broken ${result.broken}` : `failure ${result.failure}`;
    assert.equal(got, expected, text);
    assert.deepEqual(read, reads, `${text}: the documents read`);
  }
});

test("refersBack: at or above the reference, at or under the root shown", () => {
  const levels = [{ name: "a.json", root: "/defs/x", at: "/defs/x/items/0/$ref" }];
  const cases = [["/defs/x", true], ["/defs/x/items", true], ["/defs/x/items/0/$ref", true], ["/defs", false],
    ["/defs/x/other", false], ["/defs/xy", false], ["", false]];
  for (const [pointer, back] of cases) assert.equal(Boolean(refersBack({ name: "a.json", pointer }, levels)), back, pointer);
  assert.equal(refersBack({ name: "b.json", pointer: "/defs/x" }, levels), undefined);
});

test("the hint of a reference names and describes the node it leads to", () => {
  const cases = [
    [{ value: { name: "id", description: "The id." }, title: "B", target: { name: "b.json", pointer: "/fields/0" } }, "id: The id. (b.json#/fields/0)"],
    [{ value: { title: "Order", fields: [] }, title: "Order", target: { name: "o.json", pointer: "" } }, "Order (o.json)"],
    [{ value: ["x"], title: "B", target: { name: "b.json", pointer: "/list" } }, "b.json#/list"],
    [{ value: "text", title: "B", target: { name: "b.json", pointer: "" } }, "B (b.json)"],
  ];
  for (const [result, hint] of cases) assert.equal(describeTarget(result), hint);
});
