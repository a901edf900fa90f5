// The sidebar: the list of documents, the search box and its results. The
// search runs in the index worker; the list shows as soon as the documents
// are known, before the index is ready.
import { docHref, docsHref, searchText, withHashParam } from "./router.js";
import { highlight, excerpt } from "./marks.js";
import { fold } from "./fold.js";
import { RESULT_PAGE, FIELDS_PER_RESULT } from "./limits.js";
import { virtualList } from "./virtual-list.js";
import { $, element, plural } from "./view.js";

const ADDRESS_MS = 300;

// mark: "new" or "changed" since the last visit, or undefined.
function listItem(file, mark) {
  const item = element("li");
  const link = element("a", "doc-link");
  link.href = docHref(file.fileName);
  link.dataset.file = file.fileName;
  // null: a file of the folder whose title is still being read.
  const title = element("span", "doc-link-title", file.describe === null ? "Reading…" : file.describe || "(untitled)");
  const name = element("span", "doc-link-file", file.fileName);
  // First, so that it floats beside the title.
  if (mark) link.append(sinceBadge(mark));
  link.append(title, name);
  item.append(link);
  return item;
}

function sinceBadge(mark) {
  const badge = element("span", "since-badge since-" + mark, mark);
  badge.title = `${mark[0].toUpperCase() + mark.slice(1)} since your last visit`;
  return badge;
}

// A document of the last visit that is no longer there: no link, as there
// is nothing to open.
function goneItem({ name, title }) {
  const item = element("li", "doc-gone");
  item.append(sinceBadge("gone"), element("span", "doc-gone-title", title || "(untitled)"), element("span", "doc-link-file", name));
  return item;
}

// A span around marked text (highlight() gives nodes).
function span(className, content) {
  const node = element("span", className);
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
  const item = element("li");
  const link = element("a", "result");
  link.href = entryHref(result, head);
  if (result.kind === "page") link.dataset.page = result.page;
  else {
    link.dataset.file = result.doc;
    link.dataset.at = head.at;
  }
  const title = result.kind === "page" ? result.title : titleOf(result.doc) || result.doc;
  link.append(span("result-title", highlight(title, result.terms)));
  const where = result.kind === "page" ? "docs/" + result.page : result.doc + (head.path ? " › " + head.path : "");
  link.append(span("result-where", highlight(where, result.terms)));
  const detail = [head.key, head.text].filter(Boolean).join(": ");
  if (head.kind !== "doc" && detail) link.append(span("result-text", highlight(excerpt(detail, result.terms), result.terms)));
  item.append(link);

  const places = rest.slice(0, FIELDS_PER_RESULT);
  if (places.length) {
    const list = element("ul", "result-places");
    for (const entry of places) {
      const place = element("li");
      const anchor = element("a", "result-place");
      anchor.href = entryHref(result, entry);
      const text = entry.kind === "doc" ? title : [entry.key, entry.text].filter(Boolean).join(": ");
      anchor.append(span("result-at", entry.path || (result.kind === "page" ? "" : "title")), " ", highlight(excerpt(text, result.terms, 80), result.terms));
      place.append(anchor);
      list.append(place);
    }
    if (rest.length > places.length) {
      list.append(element("li", "result-more-places", `and ${plural(rest.length - places.length, "more place")}`));
    }
    item.append(list);
  }
  return item;
}

// index: the index client; store: what the views share (store.js), whose
// files it lists, with the index's state; onMatches(names | null) hears
// which documents the query finds (null: no query), for the map.
// Both the list and the results are virtual lists: only the rows near the
// view are in the page, so that a key typed with ten thousand documents
// costs the page a few dozen rows.
export function listView(index, { store, onMatches }) {
  const titleOf = (name) => store.get("titles").get(name);
  let files = [];
  let folded = [];      // [title, file name] of each file, folded
  let shown = [];       // the indices in files of the documents listed
  let indexing = null;  // { read, total } while the index is being built
  let failed = [];      // files the index could not read
  let found = null;     // the last answer: { query, results, total, docs }
  let results = [];     // the results listed
  let resultsKey = "[]";
  let limit = RESULT_PAGE;
  let selected = null;
  let matched = null;   // what onMatches was told last
  let since = null;     // { added, changed: Sets of names, gone: [{ name, title }] } since the last visit
  let sinceOnly = false; // the list shows only those

  const sidebar = $("doc-list").closest(".sidebar");
  const docRows = virtualList($("doc-list"), sidebar, {
    renderRow: (k) => {
      if (shown[k] < 0) return goneItem(since.gone[-1 - shown[k]]);
      const file = files[shown[k]];
      const item = listItem(file, since?.added.has(file.fileName) ? "new" : since?.changed.has(file.fileName) ? "changed" : undefined);
      if (file.fileName === selected) item.firstElementChild.setAttribute("aria-current", "page");
      return item;
    },
    keyOf: (k) => (shown[k] < 0 ? "gone " + since.gone[-1 - shown[k]].name : files[shown[k]].fileName),
  });
  const resultRows = virtualList($("search-results"), sidebar, {
    renderRow: (k) => resultItem(results[k], titleOf),
    keyOf: (k) => (results[k].kind === "page" ? "page " + results[k].page : results[k].doc),
    estimate: 120,
  });
  // Results drawn or measured anew move the list below them.
  $("search-results").addEventListener("rowsdrawn", () => docRows.update());

  function setFiles({ files: list }) {
    files = list;
    folded = files.map((file) => [fold(file.describe ?? ""), fold(file.fileName)]);
    shown = null; // listed afresh, also where the same documents stay
    refresh();
  }

  function markSelected(name) {
    selected = name;
    docRows.forEachRow((item) => {
      const link = item.firstElementChild;
      if (link.dataset.file === name) link.setAttribute("aria-current", "page");
      else link.removeAttribute("aria-current");
    });
  }

  // The selected document's row, scrolled into view; null when it is not listed.
  function revealSelected() {
    const k = shown.findIndex((i) => files[i]?.fileName === selected);
    return k < 0 ? null : docRows.reveal(k)?.firstElementChild ?? null;
  }

  // The link that j or k moves to from a link of the results or the list,
  // counted in the lists themselves rather than in the rows drawn, so that
  // the next row is there however fast the keys come: the results first,
  // then the documents, past the gone ones that have no link. null: back
  // before the first; undefined: the link is not one of theirs.
  function stepFrom(link, step) {
    const row = link.closest?.("[aria-posinset]");
    if (!row || !link.matches(".result, .doc-link")) return undefined;
    const lists = [{ rows: resultRows, count: results.length, linked: () => true },
      { rows: docRows, count: shown.length, linked: (i) => shown[i] >= 0 }];
    let which = row.parentElement === $("search-results") ? 0 : 1;
    let i = Number(row.getAttribute("aria-posinset")) - 1;
    for (;;) {
      i += step;
      if (i >= lists[which].count) {
        if (which === 1) return link; // past the last: stays
        which = 1;
        i = -1;
        continue;
      }
      if (i < 0) {
        if (which === 0 || lists[0].count === 0) return null;
        which = 0;
        i = lists[0].count;
        continue;
      }
      if (lists[which].linked(i)) return lists[which].rows.reveal(i)?.querySelector(".result, .doc-link") ?? link;
    }
  }

  function revealFirst() {
    const row = results.length ? resultRows.reveal(0) : docRows.reveal(0);
    return row?.querySelector("a") ?? null;
  }

  function setIndexState(state) {
    indexing = state.indexing;
    failed = state.indexFailed;
    refresh();
  }
  store.subscribe("files", setFiles);
  store.subscribe(["indexing", "indexFailed"], setIndexState);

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

  const sameList = (a, b) => a !== null && a.length === b.length && a.every((value, i) => value === b[i]);
  const sameNames = (a, b) => a === b || (a !== null && b !== null && a.size === b.size && [...a].every((name) => b.has(name)));

  function show(query) {
    const all = files.length;
    const names = query ? matchingNames(query, found?.query === query ? found.docs : []) : null;
    const nowShown = [];
    const sinceLastVisit = (name) => !sinceOnly || since?.added.has(name) || since?.changed.has(name);
    files.forEach((file, i) => {
      if ((names === null || names.has(file.fileName)) && sinceLastVisit(file.fileName)) nowShown.push(i);
    });
    // The documents gone since the last visit follow, under the filter.
    if (sinceOnly && since) {
      since.gone.forEach(({ name }, g) => {
        if (!query || fold(name).includes(fold(query))) nowShown.push(-1 - g);
      });
    }
    // The results first: the list below them moves with their height.
    const nowResults = query && found?.query === query ? found.results : [];
    const total = query && found?.query === query ? found.total : 0;
    $("results-section").hidden = !query || nowResults.length === 0;
    // The index answers again whenever a document changed: the same results
    // are left as they are drawn.
    const key = JSON.stringify(nowResults);
    if (key !== resultsKey) {
      results = nowResults;
      resultsKey = key;
      resultRows.setCount(results.length);
    }
    $("show-more").hidden = results.length >= total;
    const more = `Show ${Math.min(RESULT_PAGE, total - results.length)} more of ${total} results`;
    if ($("show-more").textContent !== more) $("show-more").textContent = more;
    if (!sameList(shown, nowShown)) {
      shown = nowShown;
      docRows.setCount(shown.length);
    } else {
      docRows.update();
    }

    const status = $("catalogue-status");
    const reading = indexing ? ` Reading the documents for the search: ${indexing.read} of ${indexing.total}.` : "";
    let text;
    if (all === 0) text = "No definition documents to list.";
    else if (sinceOnly && !query) text = `${nowShown.length} documents new, changed or gone since your last visit; ${all} documents in all.` + reading;
    else if (!query) text = plural(all, "document") + "." + reading;
    else if (total === 0 && names.size === 0) text = `Nothing matches “${query}”.` + reading;
    else text = `${plural(total, "result")}; ${names.size} of ${all} documents.` + reading;
    if (query && failed.length) text += ` Not searched, as they could not be read: ${failed.join(", ")}.`;
    if (status.textContent !== text) status.textContent = text;
    if (!sameNames(matched, names)) {
      matched = names;
      onMatches(names);
    }
  }

  // The newest query waits while one is being answered: a slow answer is
  // never followed by a queue of answers that are already stale.
  let asking = false;
  let queued = false;

  async function ask() {
    if (asking) {
      queued = true;
      return;
    }
    asking = true;
    try {
      do {
        queued = false;
        const query = $("search").value.trim();
        if (!query) break;
        const wanted = limit;
        // A failed index is said by the side bar; the list stays narrowed by title.
        const answer = await index.search(query, wanted).catch(() => null);
        if (!answer) break;
        if (query !== $("search").value.trim() || wanted !== limit) continue;
        found = { query, ...answer };
        show(query);
      } while (queued);
    } finally {
      asking = false;
    }
  }

  function refresh() {
    const query = $("search").value.trim();
    if (!query) found = null;
    show(query); // the list narrows by title at once
    if (query) ask();
  }

  // The search text is kept in the address, so that a reload keeps it, and
  // an address followed without one keeps the text searched. The address is
  // written a moment after the last key: the browser refuses a page that
  // rewrites it too often.
  let addressTimer = 0;
  function keepInAddress() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(() => {
      const text = $("search").value;
      const hash = withHashParam(location.hash, "q", text.trim() ? text : null);
      if (hash === (location.hash || "#")) return;
      history.replaceState(history.state, "", hash === "#" ? location.pathname + location.search : hash);
    }, ADDRESS_MS);
  }

  function bind() {
    $("search").value = searchText(location.hash);
    window.addEventListener("hashchange", () => {
      const text = searchText(location.hash);
      if (!text) {
        keepInAddress();
      } else if (text !== $("search").value) {
        $("search").value = text; // back or forward to another search
        limit = RESULT_PAGE;
        refresh();
      }
    });
    $("search").addEventListener("input", () => {
      limit = RESULT_PAGE;
      keepInAddress();
      refresh();
    });
    $("show-more").addEventListener("click", () => {
      limit += RESULT_PAGE;
      refresh();
    });
  }

  // The marks since the last visit (null: none), and whether the list shows
  // only the documents marked.
  const sameSet = (a, b) => a.size === b.size && [...a].every((name) => b.has(name));
  const sameSince = (a, b) => a === b || (a !== null && b !== null && sameSet(a.added, b.added) &&
    sameSet(a.changed, b.changed) && JSON.stringify(a.gone) === JSON.stringify(b.gone));

  function setSince(given) {
    // Every answer of the index tells the marks again: the rows are made
    // afresh only when they changed.
    if (sameSince(since, given)) return;
    since = given;
    if (!since) sinceOnly = false;
    shown = null;
    refresh();
  }

  function setSinceOnly(only) {
    sinceOnly = only && since !== null;
    refresh();
  }

  return { setSince, setSinceOnly, markSelected, revealSelected, revealFirst, stepFrom, refresh, bind, query: () => $("search").value.trim() };
}
