// Search over every catalogued document down to its fields, and over the
// documentation pages. The index holds one entry for each document (its
// title, file name, member names and values) and for each section of a
// page. A document is found when it holds each word of the query; its
// result lists the places in it that hold them, each one that a result can
// open: the document itself, or a node (its member name and, for a text or
// number, its value). No DOM here, so that the index can live in a worker.
import MiniSearch from "./vendor/minisearch.js";
import { fold, words, indexTerms, isUnspaced } from "./fold.js";
import { BOOST } from "./places.js";

// One wrong, missing or extra letter is forgiven in words of this length or
// more, and so is a swap of two neighbouring letters.
const FORGIVING_LENGTH = 4;

export function newIndex() {
  return new MiniSearch({
    fields: ["title", "file", "key", "text"],
    // Nothing of an entry is kept here: what a result shows is asked for
    // by its id (see search), which keeps a large index small. An entry is
    // a whole document or a section of a page: an entry for each node of
    // each document made the index many times larger and slower.
    storeFields: [],
    // The clean-up after discarded entries walks the whole term tree in one
    // task: walked in batches, a document added between two of them can split
    // a node that the walk still holds, which throws and stops every later
    // clean-up (MiniSearch 7.2.0).
    autoVacuum: { batchSize: Number.MAX_SAFE_INTEGER },
    tokenize: indexTerms,
    processTerm: fold,
    searchOptions: {
      boost: BOOST,
      // The query is cut and folded before it reaches the index.
      tokenize: (term) => [term],
      processTerm: (term) => term,
    },
  });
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

// A document with a place that holds every word of the query ranks as if
// it had been found twice; that is looked for among this many of the best.
const WHOLE_AMONG = 200;

// What a place of a result says of the query: how many of its words it
// holds and how well (the boost of the best field holding each).
function weigh(place, matched) {
  let words = 0;
  let score = 0;
  for (const terms of matched) {
    let best = 0;
    for (const [boost, fieldTerms] of place.fields) {
      if (boost > best && terms.some((term) => fieldTerms.has(term))) best = boost;
    }
    if (best) {
      words++;
      score += best;
    }
  }
  return { words, score };
}

// Gives every result of the query, best first: [{ kind: "doc" | "page",
// doc | page, title, score, terms, entries: [{ kind, at, path, title, key,
// text, words, score }] }], the entries only for the results within limit.
// The index holds one entry for each document and each section of a page;
// place tells what they are by id: place.about(id) gives { kind: "doc", doc,
// title } or { kind: "page", page, title, heading, section }, and is asked
// for every hit, so it must be cheap; place.places(id) gives the places of a
// document (documentPlaces), asked only for the best results.
export function search(index, query, place, limit = Infinity) {
  const wanted = queryWords(query);
  if (!index || wanted.length === 0) return [];
  // A document is one entry; a page is found through its sections' entries.
  const found = new Map(); // "d:" id | "p:" page -> { scores: the best of each word, matched, marks, sections }
  wanted.forEach((word, w) => {
    for (const hit of index.search(wordQuery(word))) {
      const about = place.about(hit.id);
      const key = about.kind === "page" ? "p:" + about.page : "d:" + hit.id;
      let entry = found.get(key);
      if (!entry) {
        if (w > 0) continue; // it misses an earlier word already
        entry = { id: hit.id, about, scores: [], matched: [], marks: new Set(), sections: new Map() };
        found.set(key, entry);
      }
      if (entry.scores.length < w) continue;
      entry.scores[w] = Math.max(entry.scores[w] ?? 0, hit.score);
      entry.matched[w] = hit.terms; // the document's terms that this word matched
      if (about.kind === "page") {
        const section = entry.sections.get(hit.id) ?? { about, words: 0, score: 0 };
        section.words++;
        section.score += hit.score;
        entry.sections.set(hit.id, section);
      }
      // An unspaced word is marked as typed, not as the longer tail it matched.
      for (const term of isUnspaced(word) ? [word] : hit.terms) entry.marks.add(term);
    }
  });

  const results = [];
  for (const entry of found.values()) {
    if (entry.scores.length < wanted.length) continue;
    const { about } = entry;
    results.push({
      kind: about.kind, doc: about.doc, page: about.page, id: entry.id, matched: entry.matched, about, sections: entry.sections,
      score: entry.scores.reduce((sum, score) => sum + score, 0),
      terms: [...entry.marks],
    });
  }
  results.sort((a, b) => b.score - a.score);

  const placesOf = new Map();
  const places = (result) => {
    if (!placesOf.has(result.id)) placesOf.set(result.id, place.places(result.id));
    return placesOf.get(result.id);
  };
  if (wanted.length > 1) {
    const best = results.slice(0, Math.max(WHOLE_AMONG, Math.min(limit, results.length)));
    for (const result of best) {
      if (result.kind === "doc" && places(result).some((one) => weigh(one, result.matched).words === wanted.length)) result.score *= 2;
    }
    best.sort((a, b) => b.score - a.score);
    results.splice(0, best.length, ...best);
  }

  for (const result of results.slice(0, limit)) {
    const { about } = result;
    if (result.kind === "page") {
      result.title = about.title;
      result.entries = [...result.sections.values()]
        .sort((a, b) => b.words - a.words || b.score - a.score)
        .map(({ about: section, words, score }) => ({ kind: "page", at: "", path: "", title: section.title, key: section.heading, text: section.section, words, score }));
    } else {
      const entries = [];
      places(result).forEach((one, order) => {
        const { words, score } = weigh(one, result.matched);
        if (words) entries.push({ kind: one.kind, at: one.at, path: one.path, title: one.title, key: one.key, text: one.text, words, score, order });
      });
      if (!entries.length) entries.push({ ...places(result)[0], words: 0, score: 0 });
      entries.sort((a, b) => b.words - a.words || b.score - a.score || a.order - b.order);
      const head = entries.find((one) => one.kind === "doc");
      // The title node says what the document's own entry says already.
      result.entries = head ? entries.filter((one) => !(one.at === "/title" && one.text === head.title)) : entries;
      result.title = about.title;
    }
    delete result.matched;
    delete result.about;
    delete result.sections;
  }
  return results;
}
