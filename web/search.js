// Search over every catalogued document down to its fields, and over the
// documentation pages. Each indexed entry is one place that a result can
// open: a document (its title and file name), a node of a document (its
// member name and, for a text or number, its value) or a section of a page.
// A query's words may fall in different entries of one document: the
// document is found when each word is in one of its entries, and its
// result lists the entries that hold them. No DOM here, so that the index
// can live in a worker.
import MiniSearch from "./vendor/minisearch.js";
import { childPointer } from "./pointer.js";
import { fold, words, indexTerms, isUnspaced } from "./fold.js";

// One wrong, missing or extra letter is forgiven in words of this length or
// more, and so is a swap of two neighbouring letters.
const FORGIVING_LENGTH = 4;

export function newIndex() {
  return new MiniSearch({
    fields: ["title", "file", "key", "text"],
    // Nothing of an entry is kept here: what a result shows is asked for
    // by its id (see search), which keeps a large index small.
    storeFields: [],
    tokenize: indexTerms,
    processTerm: fold,
    searchOptions: {
      boost: { title: 4, file: 3, key: 2, text: 1 },
      // The query is cut and folded before it reaches the index.
      tokenize: (term) => [term],
      processTerm: (term) => term,
    },
  });
}

// Calls visit(pointer, key, text) for each node of a document that is an
// entry of its own, in document order: a member, or a text or number item.
function eachNode(value, visit) {
  const walk = (node, pointer, key) => {
    const isObject = node !== null && typeof node === "object";
    const text = typeof node === "string" || typeof node === "number" ? String(node) : "";
    if (pointer !== "" && (key !== null || text)) visit(pointer, key ?? "", text);
    if (!isObject) return;
    if (Array.isArray(node)) node.forEach((child, i) => walk(child, childPointer(pointer, String(i)), null));
    else for (const childKey of Object.keys(node)) walk(node[childKey], childPointer(pointer, childKey), childKey);
  };
  walk(value, "", null);
}

// Gives the entries of one document: [{ kind, doc, at, ... }] without ids,
// the document's own first and then its nodes in document order.
export function documentEntries(file, value) {
  const entries = [{ kind: "doc", doc: file.fileName, at: "", title: file.describe || file.fileName, file: file.fileName }];
  eachNode(value, (at, key, text) => entries.push({ kind: "node", doc: file.fileName, at, key, text }));
  return entries;
}

// The pointers of a document's node entries, in the order of its entries.
export function nodePointers(value) {
  const pointers = [];
  eachNode(value, (at) => pointers.push(at));
  return pointers;
}

// A page is cut at its headings; each section is found on its own.
export function pageEntries(page, source) {
  const entries = [];
  const title = source.match(/^#\s+(.+)$/m)?.[1].trim() ?? page;
  let heading = "";
  let lines = [];
  const flush = () => {
    const text = lines.join(" ").replace(/[`*_>|#[\]()]+/g, " ").replace(/\s+/g, " ").trim();
    if (text || heading) entries.push({ kind: "page", page, at: "", title, key: heading, text, heading, section: text });
    lines = [];
  };
  for (const line of source.split("\n")) {
    const match = line.match(/^#{1,6}\s+(.+)$/);
    if (match) {
      flush();
      heading = match[1].replace(/[`*_]/g, "").trim();
    } else {
      lines.push(line);
    }
  }
  flush();
  return entries;
}

// The word with two neighbouring letters swapped, each way of doing it.
function swaps(word) {
  const chars = [...word];
  const out = new Set();
  for (let i = 0; i + 1 < chars.length; i++) {
    if (chars[i] === chars[i + 1]) continue;
    const swapped = [...chars];
    [swapped[i], swapped[i + 1]] = [swapped[i + 1], swapped[i]];
    out.add(swapped.join(""));
  }
  return [...out];
}

function wordQuery(word) {
  if (isUnspaced(word)) return { queries: [word], prefix: true, fuzzy: false };
  const forgiving = [...word].length >= FORGIVING_LENGTH;
  return {
    combineWith: "OR",
    queries: [
      { queries: [word], prefix: true, fuzzy: forgiving ? 1 : false },
      ...(forgiving ? swaps(word).map((swapped) => ({ queries: [swapped], prefix: true, fuzzy: false })) : []),
    ],
  };
}

export function queryWords(query) {
  return [...new Set(words(fold(query)).filter(Boolean))];
}

// Gives every result of the query, best first: [{ kind: "doc" | "page",
// doc | page, title, score, terms, entries: [{ kind, at, title, key, text,
// words, score }] }]. The index keeps none of this; place tells it by id:
// place.about(id) gives { kind: "doc", doc, title }, { kind: "node", doc }
// or { kind: "page", page, title, heading, section }, and is asked for every
// hit, so it must be cheap; place.pointer(id) gives a node's pointer and
// place.node(doc, at) its { key, text }, asked only for the results within
// limit.
export function search(index, query, place, limit = Infinity) {
  const wanted = queryWords(query);
  if (!index || wanted.length === 0) return [];
  const groups = new Map();
  wanted.forEach((word, w) => {
    for (const hit of index.search(wordQuery(word))) {
      const about = place.about(hit.id);
      const key = about.kind === "page" ? "p:" + about.page : "d:" + about.doc;
      let group = groups.get(key);
      if (!group) {
        if (w > 0) continue; // it misses an earlier word already
        group = { kind: about.kind === "page" ? "page" : "doc", doc: about.doc, page: about.page, best: [], entries: new Map(), terms: new Set() };
        groups.set(key, group);
      }
      if (group.best.length < w) continue;
      group.best[w] = Math.max(group.best[w] ?? 0, hit.score);
      let entry = group.entries.get(hit.id);
      if (!entry) {
        // A node's pointer is found only if its result is shown.
        entry = { id: hit.id, kind: about.kind, at: about.kind === "node" ? null : "", title: about.title, key: about.heading, text: about.section, words: 0, score: 0 };
        group.entries.set(hit.id, entry);
      }
      entry.words += 1;
      entry.score += hit.score;
      // An unspaced word is marked as typed, not as the longer tail it matched.
      for (const term of isUnspaced(word) ? [word] : hit.terms) group.terms.add(term);
    }
  });

  const results = [];
  for (const group of groups.values()) {
    if (group.best.length < wanted.length || group.best.includes(undefined)) continue;
    const entries = [...group.entries.values()];
    const whole = Math.max(0, ...entries.filter((entry) => entry.words === wanted.length).map((entry) => entry.score));
    results.push({
      kind: group.kind, doc: group.doc, page: group.page, entries,
      score: group.best.reduce((sum, score) => sum + score, 0) + whole,
      terms: [...group.terms],
    });
  }
  results.sort((a, b) => b.score - a.score);
  for (const result of results.slice(0, limit)) {
    const entries = result.entries.sort((a, b) => b.words - a.words || b.score - a.score);
    const head = result.kind === "doc" ? entries.find((entry) => entry.kind === "doc") : null;
    for (const entry of entries) {
      if (entry.kind !== "node") continue;
      entry.at = place.pointer(entry.id);
      Object.assign(entry, place.node(result.doc, entry.at));
    }
    // The title node says what the document's own entry says already.
    result.entries = head ? entries.filter((entry) => !(entry.at === "/title" && entry.text === head.title)) : entries;
    result.title = entries[0].title ?? head?.title;
  }
  return results;
}
