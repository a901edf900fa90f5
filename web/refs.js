// References from one definition document to another, or to a node of one:
// a text value that is a document's file name (`model_order.json`), the same
// with a JSON Pointer after a "#" (`model_order.json#/fields/2`), and a
// "$ref" member as JSON Schema and OpenAPI write it, which may also point
// into its own document (`#/definitions/id`). Names are relative to the
// folder of the document that holds them. From the references of every
// document follow the map's arrows and each document's "Named by".
import { pointerOf, parsePointer, resolvePointer } from "./pointer.js";
import { plural } from "./view.js";

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
// A plain text value counts only when it looks like nothing but a file name.
const PLAIN = /^[^\s#?]+\.json(#\S*)?$/;

// References are URI references, so escapes are decoded; a "%" that begins
// none is taken as written.
function decode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The document name that `reference` gives when written in document `from`:
// its folder joined with the reference, "." and ".." taken away. Null when
// it leaves the data folder.
function resolveName(reference, from) {
  const parts = from.split("/").slice(0, -1);
  for (const part of reference.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.join("/");
}

// What text refers to from document `from`: { name, pointer } with pointer
// "" for the whole document, or { error } when it is meant as a reference and
// cannot be one, or null when it is no reference. isRef: text is the value of
// a "$ref" member, which is a reference whatever it looks like. known(name)
// tells a document's name, so that a name with blanks or a "%" still counts,
// as written.
export function parseReference(text, from, isRef = false, known = () => false) {
  if (typeof text !== "string" || SCHEME.test(text) || text.startsWith("/")) return null;
  const hash = text.indexOf("#");
  const namePart = hash < 0 ? text : text.slice(0, hash);
  const fragment = hash < 0 ? "" : text.slice(hash + 1);
  const asWritten = namePart ? resolveName(namePart, from) : null;
  const knownAsWritten = Boolean(asWritten) && known(asWritten);
  if (!isRef && !knownAsWritten && !PLAIN.test(text)) return null;
  let name = knownAsWritten ? asWritten : from;
  if (!knownAsWritten && namePart) {
    name = resolveName(decode(namePart), from);
    if (!name) return { error: `${namePart} lies outside data/` };
  }
  const pointer = decode(fragment);
  if (parsePointer(pointer) === null) return { error: `#${fragment} is not a JSON Pointer` };
  return { name, pointer };
}

// Every reference that the document `name` holds, in document order:
// { at, text, name, pointer } or, for one that cannot be resolved,
// { at, text, error }; at is the pointer of the text in the document.
export function documentReferences(name, value, known = () => false) {
  const found = [];
  // The path to the node, made a pointer only where a reference is: most
  // texts are none, and a large folder is searched whole.
  const path = [];
  const walk = (node, isRef) => {
    if (typeof node === "string") {
      const target = parseReference(node, name, isRef, known);
      if (target) found.push({ at: pointerOf(path), text: node, ...target });
    } else if (Array.isArray(node)) {
      for (let i = 0; i < node.length; i++) {
        path.push(i);
        walk(node[i], false);
        path.pop();
      }
    } else if (node !== null && typeof node === "object") {
      for (const key of Object.keys(node)) {
        path.push(key);
        walk(node[key], key === "$ref");
        path.pop();
      }
    }
  };
  walk(value, false);
  return found;
}

// Marks the references that lead nowhere: lookup(name) gives { value } for a
// document that could be read, { unreadable: true } for one that could not
// (its nodes are not checked) and undefined for a name that is no document.
// Gives the references with broken set to the reason where they are broken,
// and noDocument where the name is no document.
export function checkReferences(references, lookup) {
  return references.map((reference) => {
    if (reference.error) return { ...reference, broken: reference.error };
    const target = lookup(reference.name);
    if (!target) return { ...reference, broken: `there is no document ${reference.name}`, noDocument: true };
    // The whole document is there without a look inside it.
    if (target.unreadable || reference.pointer === "" || resolvePointer(target.value, reference.pointer).found) return reference;
    return { ...reference, broken: `${reference.name} has no node at ${reference.pointer}` };
  });
}

// all: [{ name, references }]. The map's arrows: [from, to] once for each
// pair of distinct documents where from names a document to that exists.
export function linksOf(all, exists) {
  const links = [];
  for (const { name, references } of all) {
    const targets = new Set();
    for (const reference of references) {
      if (reference.name && reference.name !== name && exists(reference.name)) targets.add(reference.name);
    }
    for (const target of [...targets].sort()) links.push([name, target]);
  }
  return links;
}

// The places in other documents that name the document `name`:
// [{ from, at, pointer, broken }], by document and then in document order.
export function namedBy(all, name) {
  const places = [];
  for (const { name: from, references } of [...all].sort((x, y) => (x.name < y.name ? -1 : x.name > y.name ? 1 : 0))) {
    if (from === name) continue;
    for (const reference of references) {
      if (reference.name === name) places.push({ from, at: reference.at, pointer: reference.pointer, broken: reference.broken });
    }
  }
  return places;
}

// The line that stands for the Named by list while it is closed: how many
// places, and the documents that hold them.
export function namedBySummary(places, titleOf) {
  const documents = [...new Set(places.map((place) => place.from))];
  const counts = places.length === documents.length ? plural(places.length, "place")
    : `${plural(places.length, "place")} in ${plural(documents.length, "document")}`;
  return `${counts}: ${documents.map(titleOf).join(", ")}`;
}
