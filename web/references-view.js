// Under a document: the places in other documents that name it ("Named
// by") and its own references that lead nowhere, each a field link; the
// links of its references in the JSON tree, and the broken ones marked
// there. The references of every document, checked, come from the index
// worker, which holds every document.
import { namedBy, parseReference } from "./refs.js";
import { decorateRows } from "./tree.js";
import { element } from "./view.js";

let byName = new Map(); // name -> its references, checked
let all = [];           // [{ name, references }]

// given: [{ name, references }], from the index worker.
export function setReferences(given) {
  all = given;
  byName = new Map(given.map(({ name, references }) => [name, references]));
}

// The checked references of a document, as the index last read it.
export function referencesOf(name) {
  return byName.get(name) ?? [];
}

// For renderTree: the address that a text of the document (isRef: the
// value of a "$ref" member) gives when it names a document there is
// (known(name)) or a node of one, else null. Asked for each text as its row
// is drawn, so a large document is not searched whole.
export function treeLinks(name, known, hrefFor) {
  const exists = (other) => other === name || known(other);
  return (text, isRef) => {
    const reference = parseReference(text, name, isRef, exists);
    return reference?.name && exists(reference.name) ? hrefFor(reference.name, reference.pointer) : null;
  };
}

// A link that a view template wrote as #doc={{text}} for a reference into
// a field (NAME.json#/POINTER) becomes that field's link; null for any other.
export function templateReferenceHref(href, from, known, hrefFor) {
  if (!href.startsWith("#doc=") || !href.includes("#", 1) || href.includes("&at=")) return null;
  const reference = parseReference(href.slice("#doc=".length), from, false, known);
  return reference?.name && known(reference.name) ? hrefFor(reference.name, reference.pointer) : null;
}

// Marks the broken references in a tree, with the reason as the title,
// also on the rows drawn later.
export function markBroken(root, references) {
  const broken = new Map(references.filter((r) => r.broken).map((r) => [r.at, r.broken]));
  decorateRows(root, "broken", (row, pointer) => {
    const reason = broken.get(pointer);
    const value = row.querySelector(":scope > .tree-label > .tree-value");
    const badge = row.querySelector(":scope > .tree-label > .tree-broken-badge");
    value?.classList.toggle("tree-ref-broken", Boolean(reason));
    if (reason) {
      value.title = "Broken reference: " + reason;
      if (!badge) value.after(element("span", "tree-broken-badge", "broken"));
    } else if (value?.title) {
      value.removeAttribute("title");
      badge?.remove();
    }
  });
}

// The places in other documents that name the document.
export function placesNaming(name) {
  return namedBy(all, name);
}

// The same for the broken references: how many, and where.
export function brokenSummary(broken) {
  return `${broken.length}: ${broken.map((reference) => reference.at).join(", ")}`;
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
