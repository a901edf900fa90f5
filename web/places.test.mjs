import { test } from "node:test";
import assert from "node:assert/strict";
import { documentRecord, documentPlaces } from "./places.js";

const file = { fileName: "model_customer.json", describe: "Customer" };
const value = {
  title: "Customer",
  fields: [
    { name: "id", type: "string" },
    { name: "email", values: ["plain", 7] },
    { type: "integer" },
    { name: "" },
  ],
  "a/b": { "": "empty" },
};

test("a document's record: its title and file name, every member name and every text or number", () => {
  assert.deepEqual(documentRecord(file, value), {
    title: "Customer",
    file: "model_customer.json",
    key: ["title", "fields", "name", "type", "name", "values", "type", "name", "a/b", ""].join("\n"),
    text: ["Customer", "id", "string", "email", "plain", "7", "integer", "", "empty"].join("\n"),
  });
  assert.equal(documentRecord({ fileName: "x.json", describe: "" }, {}).title, "x.json");
});

test("the places of a document: pointers for the address, names for the reader", () => {
  const places = documentPlaces(file, value).map(({ at, path, key, text }) => [at, path, key, text]);
  assert.deepEqual(places, [
    ["", "", undefined, undefined],
    ["/title", "title", "title", "Customer"],
    ["/fields", "fields", "fields", ""],
    ["/fields/0/name", "fields › id › name", "name", "id"],
    ["/fields/0/type", "fields › id › type", "type", "string"],
    ["/fields/1/name", "fields › email › name", "name", "email"],
    ["/fields/1/values", "fields › email › values", "values", ""],
    ["/fields/1/values/0", "fields › email › values › 0", "", "plain"],
    ["/fields/1/values/1", "fields › email › values › 1", "", "7"],
    ["/fields/2/type", "fields › 2 › type", "type", "integer"],   // no name: its place
    ["/fields/3/name", "fields › 3 › name", "name", ""],          // an empty name: its place
    ["/a~1b", "a/b", "a/b", ""],
    ["/a~1b/", "a/b › ", "", "empty"],
  ]);
});

test("a place's terms are folded as the index folds them", () => {
  const [doc, titleNode] = documentPlaces({ fileName: "Straße_Café.json", describe: "Café Noir" }, { title: "Café Noir" });
  assert.deepEqual(doc.fields.map(([boost, terms]) => [boost, [...terms]]), [[4, ["cafe", "noir"]], [3, ["strasse", "cafe", "json"]]]);
  assert.deepEqual(titleNode.fields.map(([boost, terms]) => [boost, [...terms]]), [[2, ["title"]], [1, ["cafe", "noir"]]]);
});
