// What the index is given of a document, and the places in it that a
// search result can list. No DOM and no index here.
import { childPointer } from "./pointer.js";
import { fold, indexTerms } from "./fold.js";

// The weight of a word found in each field.
export const BOOST = { title: 4, file: 3, key: 2, text: 1 };

// Between the steps of a node's place as a result shows it (fields › email).
const PATH_SEPARATOR = " › ";

// An array item is named by its "name" member where it has a text one (the
// field "email" of a list of fields), else by its place in the array.
function itemName(item, i) {
  const name = item !== null && typeof item === "object" && !Array.isArray(item) ? item.name : undefined;
  return typeof name === "string" && name !== "" ? name : String(i);
}

// Calls visit(pointer, key, text, path) for each node of a document that
// is an entry of its own, in document order: a member, or a text or number
// item. path is the node's place as a reader names it: the member names
// on the way, and each array item by itemName.
function eachNode(value, visit) {
  const walk = (node, pointer, key, path) => {
    const isObject = node !== null && typeof node === "object";
    const text = typeof node === "string" || typeof node === "number" ? String(node) : "";
    if (pointer !== "" && (key !== null || text)) visit(pointer, key ?? "", text, path);
    if (!isObject) return;
    if (Array.isArray(node)) node.forEach((child, i) => walk(child, childPointer(pointer, String(i)), null, [...path, itemName(child, i)]));
    else for (const childKey of Object.keys(node)) walk(node[childKey], childPointer(pointer, childKey), childKey, [...path, childKey]);
  };
  walk(value, "", null, []);
}

// The record the index keeps of a document: one entry for the whole of it,
// its title and file name, and every member name and every text or number
// value, each field one text. The places within it that a result lists are
// found again from the document, for the few results shown (documentPlaces).
export function documentRecord(file, value) {
  const keys = [];
  const texts = [];
  const walk = (node) => {
    if (typeof node === "string" || typeof node === "number") texts.push(String(node));
    else if (Array.isArray(node)) node.forEach(walk);
    else if (node !== null && typeof node === "object") {
      for (const key of Object.keys(node)) {
        keys.push(key);
        walk(node[key]);
      }
    }
  };
  walk(value);
  return { title: file.describe || file.fileName, file: file.fileName, key: keys.join("\n"), text: texts.join("\n") };
}

const termsOf = (text) => new Set(text ? indexTerms(text).map(fold).filter(Boolean) : []);

// The places of a document that a result can list: the document itself (its
// title and file name), then each node in document order, each with the
// terms of its fields: [{ kind, at, path, title | key, text, fields: [[boost, terms]] }].
export function documentPlaces(file, value) {
  const title = file.describe || file.fileName;
  const places = [{ kind: "doc", at: "", path: "", title, fields: [[BOOST.title, termsOf(title)], [BOOST.file, termsOf(file.fileName)]] }];
  eachNode(value, (at, key, text, path) => {
    places.push({ kind: "node", at, path: path.join(PATH_SEPARATOR), key, text, fields: [[BOOST.key, termsOf(key)], [BOOST.text, termsOf(text)]] });
  });
  return places;
}

