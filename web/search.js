// Search over every catalogued document down to its fields, and over the
// documentation pages. Each indexed entry is one place that a result can
// open: a document (its title and file name), a node of a document (its
// member name and, for a text or number, its value) or a section of a page.
import MiniSearch from "./vendor/minisearch.js";
import { childPointer } from "./pointer.js";

const RESULT_LIMIT = 50;

function newIndex() {
  return new MiniSearch({
    fields: ["title", "file", "key", "text"],
    storeFields: ["kind", "doc", "page", "at", "title", "key", "text"],
    searchOptions: {
      boost: { title: 4, file: 3, key: 2, text: 1 },
      prefix: true,
      // One wrong, missing or extra letter is forgiven in words of four or more.
      fuzzy: (term) => (term.length >= 4 ? 1 : false),
      combineWith: "AND",
    },
  });
}

function documentEntries(file, value, add) {
  add({ kind: "doc", doc: file.fileName, at: "", title: file.describe || file.fileName, file: file.fileName });
  const walk = (node, pointer, key) => {
    const isObject = node !== null && typeof node === "object";
    const text = typeof node === "string" || typeof node === "number" ? String(node) : "";
    if (pointer !== "" && (key !== null || text)) add({ kind: "node", doc: file.fileName, at: pointer, key: key ?? "", text });
    if (!isObject) return;
    if (Array.isArray(node)) node.forEach((child, i) => walk(child, childPointer(pointer, String(i)), null));
    else for (const [childKey, child] of Object.entries(node)) walk(child, childPointer(pointer, childKey), childKey);
  };
  walk(value, "", null);
}

// A page is cut at its headings; each section is found on its own.
function pageEntries(page, source, add) {
  const title = source.match(/^#\s+(.+)$/m)?.[1].trim() ?? page;
  let heading = "";
  let lines = [];
  const flush = () => {
    const text = lines.join(" ").replace(/[`*_>|#[\]()]+/g, " ").replace(/\s+/g, " ").trim();
    if (text || heading) add({ kind: "page", page, at: "", title, key: heading, text });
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
}

// documents: [{ file, value }] with file a catalogue entry; pages: [{ page, source }].
export function buildIndex(documents, pages) {
  const index = newIndex();
  const entries = [];
  const add = (entry) => entries.push({ id: entries.length, ...entry });
  for (const { file, value } of documents) documentEntries(file, value, add);
  for (const { page, source } of pages) pageEntries(page, source, add);
  index.addAll(entries);
  return index;
}

export function search(index, query) {
  if (!index || !query.trim()) return [];
  return index.search(query).slice(0, RESULT_LIMIT);
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// The text with every word that starts with one of terms wrapped in <mark>.
export function highlight(text, terms) {
  const fragment = document.createDocumentFragment();
  const words = [...new Set(terms)].filter(Boolean).sort((a, b) => b.length - a.length).map(escapeRegExp);
  if (words.length === 0) {
    fragment.append(text);
    return fragment;
  }
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}])(?:${words.join("|")})`, "giu");
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    fragment.append(text.slice(last, match.index));
    const mark = document.createElement("mark");
    mark.textContent = match[0];
    fragment.append(mark);
    last = match.index + match[0].length;
  }
  fragment.append(text.slice(last));
  return fragment;
}

// A long text cut to a window around its first matching word.
export function excerpt(text, terms, width = 140) {
  if (text.length <= width) return text;
  const lower = text.toLowerCase();
  const first = Math.min(...terms.map((term) => lower.indexOf(term.toLowerCase())).filter((i) => i >= 0), text.length);
  const start = first >= text.length ? 0 : Math.max(0, first - 40);
  return (start > 0 ? "…" : "") + text.slice(start, start + width) + (start + width < text.length ? "…" : "");
}
