import { test } from "node:test";
import assert from "node:assert/strict";
import { readRoute, docHref, mapHref, repairTemplateLink, withHashParam, searchText } from "./router.js";

test("the address names a document and node, a page, a map, or says what it cannot decode", () => {
  const cases = [
    ["", { kind: "welcome" }],
    ["#doc=model_order.json", { kind: "doc", name: "model_order.json", at: undefined, badPointer: undefined }],
    ["#doc=model_100%25%20coverage.json&at=/fields/0", { kind: "doc", name: "model_100% coverage.json", at: "/fields/0", badPointer: undefined }],
    ["#doc=a.json&at=/x%E0%A4%A", { kind: "doc", name: "a.json", at: undefined, badPointer: "/x%E0%A4%A" }],
    ["#doc=model_100%%20coverage.json", { kind: "welcome", badLink: "#doc=model_100%%20coverage.json" }],
    ["#docs=guide.md&heading=Reading", { kind: "docs", name: "guide.md", heading: "Reading" }],
    ["#map", { kind: "map", name: null, steps: 1, from: null, to: null }],
    ["#map=a.json&steps=2", { kind: "map", name: "a.json", steps: 2, from: null, to: null }],
    ["#map&from=doc_0000.json&to=doc_0099.json", { kind: "map", name: null, steps: 1, from: "doc_0000.json", to: "doc_0099.json" }],
  ];
  for (const [hash, route] of cases) assert.deepEqual(readRoute(hash), route, hash);
});

test("links are percent-encoded and read back as the same route", () => {
  for (const name of ["model_100% coverage.json", "a&b=c.json", "é #1.json"]) {
    assert.equal(readRoute(docHref(name, "/a b/~1")).name, name);
    assert.equal(readRoute(docHref(name, "/a b/~1")).at, "/a b/~1");
    assert.equal(readRoute(mapHref({ name, steps: 2 })).name, name);
  }
});

test("a template's link to a known document is encoded; others are left as written", () => {
  const known = (name) => ["model_100% coverage.json", "a b.json", "model_order.json", "100%25.json", "100%.json"].includes(name);
  const cases = [
    ["#doc=model_100% coverage.json", "#doc=model_100%25%20coverage.json"],
    ["#doc=a b.json&at=/fields/0", "#doc=a%20b.json&at=/fields/0"],
    ["#doc=model_order.json", "#doc=model_order.json"],
    ["#doc=a%20b.json", "#doc=a%20b.json"],          // already encoded
    ["#doc=100%25.json", "#doc=100%25.json"],          // both readings known: the decoded one wins
    ["#doc=unknown thing.json", "#doc=unknown thing.json"],
    ["https://example.com/", "https://example.com/"],
  ];
  for (const [href, repaired] of cases) assert.equal(repairTemplateLink(href, known), repaired, href);
});

test("the address keeps the chosen tab beside the other parameters", () => {
  assert.equal(readRoute("#doc=a.json&tab=tree").tab, "tree");
  assert.equal(readRoute("#doc=a.json&at=/x&tab=rendered").tab, "rendered");
  assert.equal(readRoute("#doc=a.json&tab=other").tab, undefined);
  const cases = [
    ["#doc=a.json", "tab", "tree", "#doc=a.json&tab=tree"],
    ["#doc=a.json&tab=tree&at=/x", "tab", "rendered", "#doc=a.json&at=/x&tab=rendered"],
    ["#doc=a.json&tab=tree&q=x", "tab", null, "#doc=a.json&q=x"],
    ["#doc=a%20b.json&at=/a%20b", "q", "c d/e", "#doc=a%20b.json&at=/a%20b&q=c%20d/e"],
  ];
  for (const [hash, key, value, expected] of cases) assert.equal(withHashParam(hash, key, value), expected, hash);
});

test("the search text rides beside any route", () => {
  const cases = [
    ["", ""],
    ["#q=customer%20email", "customer email"],
    ["#doc=a.json&at=/fields/0&q=%E9t%C3%A9", ""],           // undecodable: none
    ["#doc=a.json&at=/fields/0&q=caf%C3%A9%20%26%20co", "café & co"],
  ];
  for (const [hash, text] of cases) assert.equal(searchText(hash), text, hash);
  const hash = withHashParam(docHref("a.json", "/x"), "q", "a&b=c #1");
  assert.equal(searchText(hash), "a&b=c #1");
  assert.deepEqual(readRoute(hash), readRoute(docHref("a.json", "/x")), "the route is the same with it");
  assert.deepEqual(readRoute("#q=x"), { kind: "welcome" });
});
