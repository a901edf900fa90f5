// The viewer: the list and the search on the left, the open document, a
// documentation page or the map on the right. This module wires the views
// together and keeps what they share: which documents there are.
import { describeFailure, OfflineError } from "./net.js";
import { fetchCatalogue, fetchListing } from "./catalogue.js";
import { startIndex } from "./index-client.js";
import { readRoute, navigate, docsHref, docHref, mapHref, compareHref } from "./router.js";
import { listView } from "./view-list.js";
import { documentView } from "./view-document.js";
import { docsView } from "./view-docs.js";
import { mapView } from "./view-map.js";
import { compareView } from "./view-compare.js";
import { bindChanges, unreadableSave } from "./changes-view.js";
import { bindPicking } from "./pick.js";
import { startVisits } from "./view-visits.js";
import { startLive } from "./live.js";
import { initTheme } from "./theme.js";
import { bindKeyboard } from "./keys.js";
import { $, element, showMessage, showSection, setPageTitle } from "./view.js";
import { newStore } from "./store.js";

// Which documents there are, and where that was learnt: what the views
// share, each following the parts it shows.
const store = newStore({
  source: "none",        // "catalogue" | "listing" (the catalogue failed) | "none"
  failure: null,         // why the catalogue could not be used
  renderer: null,        // kept from the last good catalogue, so a later failure still renders
  files: [],             // [{ fileName, describe }]
  titles: new Map(),     // fileName -> describe, of files
  bad: [],               // the files to fix, while the catalogue fails: [{ fileName, reason }]
  links: null,           // references between documents, null until the index is ready
  references: [],        // [{ name, references }], each checked, from the index
  indexing: null,        // { read, total } while the index is being built
  indexFailed: [],       // what the index could not read, as it last said
  fingerprints: null,    // name -> fingerprint of each document the index read last
});

// What this module alone keeps of the loading.
const loading = {
  catalogueText: null,   // the catalogue answer the list was made from
  listing: null,         // the .json names of data/ while the catalogue fails
  alarm: "",             // what the side bar says of a failing catalogue, when it says it (showAlarm)
  failedChecks: 0,       // live checks in a row that found the catalogue failing
  indexFault: "",        // why the search index failed
  listSeq: 0,            // the newest list handed to the index
  readyCount: 0,
};

const docsPages = () => [...new Set([...document.querySelectorAll(".docs-nav a[data-docs]")].map((link) => link.dataset.docs))];

// The files with their titles, as the store keeps them.
const filesChange = (files) => ({ files, titles: new Map(files.map((file) => [file.fileName, file.describe])) });

const index = startIndex({
  onProgress({ seq, read, total, titles }) {
    if (seq !== loading.listSeq) return;
    const listing = titles?.length && store.get("source") === "listing";
    store.set({ ...(listing ? filesChange(withTitles(titles)) : {}), indexing: read < total ? { read, total } : null });
  },
  onReady(answer) {
    if (answer.seq !== loading.listSeq) return;
    const listing = store.get("source") === "listing";
    store.set({
      ...(listing ? { ...filesChange(answer.files), bad: answer.bad } : {}),
      indexing: null, links: answer.links, references: answer.references, indexFailed: answer.failed, fingerprints: answer.fingerprints,
    });
    if (listing) showAlarm();
    document.body.dataset.indexed = String(++loading.readyCount);
  },
  onFault(message) {
    loading.indexFault = "The search index failed: " + message;
    showAlarm();
  },
});

const list = listView(index, { store, onMatches: (names) => map.narrow(names) });
const visits = startVisits({ list, store });
const doc = documentView({ store, documentChanged: (name, text) => index.updateDocument(name, text) });
const docs = docsView();
const compare = compareView({ copyNode: (...args) => doc.copyNode(...args) });
const map = mapView(store);
store.subscribe("bad", ({ bad }) => showBadFiles(bad));

// The files listed with the titles read from the folder's files while the
// catalogue fails: [[fileName, title]].
function withTitles(titles) {
  const read = new Map(titles);
  return store.get("files").map((file) => (read.has(file.fileName) ? { fileName: file.fileName, describe: read.get(file.fileName) } : file));
}

// The files that keep the catalogue from loading, each with its reason.
function showBadFiles(bad) {
  const notice = $("bad-files");
  const key = JSON.stringify(bad);
  if (notice.dataset.key === key) return;
  notice.dataset.key = key;
  notice.hidden = bad.length === 0;
  const items = bad.map(({ fileName, reason }) => {
    const item = element("li");
    item.append(element("code", null, "data/" + fileName), ": " + reason);
    return item;
  });
  $("bad-files-list").replaceChildren(...items);
}

function useCatalogue(catalogue) {
  loading.catalogueText = catalogue.text;
  loading.listing = null;
  loading.alarm = "";
  loading.failedChecks = 0;
  store.set({ source: "catalogue", failure: null, renderer: catalogue.renderer, bad: [], ...filesChange(catalogue.files) });
  showAlarm();
}

// Reads the catalogue, or the data folder while the catalogue fails. While
// live, a server that does not answer keeps what is shown and is thrown to
// the caller.
async function refreshLibrary({ live = false, reload = false } = {}) {
  let catalogue;
  try {
    catalogue = await fetchCatalogue();
  } catch (error) {
    if (error instanceof OfflineError && live) throw error;
    return useListing(error, { live, reload });
  }
  if (!reload && store.get("source") === "catalogue" && catalogue.text === loading.catalogueText) return;
  useCatalogue(catalogue);
  loading.listSeq = index.setFiles(catalogue.files, docsPages(), { reload });
}

// Before ALARM_AFTER_CHECKS live checks in a row found the catalogue failing,
// the side bar says so only when a file to fix is known: a save under way
// (an editor that writes a file in place) has ended by the next check. A
// failure met opening the page or by Reload is said at once.
const ALARM_AFTER_CHECKS = 2;

// The side bar's line on a failing catalogue. Not said while the open
// document's last save cannot be read and no file is to be fixed: that save
// is what breaks the catalogue, and the notice above the document already
// says so.
function showAlarm() {
  const bad = store.get("bad");
  const openUnreadable = current.kind === "doc" && unreadableSave() === current.name && bad.length === 0;
  const due = bad.length > 0 || loading.failedChecks >= ALARM_AFTER_CHECKS;
  showMessage($("catalogue-error"), (due && !openUnreadable ? loading.alarm : "") || loading.indexFault);
}

async function useListing(failure, { live, reload }) {
  loading.failedChecks = live ? loading.failedChecks + 1 : ALARM_AFTER_CHECKS;
  const message = "The catalogue could not be loaded: " + describeFailure(failure);
  let names;
  try {
    names = failure instanceof OfflineError ? [] : await fetchListing();
  } catch (error) {
    if (error instanceof OfflineError && live) throw error;
    loading.alarm = `${message}; the data folder could not be listed either: ${describeFailure(error)}`;
    store.set({ ...(store.get("failure") !== message ? filesChange([]) : {}), source: "none", failure: message });
    return;
  }
  const same = store.get("source") === "listing" && store.get("failure") === message && JSON.stringify(names) === JSON.stringify(loading.listing);
  if (same && !reload) return;
  loading.listing = names;
  loading.catalogueText = null;
  loading.alarm = `${message}. The list is read from the data folder instead, ${names.length} .json files.`;
  // Listed at once, each by its name until the index has read its title;
  // those known to be broken stay out.
  const broken = new Set(store.get("bad").map((entry) => entry.fileName));
  const titles = store.get("titles");
  const files = names.filter((name) => !broken.has(name)).map((fileName) => ({ fileName, describe: titles.get(fileName) ?? null }));
  store.set({ source: "listing", failure: message, links: null, ...filesChange(files) });
  loading.listSeq = index.setFiles(names.map((fileName) => ({ fileName, describe: "" })), docsPages(), { check: true, reload });
}

// ---- routing ----

let current = { kind: "welcome" };
let loadSeq = 0; // a newer load makes the answers of older ones void

async function route({ live = false } = {}) {
  if (!live) {
    current = readRoute(location.hash);
    loadSeq++;
  }
  const seq = loadSeq;
  const isCurrent = () => seq === loadSeq;
  const shownDoc = current.kind === "doc" ? current.name : null;
  if (!live) {
    list.markSelected(shownDoc);
    $("map-link").href = shownDoc ? mapHref({ name: shownDoc }) : mapHref();
    if (current.kind === "map") $("map-link").setAttribute("aria-current", "page");
    else $("map-link").removeAttribute("aria-current");
    if (current.kind !== "map") map.close();
  }
  if (current.kind === "doc") await doc.open(current, isCurrent, { live });
  else if (current.kind === "docs") await docs.open(current, isCurrent, { live });
  else if (current.kind === "compare") await compare.open(current, isCurrent, { live });
  else if (current.kind === "map") {
    if (!live) map.open(current);
  } else if (!live) {
    showSection("welcome");
    setPageTitle("");
    showMessage($("welcome-notice"), current.badLink ? `The link “${current.badLink}” cannot be decoded, so it names no document or page.` : "");
  }
}

async function reload() {
  const button = $("reload");
  button.disabled = true;
  $("reload-status").textContent = "Reloading…";
  try {
    await refreshLibrary({ reload: true });
    await route();
    showAlarm();
    $("reload-status").textContent = "Updated " + new Date().toLocaleTimeString();
  } finally {
    button.disabled = false;
  }
}

function bindEvents() {
  list.bind();
  visits.bind();
  doc.bind();
  map.bind();
  $("reload").addEventListener("click", reload);
  // The skip link moves the focus, not the address, which names what is open.
  $("skip-link").addEventListener("click", (event) => {
    event.preventDefault();
    $("content").focus();
  });
  window.addEventListener("hashchange", () => route());
  // A link to the target already open loads it afresh, as the list always did.
  document.addEventListener("click", (event) => {
    const link = event.target.closest?.("a[href^='#']");
    if (link && link.getAttribute("href") === location.hash && !event.ctrlKey && !event.metaKey && !event.shiftKey) {
      event.preventDefault();
      route();
    }
  });
  for (const link of document.querySelectorAll("a[data-docs]")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      navigate(docsHref(link.dataset.docs), route);
    });
  }
  bindKeyboard({ search: $("search"), sidebar: document.querySelector(".sidebar"), list });
  bindChanges({ panel: $("changes"), summary: $("changes-summary"), list: $("changes-list"), clear: $("changes-clear"), status: $("changes-status"),
    notice: $("doc-unreadable"), hrefFor: docHref, lastShown: visits });
  bindPicking({ sidebar: document.querySelector(".sidebar"), button: $("compare-pick"), status: $("compare-status"),
    onPicked: (name, other) => navigate(compareHref(name, other), route) });
}

async function start() {
  initTheme($("theme"));
  bindEvents();
  await refreshLibrary();
  await route();
  showAlarm();
  // The side bar is told of the failing catalogue after the open document is
  // read again, whose notice may explain it; then the index checks a batch of
  // the other documents.
  startLive(async () => {
    await refreshLibrary({ live: true });
    await route({ live: true });
    showAlarm();
    index.revalidate(current.kind === "doc" ? [current.name] : []);
  });
  document.body.dataset.ready = "true";
}

start();
