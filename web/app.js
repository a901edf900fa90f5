// The viewer: the catalogue list and the search on the left, the open
// document (rendered view and JSON tree), a documentation page or the map on
// the right. Every URL below is relative, so the page also works under a
// sub-path behind a proxy.
import { fetchText, describeFailure } from "./net.js";
import { findMustacheRenderer, renderTemplate, TemplateError } from "./template.js";
import { renderTree, setTreeOpen, openPointers, revealPointer, bindTree } from "./tree.js";
import { renderMarkdown } from "./markdown.js";
import { resolvePointer, encodeForHash } from "./pointer.js";
import { loadCorpus } from "./corpus.js";
import { buildIndex, search, highlight, excerpt } from "./search.js";
import { findLinks, renderMap } from "./map.js";
import { copyText } from "./clipboard.js";
import { initTheme } from "./theme.js";
import { bindKeyboard } from "./keys.js";

const $ = (id) => document.getElementById(id);

const POLL_MS = 1000; // well inside the two seconds in which an edit must show

const state = {
  catalogue: null,
  catalogueText: null, // the answer the list was made from; another one means a change
  renderer: null,      // kept from the last good catalogue, so a later failure still renders
  route: null,         // { kind: "doc", name, at } | { kind: "docs", name, heading } | { kind: "map" }
  loadSeq: 0,          // a newer load makes the answers of older ones void
  shown: null,         // { name, docText, templateKey, value } of the open document
  shownDocs: null,     // { path, text } of the open documentation page
  index: null,         // the search index, null until the first one is built
  indexFailed: [],     // files that could not be read for the index
  links: null,         // references between documents, for the map
  indexSeq: 0,         // as loadSeq, for index builds
  polling: false,
};

// ---- small view helpers ----

// The same message again is left alone, so that a live check does not make
// a screen reader announce it once a second.
function showError(element, message) {
  if (element.textContent !== message) element.textContent = message;
  element.hidden = !message;
}

function showSection(id) {
  for (const section of ["welcome", "document", "docs", "map"]) $(section).hidden = section !== id;
}

function setLive(text) {
  $("live").textContent = text;
  $("live").dataset.state = text === "Live" ? "live" : "off";
}

// ---- location.hash: #doc=NAME[&at=POINTER], #docs=PATH or #map ----

function readHash() {
  const params = {};
  for (const part of location.hash.replace(/^#/, "").split("&")) {
    const at = part.indexOf("=");
    const key = at < 0 ? part : part.slice(0, at);
    try {
      params[key] = at < 0 ? "" : decodeURIComponent(part.slice(at + 1));
    } catch {
      // A malformed escape is treated as absent.
    }
  }
  if (params.doc) return { kind: "doc", name: params.doc, at: params.at };
  if (params.docs) return { kind: "docs", name: params.docs, heading: params.heading };
  if ("map" in params) return { kind: "map" };
  return null;
}

function docHref(name, at) {
  return "#doc=" + encodeForHash(name) + (at ? "&at=" + encodeForHash(at) : "");
}

function docsHref(path, heading) {
  return "#docs=" + encodeForHash(path) + (heading ? "&heading=" + encodeForHash(heading) : "");
}

function navigate(hash) {
  if (location.hash === hash) route(); // same target again: load it afresh
  else location.hash = hash;           // hashchange does the rest
}

const urls = {
  data: (name) => "data/" + encodeURIComponent(name),
  docs: (path) => "docs/" + path.split("/").map(encodeURIComponent).join("/"),
};

// ---- catalogue ----

function catalogueEntry(name) {
  return state.catalogue?.files.find((file) => file.fileName === name) ?? null;
}

function validCatalogue(value) {
  return value !== null && typeof value === "object" && Array.isArray(value.files) &&
    value.files.every((file) => typeof file?.fileName === "string" && typeof file.describe === "string");
}

// Gives whether the catalogue changed. While live, a lost connection keeps
// what is shown and is thrown to the caller.
async function loadCatalogue({ live = false } = {}) {
  let text;
  try {
    text = await fetchText("api/view");
    if (text === state.catalogueText) return false;
    const value = JSON.parse(text);
    if (!validCatalogue(value)) throw new Error("the answer does not list any files");
    state.catalogue = value;
    state.catalogueText = text;
    state.renderer = findMustacheRenderer(value);
    showError($("catalogue-error"), "");
  } catch (error) {
    if (live && error instanceof TypeError) throw error;
    const message = "The catalogue could not be loaded: " + describeFailure(error);
    // The same failure again changes nothing.
    if (state.catalogue === null && state.catalogueText === null && $("catalogue-error").textContent === message) return false;
    state.catalogue = null;
    state.catalogueText = null;
    showError($("catalogue-error"), message);
  }
  renderList();
  rebuildIndex();
  return true;
}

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

function renderList() {
  const files = state.catalogue?.files ?? [];
  $("doc-list").replaceChildren(...files.map(listItem));
  applySearch();
  markSelected();
}

function markSelected() {
  const selected = state.route?.kind === "doc" ? state.route.name : null;
  for (const link of $("doc-list").querySelectorAll(".doc-link")) {
    if (link.dataset.file === selected) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
}

// ---- search ----

function docsPages() {
  return [...new Set([...document.querySelectorAll(".docs-nav a[data-docs]")].map((link) => link.dataset.docs))];
}

async function rebuildIndex() {
  const seq = ++state.indexSeq;
  const files = state.catalogue?.files ?? [];
  const corpus = await loadCorpus(files, docsPages(), urls);
  if (seq !== state.indexSeq) return;
  state.index = buildIndex(corpus.documents, corpus.pages);
  state.links = findLinks(corpus.documents);
  state.indexFailed = corpus.failed;
  applySearch();
  document.body.dataset.indexed = String(seq);
}

function resultItem(result) {
  const item = document.createElement("li");
  const link = document.createElement("a");
  link.className = "result";
  const terms = result.terms;
  if (result.kind === "page") {
    link.href = docsHref(result.page, result.key);
    link.dataset.page = result.page;
  } else {
    link.href = docHref(result.doc, result.at);
    link.dataset.file = result.doc;
    link.dataset.at = result.at;
  }
  const title = document.createElement("span");
  title.className = "result-title";
  const docTitle = result.kind === "page" ? result.title : catalogueEntry(result.doc)?.describe || result.doc;
  title.append(highlight(docTitle, terms));
  const where = document.createElement("span");
  where.className = "result-where";
  where.append(highlight(result.kind === "page" ? "docs/" + result.page : result.doc + (result.at ? " " + result.at : ""), terms));
  link.append(title, where);
  const detail = [result.key, result.text].filter(Boolean).join(": ");
  if (result.kind !== "doc" && detail) {
    const text = document.createElement("span");
    text.className = "result-text";
    text.append(highlight(excerpt(detail, terms), terms));
    link.append(text);
  }
  item.append(link);
  return item;
}

// Documents that the query finds: those with a result, and those whose
// title or file name holds it as typed.
function matchingFiles(query, results) {
  const files = state.catalogue?.files ?? [];
  if (!query) return files;
  const lower = query.toLowerCase();
  const found = new Set(results.filter((result) => result.kind !== "page").map((result) => result.doc));
  return files.filter((file) => found.has(file.fileName) ||
    file.describe.toLowerCase().includes(lower) || file.fileName.toLowerCase().includes(lower));
}

function applySearch() {
  const query = $("search").value.trim();
  const results = search(state.index, query);
  const files = matchingFiles(query, results);
  const names = new Set(files.map((file) => file.fileName));
  const items = [...$("doc-list").children];
  for (const item of items) item.hidden = !names.has(item.firstElementChild.dataset.file);
  $("search-results").replaceChildren(...results.map(resultItem));
  $("results-section").hidden = !query || results.length === 0;

  const status = $("catalogue-status");
  if (!state.catalogue) status.textContent = "";
  else if (items.length === 0) status.textContent = "No definition documents in data/.";
  else if (!query) status.textContent = items.length === 1 ? "1 document" : `${items.length} documents`;
  else if (!state.index) status.textContent = `Indexing… ${files.length} of ${items.length} documents match by title`;
  else if (results.length === 0 && files.length === 0) status.textContent = `Nothing matches “${query}”.`;
  else {
    const count = results.length === 50 ? "50+ results" : results.length === 1 ? "1 result" : `${results.length} results`;
    status.textContent = `${count}; ${files.length} of ${items.length} documents`;
  }
  if (query && state.indexFailed?.length) status.textContent += `; not searched, as they could not be read: ${state.indexFailed.join(", ")}`;
  if (state.route?.kind === "map") drawMap();
}

// ---- one definition document ----

async function loadTemplate() {
  const renderer = state.renderer;
  if (!renderer) {
    throw new TemplateError(state.catalogue
      ? "the catalogue names no Mustache view template"
      : "the view template is named by the catalogue, which could not be loaded");
  }
  try {
    return await fetchText(renderer.url);
  } catch (error) {
    if (error instanceof TypeError) throw error;
    throw new TemplateError("the view template could not be loaded: " + describeFailure(error));
  }
}

// The element of the rendered view that shows the node, found by its text.
function findRendered(container, node) {
  let text = null;
  if (typeof node === "string" || typeof node === "number") text = String(node);
  else if (node && typeof node === "object" && !Array.isArray(node)) {
    text = ["name", "title", "status"].map((key) => node[key]).find((v) => typeof v === "string" || typeof v === "number");
    if (text !== undefined) text = String(text);
  }
  if (!text) return null;
  let best = null;
  for (const element of container.querySelectorAll("*")) {
    if (element.textContent.trim() === text) best = element; // deeper elements come later
    else if (best && !best.contains(element)) break;
  }
  if (best && node && typeof node === "object") return best.closest("tr, li") ?? best;
  return best;
}

function markTarget(pointer, { scroll }) {
  const tree = $("tree").firstElementChild;
  for (const old of $("rendered").querySelectorAll(".render-target")) old.classList.remove("render-target");
  const found = tree ? revealPointer(tree, pointer, { scroll }) : false;
  if (found) findRendered($("rendered"), resolvePointer(state.shown.value, pointer).value)?.classList.add("render-target");
  return found;
}

async function openDocument(name, seq, { live = false, at } = {}) {
  if (!live) {
    showSection("document");
    $("doc-file").textContent = name;
    $("doc-raw").href = urls.data(name);
    $("doc-title").textContent = catalogueEntry(name)?.describe || name;
    showError($("doc-error"), "");
    showError($("template-error"), "");
    showError($("pointer-notice"), "");
    $("doc-body").hidden = true;
    state.shown = null;
  }

  const documentText = fetchText(urls.data(name));
  const templateText = loadTemplate().then((text) => ({ text }), (error) => {
    if (error instanceof TypeError) throw error;
    return { error };
  });
  documentText.catch(() => {});
  templateText.catch(() => {}); // settled below; keeps an early failure from going unhandled

  let docText;
  let template;
  try {
    docText = await documentText;
  } catch (error) {
    if (seq !== state.loadSeq) return;
    if (live && error instanceof TypeError) throw error;
    state.shown = null;
    $("doc-body").hidden = true;
    showError($("doc-error"), `The document ${name} could not be loaded: ` + describeFailure(error));
    return;
  }
  try {
    template = await templateText;
  } catch (error) {
    if (live) throw error;
    template = { error };
  }
  if (seq !== state.loadSeq) return;
  const templateKey = template.text ?? "error: " + template.error.message;
  const previous = state.shown;
  if (live && previous && previous.docText === docText && previous.templateKey === templateKey) return;

  let value;
  try {
    value = JSON.parse(docText);
  } catch (error) {
    state.shown = null;
    $("doc-body").hidden = true;
    showError($("doc-error"), `The document ${name} could not be loaded: ` + describeFailure(error));
    return;
  }
  showError($("doc-error"), "");

  // A live update keeps the open nodes, the marked node and the scroll position.
  const keep = live && previous?.name === name;
  const oldTree = $("tree").firstElementChild;
  const openSet = keep && oldTree ? openPointers(oldTree) : null;
  const target = keep ? oldTree?.querySelector(".tree-row.target")?.dataset.pointer : undefined;
  const scrollTop = $("content").scrollTop;

  state.shown = { name, docText, templateKey, value };
  if (typeof value?.title === "string" && value.title) $("doc-title").textContent = value.title;
  else $("doc-title").textContent = catalogueEntry(name)?.describe || name;
  $("tree").replaceChildren(renderTree(value, openSet));
  $("doc-body").hidden = false;
  showError($("template-error"), "");
  if (template.error) {
    $("rendered").replaceChildren();
    const reason = template.error instanceof TemplateError ? template.error.message : describeFailure(template.error);
    showError($("template-error"), `No rendered view: ${reason}. The JSON tree tab still shows the document.`);
  } else {
    try {
      $("rendered").replaceChildren(renderTemplate(template.text, value));
    } catch (error) {
      $("rendered").replaceChildren();
      const reason = error instanceof TemplateError ? error.message : describeFailure(error);
      showError($("template-error"), `No rendered view: ${reason}. The JSON tree tab still shows the document.`);
    }
  }

  if (keep) {
    if (target !== undefined) markTarget(target, { scroll: false });
    $("content").scrollTop = scrollTop;
  } else if (at !== undefined) {
    if (resolvePointer(value, at).found) {
      selectTab("tree");
      markTarget(at, { scroll: true });
    } else {
      showError($("pointer-notice"), `${name} has no node at the pointer “${at}”; the whole document is shown.`);
    }
  }
  if (live && previous) rebuildIndex();
}

function selectTab(which) {
  for (const tab of ["rendered", "tree"]) {
    const active = tab === which;
    const button = $("tab-" + tab);
    button.setAttribute("aria-selected", String(active));
    button.tabIndex = active ? 0 : -1;
    $("panel-" + tab).hidden = !active;
  }
}

async function copyNode(action, pointer) {
  const shown = state.shown;
  if (!shown) return;
  const texts = {
    link: () => new URL(docHref(shown.name, pointer), location.href).href,
    pointer: () => pointer,
    value: () => JSON.stringify(resolvePointer(shown.value, pointer).value, null, 2),
  };
  const what = { link: "the link", pointer: "the pointer", value: "the value" }[action];
  const place = pointer || "the whole document";
  const copied = await copyText(texts[action]());
  $("copy-status").textContent = copied ? `Copied ${what} of ${place}.` : `Could not copy ${what}: the browser refused.`;
}

// ---- documentation pages ----

// Relative links between documentation pages stay inside the viewer; links
// to other files under docs/ open the file itself.
function docsLink(currentPath) {
  const base = new URL(currentPath, "http://docs.invalid/");
  return (anchor, href) => {
    if (/^https?:\/\//i.test(href)) {
      anchor.target = "_blank";
      anchor.rel = "noopener noreferrer";
      return;
    }
    const target = new URL(href, base);
    const path = decodeURIComponent(target.pathname.slice(1));
    if (target.host !== base.host || !path) return;
    if (path.endsWith(".md")) anchor.href = docsHref(path);
    else anchor.href = urls.docs(path) + target.search + target.hash;
  };
}

// The heading of a page's section, found by its text.
function showHeading(heading) {
  const plain = (text) => text.replace(/[`*_]/g, "").trim();
  const found = [...$("docs-page").querySelectorAll("h1, h2, h3, h4, h5, h6")].find((h) => plain(h.textContent) === heading);
  if (!found) return;
  found.classList.add("render-target");
  found.scrollIntoView({ block: "start" });
}

async function openDocs(path, seq, { live = false, heading } = {}) {
  if (!live) {
    showSection("docs");
    $("docs-file").textContent = path;
    showError($("docs-error"), "");
    $("docs-page").replaceChildren();
    state.shownDocs = null;
  }
  if (path.split("/").includes("..") || path.startsWith("/")) {
    showError($("docs-error"), `The page ${path} is outside the documentation.`);
    return;
  }
  try {
    const source = await fetchText(urls.docs(path));
    if (seq !== state.loadSeq) return;
    if (live && state.shownDocs?.text === source) return;
    const scrollTop = $("content").scrollTop;
    state.shownDocs = { path, text: source };
    showError($("docs-error"), "");
    $("docs-page").replaceChildren(renderMarkdown(source, docsLink(path)));
    if (live) $("content").scrollTop = scrollTop;
    else if (heading) showHeading(heading);
  } catch (error) {
    if (seq !== state.loadSeq) return;
    if (live && error instanceof TypeError) throw error;
    state.shownDocs = null;
    $("docs-page").replaceChildren();
    showError($("docs-error"), `The page ${path} could not be loaded: ` + describeFailure(error));
  }
}

// ---- the map ----

function drawMap() {
  const query = $("search").value.trim();
  const files = matchingFiles(query, search(state.index, query));
  const links = state.links ?? [];
  const svg = renderMap(files, links, (name) => docHref(name));
  $("map-canvas").replaceChildren(svg);
  const arrows = svg.querySelectorAll(".map-edge").length;
  const all = state.catalogue?.files.length ?? 0;
  $("map-status").textContent = !state.links ? "Reading the documents…" :
    `${files.length} of ${all} documents${query ? ` (those that “${query}” finds)` : ""}, ${arrows} ${arrows === 1 ? "reference" : "references"}. ` +
    "An arrow points from a document to each one that it names.";
}

// ---- routing, reload and live updates ----

async function route() {
  state.route = readHash();
  const seq = ++state.loadSeq;
  markSelected();
  if (state.route?.kind === "map") $("map-link").setAttribute("aria-current", "page");
  else $("map-link").removeAttribute("aria-current");
  if (!state.route) showSection("welcome");
  else if (state.route.kind === "doc") await openDocument(state.route.name, seq, { at: state.route.at });
  else if (state.route.kind === "docs") await openDocs(state.route.name, seq, { heading: state.route.heading });
  else {
    showSection("map");
    drawMap();
  }
}

async function reload() {
  const button = $("reload");
  button.disabled = true;
  $("reload-status").textContent = "Reloading…";
  try {
    state.catalogueText = null; // rebuild the list and the index even if nothing changed
    await loadCatalogue();
    await route();
    $("reload-status").textContent = "Updated " + new Date().toLocaleTimeString();
  } finally {
    button.disabled = false;
  }
}

// While the tab is visible: the catalogue and the open page, once a second.
async function poll() {
  if (state.polling || document.visibilityState !== "visible") return;
  state.polling = true;
  try {
    await loadCatalogue({ live: true });
    const current = state.route;
    if (current?.kind === "doc") await openDocument(current.name, state.loadSeq, { live: true });
    else if (current?.kind === "docs") await openDocs(current.name, state.loadSeq, { live: true });
    setLive("Live");
  } catch (error) {
    setLive("Offline");
    $("live").title = "The server did not answer: " + describeFailure(error);
  } finally {
    state.polling = false;
  }
}

function startLive() {
  setInterval(poll, POLL_MS);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") poll();
    else setLive("Paused");
  });
}

function bindEvents() {
  $("search").addEventListener("input", applySearch);
  $("reload").addEventListener("click", reload);
  window.addEventListener("hashchange", route);
  // A link to the target already open loads it afresh, as the list always did.
  document.addEventListener("click", (event) => {
    const link = event.target.closest?.("a[href^='#']");
    if (link && link.getAttribute("href") === location.hash && !event.ctrlKey && !event.metaKey && !event.shiftKey) {
      event.preventDefault();
      route();
    }
  });
  for (const tab of ["rendered", "tree"]) $("tab-" + tab).addEventListener("click", () => selectTab(tab));
  document.querySelector(".tabs").addEventListener("keydown", (event) => {
    const order = ["rendered", "tree"];
    const now = order.find((tab) => $("tab-" + tab).getAttribute("aria-selected") === "true");
    const next = { ArrowLeft: order[(order.indexOf(now) + 1) % 2], ArrowRight: order[(order.indexOf(now) + 1) % 2], Home: order[0], End: order[1] }[event.key];
    if (!next) return;
    event.preventDefault();
    selectTab(next);
    $("tab-" + next).focus();
  });
  $("expand-all").addEventListener("click", () => setTreeOpen($("tree"), true));
  $("collapse-all").addEventListener("click", () => setTreeOpen($("tree"), false));
  bindTree($("tree"), copyNode);
  for (const link of document.querySelectorAll("a[data-docs]")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      navigate(docsHref(link.dataset.docs));
    });
  }
  bindKeyboard({ search: $("search"), sidebar: document.querySelector(".sidebar") });
}

async function start() {
  initTheme($("theme"));
  bindEvents();
  await loadCatalogue();
  await route();
  setLive(document.visibilityState === "visible" ? "Live" : "Paused");
  startLive();
  document.body.dataset.ready = "true";
}

start();
