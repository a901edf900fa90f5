// The sidebar: the list of documents, the search box and its results. The
// search runs in the index worker; the list shows as soon as the documents
// are known, before the index is ready.
import { docHref, docsHref } from "./router.js";
import { highlight, excerpt } from "./marks.js";
import { fold } from "./fold.js";
import { RESULT_PAGE, FIELDS_PER_RESULT } from "./limits.js";
import { $ } from "./view.js";

function listItem(file) {
  const item = document.createElement("li");
  const link = document.createElement("a");
  link.className = "doc-link";
  link.href = docHref(file.fileName);
  link.dataset.file = file.fileName;
  const title = document.createElement("span");
  title.className = "doc-link-title";
  title.textContent = file.describe || "(untitled)";
  const name = document.createElement("span");
  name.className = "doc-link-file";
  name.textContent = file.fileName;
  link.append(title, name);
  item.append(link);
  return item;
}

function span(className, content) {
  const node = document.createElement("span");
  node.className = className;
  node.append(content);
  return node;
}

function entryHref(result, entry) {
  return result.kind === "page" ? docsHref(result.page, entry.key) : docHref(result.doc, entry.at);
}

// One result: the document (or page) with its best place as the link, and
// the other places that hold the query's words under it.
function resultItem(result, titleOf) {
  const [head, ...rest] = result.entries;
  const item = document.createElement("li");
  const link = document.createElement("a");
  link.className = "result";
  link.href = entryHref(result, head);
  if (result.kind === "page") link.dataset.page = result.page;
  else {
    link.dataset.file = result.doc;
    link.dataset.at = head.at;
  }
  const title = result.kind === "page" ? result.title : titleOf(result.doc) || result.doc;
  link.append(span("result-title", highlight(title, result.terms)));
  const where = result.kind === "page" ? "docs/" + result.page : result.doc + (head.at ? " " + head.at : "");
  link.append(span("result-where", highlight(where, result.terms)));
  const detail = [head.key, head.text].filter(Boolean).join(": ");
  if (head.kind !== "doc" && detail) link.append(span("result-text", highlight(excerpt(detail, result.terms), result.terms)));
  item.append(link);

  const places = rest.slice(0, FIELDS_PER_RESULT);
  if (places.length) {
    const list = document.createElement("ul");
    list.className = "result-places";
    for (const entry of places) {
      const place = document.createElement("li");
      const anchor = document.createElement("a");
      anchor.className = "result-place";
      anchor.href = entryHref(result, entry);
      const text = entry.kind === "doc" ? title : [entry.key, entry.text].filter(Boolean).join(": ");
      anchor.append(span("result-at", entry.at || (result.kind === "page" ? "" : "title")), " ", highlight(excerpt(text, result.terms, 80), result.terms));
      place.append(anchor);
      list.append(place);
    }
    if (rest.length > places.length) {
      const more = document.createElement("li");
      more.className = "result-more-places";
      more.textContent = `and ${rest.length - places.length} more places`;
      list.append(more);
    }
    item.append(list);
  }
  return item;
}

// index: the index client; onMatches(names | null) hears which documents
// the query finds (null: no query), for the map.
// titleOf(name) gives a document's title from the catalogue.
export function listView(index, { onMatches, titleOf }) {
  let files = [];
  let folded = [];      // [title, file name] of each file, folded
  let indexing = null;  // { read, total } while the index is being built
  let failed = [];      // files the index could not read
  let found = null;     // the last answer: { query, results, total, docs }
  let limit = RESULT_PAGE;
  let asked = 0;        // queries sent; only the newest answer counts
  let selected = null;

  function setFiles(list) {
    files = list;
    folded = files.map((file) => [fold(file.describe), fold(file.fileName)]);
    $("doc-list").replaceChildren(...files.map(listItem));
    markSelected(selected);
    refresh();
  }

  function markSelected(name) {
    selected = name;
    for (const link of $("doc-list").querySelectorAll(".doc-link")) {
      if (link.dataset.file === name) link.setAttribute("aria-current", "page");
      else link.removeAttribute("aria-current");
    }
  }

  function setIndexState(state) {
    indexing = state.indexing ?? null;
    failed = state.failed ?? failed;
    refresh();
  }

  // Documents the query finds: those with a result, and those whose title
  // or file name holds it as typed.
  function matchingNames(query, docs) {
    const wanted = fold(query);
    const names = new Set(docs);
    files.forEach((file, i) => {
      if (folded[i][0].includes(wanted) || folded[i][1].includes(wanted)) names.add(file.fileName);
    });
    return names;
  }

  function show(query) {
    const all = files.length;
    const names = query ? matchingNames(query, found?.query === query ? found.docs : []) : null;
    for (const item of $("doc-list").children) item.hidden = names !== null && !names.has(item.firstElementChild.dataset.file);
    const results = query && found?.query === query ? found.results : [];
    const total = query && found?.query === query ? found.total : 0;
    $("search-results").replaceChildren(...results.map((result) => resultItem(result, titleOf)));
    $("results-section").hidden = !query || results.length === 0;
    $("show-more").hidden = results.length >= total;
    $("show-more").textContent = `Show ${Math.min(RESULT_PAGE, total - results.length)} more of ${total} results`;

    const status = $("catalogue-status");
    const reading = indexing ? ` Reading the documents for the search: ${indexing.read} of ${indexing.total}.` : "";
    if (all === 0) status.textContent = "No definition documents to list.";
    else if (!query) status.textContent = (all === 1 ? "1 document." : `${all} documents.`) + reading;
    else if (total === 0 && names.size === 0) status.textContent = `Nothing matches “${query}”.` + reading;
    else status.textContent = `${total === 1 ? "1 result" : `${total} results`}; ${names.size} of ${all} documents.` + reading;
    if (query && failed.length) status.textContent += ` Not searched, as they could not be read: ${failed.join(", ")}.`;
    onMatches(names);
  }

  async function refresh() {
    const query = $("search").value.trim();
    if (!query) {
      found = null;
      show("");
      return;
    }
    const ask = ++asked;
    show(query); // the list narrows by title at once
    const answer = await index.search(query, limit);
    if (ask !== asked) return;
    found = { query, ...answer };
    show(query);
  }

  function bind() {
    $("search").addEventListener("input", () => {
      limit = RESULT_PAGE;
      refresh();
    });
    $("show-more").addEventListener("click", () => {
      limit += RESULT_PAGE;
      refresh();
    });
  }

  return { setFiles, markSelected, setIndexState, refresh, bind, query: () => $("search").value.trim() };
}
