// Under a document: the places in other documents that name it ("Named
// by") and its own references that lead nowhere, each a field link; the
// links of its references in the JSON tree, and the broken ones marked
// there. The references of every document come from the corpus that the
// search reads; those of the open document from the version on screen.
import { documentReferences, checkReferences, linksOf, namedBy } from "./refs.js";

let all = [];              // [{ name, references }] of every readable document
let values = new Map();    // name -> value, for the check of pointers
let unreadable = new Set(); // catalogued names that could not be read

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// documents: [{ name, value }] that could be read; failed: names that could
// not. Gives the map's arrows, [from, to].
export function setCorpus(documents, failed = []) {
  values = new Map(documents.map(({ name, value }) => [name, value]));
  unreadable = new Set(failed);
  const exists = (name) => values.has(name) || unreadable.has(name);
  const lookup = (name) => (values.has(name) ? { value: values.get(name) } : unreadable.has(name) ? { unreadable: true } : undefined);
  all = documents.map(({ name, value }) => ({ name, references: checkReferences(documentReferences(name, value, exists), lookup) }));
  return linksOf(all, exists);
}

// The references of the version of a document on screen, checked against
// the others as the corpus holds them and against itself; known(name) tells
// a catalogued name when the corpus is not read yet.
export function referencesOf(name, value, known) {
  const exists = (other) => other === name || values.has(other) || unreadable.has(other) || known(other);
  const lookup = (other) => {
    if (other === name) return { value };
    if (values.has(other)) return { value: values.get(other) };
    // Until the corpus holds it, a catalogued document is taken to have every node.
    return unreadable.has(other) || known(other) ? { unreadable: true } : undefined;
  };
  return checkReferences(documentReferences(name, value, exists), lookup);
}

// For renderTree: the address of each reference that names a document.
export function treeLinks(references, hrefFor) {
  const byPointer = new Map();
  for (const reference of references) {
    if (reference.name && !reference.noDocument) byPointer.set(reference.at, hrefFor(reference.name, reference.pointer));
  }
  return (pointer) => byPointer.get(pointer) ?? null;
}

// Marks the broken references in a tree, with the reason as the title.
export function markBroken(root, references) {
  const broken = new Map(references.filter((r) => r.broken).map((r) => [r.at, r.broken]));
  for (const row of root.querySelectorAll(".tree-row")) {
    const reason = broken.get(row.dataset.pointer);
    const value = row.querySelector(":scope > .tree-label > .tree-value");
    const badge = row.querySelector(":scope > .tree-label > .tree-broken-badge");
    value?.classList.toggle("tree-ref-broken", Boolean(reason));
    if (reason) {
      value.title = "Broken reference: " + reason;
      if (!badge) value.after(element("span", "tree-broken-badge", "broken"));
    } else {
      badge?.remove();
    }
  }
}

// The places in other documents that name the document, from the corpus.
export function placesNaming(name) {
  return namedBy(all, name);
}

// places: from placesNaming; titleOf(name) gives a document's title;
// hrefFor(name, pointer) links a node.
export function renderNamedBy(places, titleOf, hrefFor) {
  const list = element("ul", "named-by-list");
  for (const place of places) {
    const item = element("li", "named-by");
    const link = element("a", "named-by-link");
    link.href = hrefFor(place.from, place.at);
    link.dataset.file = place.from;
    link.dataset.at = place.at;
    link.append(element("span", "named-by-title", titleOf(place.from)), " ",
      element("code", "named-by-where", place.from + (place.at ? " " + place.at : "")));
    item.append(link);
    if (place.pointer) item.append(" names ", element("code", "named-by-pointer", place.pointer));
    if (place.broken) item.append(" ", element("span", "tree-broken-badge", "broken"));
    list.append(item);
  }
  return list;
}

// The document's own references that lead nowhere.
export function renderBroken(references, name, hrefFor) {
  const list = element("ul", "broken-list");
  for (const reference of references.filter((r) => r.broken)) {
    const item = element("li", "broken");
    const link = element("a", "broken-link", reference.at);
    link.href = hrefFor(name, reference.at);
    link.dataset.at = reference.at;
    item.append(link, " ", element("code", "broken-text", JSON.stringify(reference.text)), ": ", reference.broken);
    list.append(item);
  }
  return list;
}
