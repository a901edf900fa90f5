// The viewer: the catalogue list on the left, the open document (rendered
// view and JSON tree) or a documentation page on the right. Every URL below
// is relative, so the page also works under a sub-path behind a proxy.
import { fetchText, describeFailure } from "./net.js";
import { findMustacheRenderer, renderTemplate, TemplateError } from "./template.js";
import { renderTree, setTreeOpen } from "./tree.js";
import { renderMarkdown } from "./markdown.js";

const $ = (id) => document.getElementById(id);

const state = {
  catalogue: null,
  renderer: null, // kept from the last good catalogue, so a later failure still renders
  route: null, // { kind: "doc" | "docs", name }
  loadSeq: 0,  // a newer load makes the answers of older ones void
};

// ---- small view helpers ----

function showError(element, message) {
  element.textContent = message;
  element.hidden = !message;
}

function showSection(id) {
  for (const section of ["welcome", "document", "docs"]) $(section).hidden = section !== id;
}

// ---- location.hash: #doc=NAME or #docs=PATH ----

function readHash() {
  for (const part of location.hash.replace(/^#/, "").split("&")) {
    const at = part.indexOf("=");
    if (at < 0) continue;
    const key = part.slice(0, at);
    if (key !== "doc" && key !== "docs") continue;
    try {
      const name = decodeURIComponent(part.slice(at + 1));
      if (name) return { kind: key, name };
    } catch {
      // A malformed escape is treated as no selection.
    }
  }
  return null;
}

function hashFor(kind, name) {
  return "#" + kind + "=" + encodeURIComponent(name);
}

function navigate(kind, name) {
  const hash = hashFor(kind, name);
  if (location.hash === hash) route(); // same target again: load it afresh
  else location.hash = hash;           // hashchange does the rest
}

// ---- catalogue ----

function catalogueEntry(name) {
  return state.catalogue?.files.find((file) => file.fileName === name) ?? null;
}

function validCatalogue(value) {
  return value !== null && typeof value === "object" && Array.isArray(value.files) &&
    value.files.every((file) => typeof file?.fileName === "string" && typeof file.describe === "string");
}

async function loadCatalogue() {
  try {
    const value = JSON.parse(await fetchText("api/view"));
    if (!validCatalogue(value)) throw new Error("the answer does not list any files");
    state.catalogue = value;
    state.renderer = findMustacheRenderer(value);
    showError($("catalogue-error"), "");
  } catch (error) {
    state.catalogue = null;
    showError($("catalogue-error"), "The catalogue could not be loaded: " + describeFailure(error));
  }
  renderList();
}

function listItem(file) {
  const item = document.createElement("li");
  const link = document.createElement("a");
  link.className = "doc-link";
  link.href = hashFor("doc", file.fileName);
  link.dataset.file = file.fileName;
  const title = document.createElement("span");
  title.className = "doc-link-title";
  title.textContent = file.describe || "(untitled)";
  const name = document.createElement("span");
  name.className = "doc-link-file";
  name.textContent = file.fileName;
  link.append(title, name);
  link.addEventListener("click", (event) => {
    event.preventDefault();
    navigate("doc", file.fileName);
  });
  item.append(link);
  return item;
}

function renderList() {
  const files = state.catalogue?.files ?? [];
  $("doc-list").replaceChildren(...files.map(listItem));
  applyFilter();
  markSelected();
}

function applyFilter() {
  const query = $("filter").value.trim().toLowerCase();
  const items = [...$("doc-list").children];
  let shown = 0;
  for (const item of items) {
    const link = item.firstElementChild;
    const title = link.querySelector(".doc-link-title").textContent;
    const match = !query || title.toLowerCase().includes(query) || link.dataset.file.toLowerCase().includes(query);
    item.hidden = !match;
    if (match) shown += 1;
  }
  const status = $("catalogue-status");
  if (!state.catalogue) status.textContent = "";
  else if (items.length === 0) status.textContent = "No definition documents in data/.";
  else if (shown === 0) status.textContent = `No document matches “${$("filter").value.trim()}”.`;
  else if (query) status.textContent = `${shown} of ${items.length} documents`;
  else status.textContent = items.length === 1 ? "1 document" : `${items.length} documents`;
}

function markSelected() {
  const selected = state.route?.kind === "doc" ? state.route.name : null;
  for (const link of $("doc-list").querySelectorAll(".doc-link")) {
    if (link.dataset.file === selected) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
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
    throw new TemplateError("the view template could not be loaded: " + describeFailure(error));
  }
}

async function openDocument(name, seq) {
  showSection("document");
  $("doc-file").textContent = name;
  $("doc-title").textContent = catalogueEntry(name)?.describe || name;
  showError($("doc-error"), "");
  showError($("template-error"), "");
  $("doc-body").hidden = true;

  const documentText = fetchText("data/" + encodeURIComponent(name));
  const templateText = loadTemplate();
  templateText.catch(() => {}); // settled below; keeps an early failure from going unhandled

  let value;
  try {
    value = JSON.parse(await documentText);
  } catch (error) {
    if (seq !== state.loadSeq) return;
    showError($("doc-error"), `The document ${name} could not be loaded: ` + describeFailure(error));
    return;
  }
  if (seq !== state.loadSeq) return;
  if (typeof value?.title === "string" && value.title) $("doc-title").textContent = value.title;
  $("tree").replaceChildren(renderTree(value));
  $("rendered").replaceChildren();
  $("doc-body").hidden = false;

  try {
    const fragment = renderTemplate(await templateText, value);
    if (seq !== state.loadSeq) return;
    $("rendered").replaceChildren(fragment);
  } catch (error) {
    if (seq !== state.loadSeq) return;
    const reason = error instanceof TemplateError ? error.message : describeFailure(error);
    showError($("template-error"), `No rendered view: ${reason}. The JSON tree tab still shows the document.`);
  }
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
    if (path.endsWith(".md")) anchor.href = hashFor("docs", path);
    else anchor.href = docsUrl(path) + target.search + target.hash;
  };
}

function docsUrl(path) {
  return "docs/" + path.split("/").map(encodeURIComponent).join("/");
}

async function openDocs(path, seq) {
  showSection("docs");
  $("docs-file").textContent = path;
  showError($("docs-error"), "");
  $("docs-page").replaceChildren();
  if (path.split("/").includes("..") || path.startsWith("/")) {
    showError($("docs-error"), `The page ${path} is outside the documentation.`);
    return;
  }
  try {
    const source = await fetchText(docsUrl(path));
    if (seq !== state.loadSeq) return;
    $("docs-page").replaceChildren(renderMarkdown(source, docsLink(path)));
  } catch (error) {
    if (seq !== state.loadSeq) return;
    showError($("docs-error"), `The page ${path} could not be loaded: ` + describeFailure(error));
  }
}

// ---- routing and reload ----

async function route() {
  state.route = readHash();
  const seq = ++state.loadSeq;
  markSelected();
  if (!state.route) showSection("welcome");
  else if (state.route.kind === "doc") await openDocument(state.route.name, seq);
  else await openDocs(state.route.name, seq);
}

async function reload() {
  const button = $("reload");
  button.disabled = true;
  $("reload-status").textContent = "Reloading…";
  try {
    await loadCatalogue();
    await route();
    $("reload-status").textContent = "Updated " + new Date().toLocaleTimeString();
  } finally {
    button.disabled = false;
  }
}

function bindEvents() {
  $("filter").addEventListener("input", applyFilter);
  $("reload").addEventListener("click", reload);
  window.addEventListener("hashchange", route);
  for (const tab of ["rendered", "tree"]) $("tab-" + tab).addEventListener("click", () => selectTab(tab));
  document.querySelector(".tabs").addEventListener("keydown", (event) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    const next = $("tab-rendered").getAttribute("aria-selected") === "true" ? "tree" : "rendered";
    selectTab(next);
    $("tab-" + next).focus();
  });
  $("expand-all").addEventListener("click", () => setTreeOpen($("tree"), true));
  $("collapse-all").addEventListener("click", () => setTreeOpen($("tree"), false));
  for (const link of document.querySelectorAll("a[data-docs]")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      navigate("docs", link.dataset.docs);
    });
  }
}

async function start() {
  bindEvents();
  await loadCatalogue();
  await route();
  document.body.dataset.ready = "true";
}

start();
