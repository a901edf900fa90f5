// The page's address: #doc=NAME[&at=POINTER][&tab=rendered|tree], #docs=PATH[&heading=TEXT],
// #map, #map=NAME[&steps=2] (the neighbourhood of one document) or
// #map&from=FIRST&to=LAST (one group of file names), #compare=NAME&with=OTHER
// (two documents side by side); any of them with &q=TEXT, the search text.
// Every URL the viewer makes is relative, so the page
// also works under a sub-path behind a proxy.
import { encodeForHash } from "./pointer.js";

// Gives { params, undecodable }: a part whose escapes do not decode is kept
// raw in undecodable, so that the page can name it.
function hashParams(hash) {
  const params = {};
  const undecodable = {};
  for (const part of hash.replace(/^#/, "").split("&")) {
    if (!part) continue;
    const at = part.indexOf("=");
    const key = at < 0 ? part : part.slice(0, at);
    const raw = at < 0 ? "" : part.slice(at + 1);
    try {
      params[key] = decodeURIComponent(raw);
    } catch {
      undecodable[key] = raw;
    }
  }
  return { params, undecodable };
}

// The tabs of a document, named in the address when the reader chose one.
export const TABS = ["rendered", "tree"];

// A route: { kind: "doc", name, at, badPointer[, tab] } | { kind: "docs", name, heading }
// | { kind: "map", name, steps, from, to } | { kind: "compare", name, other }
// | { kind: "welcome", badLink }.
export function readRoute(hash) {
  const { params, undecodable } = hashParams(hash);
  if ("doc" in undecodable) return { kind: "welcome", badLink: "#doc=" + undecodable.doc };
  if ("docs" in undecodable) return { kind: "welcome", badLink: "#docs=" + undecodable.docs };
  if (params.doc) {
    const tab = TABS.includes(params.tab) ? { tab: params.tab } : {};
    return { kind: "doc", name: params.doc, at: params.at, badPointer: undecodable.at, ...tab };
  }
  if (params.docs) return { kind: "docs", name: params.docs, heading: params.heading };
  if ("compare" in undecodable) return { kind: "welcome", badLink: "#compare=" + undecodable.compare };
  if ("with" in undecodable) return { kind: "welcome", badLink: "&with=" + undecodable.with };
  if (params.compare && params.with) return { kind: "compare", name: params.compare, other: params.with };
  if ("map" in params || "map" in undecodable) {
    return { kind: "map", name: params.map || null, steps: params.steps === "2" ? 2 : 1, from: params.from ?? null, to: params.to ?? null };
  }
  return { kind: "welcome" };
}

export function docHref(name, at) {
  return "#doc=" + encodeForHash(name) + (at ? "&at=" + encodeForHash(at) : "");
}

// The address with one parameter set (value a text) or taken out (null);
// the other parameters stay as they are.
export function withHashParam(hash, key, value) {
  const parts = hash.replace(/^#/, "").split("&").filter((part) => part && part.split("=")[0] !== key);
  if (value !== null) parts.push(key + "=" + encodeForHash(value));
  return "#" + parts.join("&");
}

// The search text that the address keeps (&q=TEXT beside any route), or "".
export function searchText(hash) {
  return hashParams(hash).params.q ?? "";
}

export function compareHref(name, other) {
  return "#compare=" + encodeForHash(name) + "&with=" + encodeForHash(other);
}

export function docsHref(path, heading) {
  return "#docs=" + encodeForHash(path) + (heading ? "&heading=" + encodeForHash(heading) : "");
}

export function mapHref({ name = null, steps = 1, from = null, to = null } = {}) {
  if (name) return "#map=" + encodeForHash(name) + (steps === 2 ? "&steps=2" : "");
  return "#map" + (from !== null && to !== null ? "&from=" + encodeForHash(from) + "&to=" + encodeForHash(to) : "");
}

// Files of the server, by name.
export const urls = {
  data: (name) => "data/" + encodeURIComponent(name),
  docs: (path) => "docs/" + path.split("/").map(encodeURIComponent).join("/"),
};

// A link written by a view template names its document as the template
// wrote it, often unencoded (#doc={{name}}); such a link is made into the
// encoded form, so that a name holding % or a space still opens.
export function repairTemplateLink(href, knownName) {
  if (!href.startsWith("#doc=")) return href;
  const rest = href.slice("#doc=".length);
  const cut = rest.indexOf("&at=");
  const name = cut < 0 ? rest : rest.slice(0, cut);
  if (!knownName(name)) return href;
  let decoded = null;
  try {
    decoded = decodeURIComponent(name);
  } catch {
    // not encoded
  }
  if (decoded !== name && decoded !== null && knownName(decoded)) return href;
  return "#doc=" + encodeForHash(name) + (cut < 0 ? "" : rest.slice(cut));
}

export function navigate(hash, reroute) {
  if (location.hash === hash) reroute(); // same target again: load it afresh
  else location.hash = hash;             // hashchange does the rest
}
