// One definition document: its rendered view through the view template and
// its JSON tree, opened at a node when the address names one.
import { fetchText, describeFailure, OfflineError } from "./net.js";
import { renderTemplate, TemplateError } from "./template.js";
import { renderTree, setTreeOpen, openPointers, revealPointer, targetPointer, bindTree } from "./tree.js";
import { trimLists } from "./trim.js";
import { RENDERED_ITEMS, RENDERED_VALUES } from "./limits.js";
import { resolvePointer } from "./pointer.js";
import { readDocument } from "./json-read.js";
import { namedBySummary } from "./refs.js";
import { docHref, urls, repairTemplateLink, readRoute, withHashParam } from "./router.js";
import { copyText } from "./clipboard.js";
import { $, element, showMessage, showSection, setPageTitle } from "./view.js";
import { documentOpened, versionShown, versionUnchanged, versionUnreadable, documentFailed, showMarks } from "./changes-view.js";
import { referencesInPlace } from "./references-in-place.js";
import { setReferences, referencesOf, treeLinks, templateReferenceHref, markBroken, placesNaming, renderNamedBy, renderBroken, brokenSummary } from "./references-view.js";

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// store: what the views share (store.js): the catalogue's renderer and
// titles, and the references the index found, which it follows;
// documentChanged(name, text) hears a new version of the document shown.
export function documentView({ store, documentChanged }) {
  const titleOf = (name) => store.get("titles").get(name);
  const isKnown = (name) => store.get("titles").has(name);
  let shown = null; // { name, docText, templateKey, value }
  // The version last shown, kept when the same document is opened again (a
  // field link into it, Reload), so that what changed in between is listed.
  let lastShown = null; // { name, docText }
  // The tab the reader chose; a field link shows the tree for its own
  // document only, and the next document opens in this tab again.
  let chosenTab = "rendered";
  const inPlace = referencesInPlace({ known: isKnown, hrefFor: docHref });

  async function loadTemplate() {
    const renderer = store.get("renderer");
    if (!renderer) {
      throw new TemplateError(store.get("source") === "catalogue"
        ? "the catalogue names no Mustache view template"
        : "the view template is named by the catalogue, which could not be loaded");
    }
    try {
      return await fetchText(renderer.url);
    } catch (error) {
      if (error instanceof OfflineError) throw error;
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
    if (found) findRendered($("rendered"), resolvePointer(shown.value, pointer).value)?.classList.add("render-target");
    return found;
  }

  // The address names the tab shown when it is not the one the address
  // would show anyway (the tree for a field link, else the rendered view),
  // so that a reload shows the same; replaced in place, not a new entry.
  function keepTabInAddress(tab) {
    const route = readRoute(location.hash);
    if (route.kind !== "doc") return;
    const hash = withHashParam(location.hash, "tab", tab === (route.at !== undefined ? "tree" : "rendered") ? null : tab);
    if (hash !== location.hash) history.replaceState(history.state, "", hash);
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

  // Says which lists the rendered view cut, each with a link to its first
  // item not shown, in the tree.
  function showCut(cut) {
    const notice = $("render-cut");
    notice.hidden = cut.length === 0;
    if (cut.length === 0) return notice.replaceChildren();
    const parts = ["This document is large: the rendered view shows the first items of its longest lists, the JSON tree shows all of them:"];
    for (const { pointer, shown: items, length } of cut.slice(0, 3)) {
      const link = element("a", "", `${items} of ${length.toLocaleString("en")} items of ${pointer || "the document"}`);
      link.href = docHref(shown.name, pointer + "/" + items);
      parts.push(" ", link);
    }
    if (cut.length > 3) parts.push(` and ${cut.length - 3} more lists`);
    parts.push(".");
    notice.replaceChildren(...parts);
  }

  function renderView(template, value) {
    showMessage($("template-error"), "");
    let fragment = null;
    let failure = template.error;
    let cut = [];
    if (!failure) {
      try {
        const trimmed = trimLists(value, { perList: RENDERED_ITEMS, values: RENDERED_VALUES });
        cut = trimmed.cut;
        fragment = renderTemplate(template.text, trimmed.value);
      } catch (error) {
        failure = error;
      }
    }
    showCut(failure ? [] : cut);
    if (failure) {
      $("rendered").replaceChildren();
      const reason = failure instanceof TemplateError ? failure.message : describeFailure(failure);
      showMessage($("template-error"), `No rendered view: ${reason}. The JSON tree tab still shows the document.`);
      return;
    }
    for (const link of fragment.querySelectorAll("a[href^='#doc=']")) {
      const href = link.getAttribute("href");
      link.setAttribute("href", templateReferenceHref(href, shown.name, isKnown, docHref) ?? repairTemplateLink(href, isKnown));
    }
    $("rendered").replaceChildren(fragment);
  }

  // What belongs to a document that loaded: its raw file's link, who names
  // it and its broken references. None of it may outlive the document.
  function clearPanels() {
    $("doc-raw").hidden = true;
    $("doc-raw").removeAttribute("href");
    for (const id of ["named-by", "broken-refs"]) {
      $(id).hidden = true;
      $(id + "-summary").textContent = "";
      $(id + "-list").replaceChildren();
    }
  }

  function showFailure(name, reason) {
    shown = null;
    $("doc-body").hidden = true;
    clearPanels();
    documentFailed();
    setPageTitle(name);
    showMessage($("doc-error"), `The document ${name} could not be loaded: ${reason}`);
  }

  // isCurrent() says whether this load still counts; live keeps what is
  // shown when the server does not answer, and throws that to the caller.
  async function open(route, isCurrent, { live = false } = {}) {
    const { name, at, badPointer } = route;
    if (live) inPlace.follow(); // the references opened in place follow the disk too
    if (!live) {
      if (route.tab) chosenTab = route.tab;
      if (at === undefined) selectTab(chosenTab);
      showSection("document");
      $("doc-file").textContent = name;
      $("doc-title").textContent = titleOf(name) || name;
      setPageTitle(titleOf(name) || name);
      showMessage($("doc-error"), "");
      showMessage($("template-error"), "");
      showMessage($("pointer-notice"), "");
      $("doc-body").hidden = true;
      shown = null;
      clearPanels();
      documentOpened(name);
    }

    const documentText = fetchText(urls.data(name));
    const templateText = loadTemplate().then((text) => ({ text }), (error) => {
      if (error instanceof OfflineError) throw error;
      return { error };
    });
    documentText.catch(() => {});
    templateText.catch(() => {}); // settled below; keeps an early failure from going unhandled

    let docText;
    let template;
    try {
      docText = await documentText;
    } catch (error) {
      if (!isCurrent()) return;
      if (live && error instanceof OfflineError) throw error;
      showFailure(name, describeFailure(error));
      return;
    }
    try {
      template = await templateText;
    } catch (error) {
      if (live) throw error;
      template = { error };
    }
    if (!isCurrent()) return;
    const templateKey = template.text ?? "error: " + template.error.message;
    const previous = shown;
    if (live && previous && previous.docText === docText && previous.templateKey === templateKey) {
      versionUnchanged();
      return;
    }

    const { value, reason } = readDocument(docText);
    // A save that cannot be read leaves the last good version on screen.
    if (reason && live && previous?.name === name) {
      versionUnreadable(name, docText, reason);
      return;
    }
    if (reason) {
      showFailure(name, reason);
      return;
    }
    showMessage($("doc-error"), "");

    // A live update keeps the open nodes, the marked node and the scroll position.
    const keep = live && previous?.name === name;
    const oldTree = $("tree").firstElementChild;
    const openSet = keep && oldTree ? openPointers(oldTree) : null;
    const target = keep && oldTree ? targetPointer(oldTree) : undefined;
    const scrollTop = $("content").scrollTop;

    const diffed = versionShown(name, lastShown?.name === name ? lastShown.docText : docText, docText);
    shown = { name, docText, templateKey, value };
    lastShown = { name, docText };
    const thisVersion = shown;
    const title = typeof value?.title === "string" && value.title ? value.title : titleOf(name) || name;
    $("doc-title").textContent = title;
    setPageTitle(title);
    $("doc-raw").href = urls.data(name);
    $("doc-raw").hidden = false;
    if (previous && previous.name === name && previous.docText !== docText) documentChanged(name, docText);
    // The reading, the tree and the rendered view each in a task of its
    // own: together, for a document of 10 MiB, they pass 200 ms.
    const stillShown = () => isCurrent() && shown === thisVersion;
    await nextTask();
    if (!stillShown()) return;
    const tree = renderTree(value, openSet, treeLinks(name, isKnown, docHref));
    inPlace.attach(tree, { name, value });
    $("tree").replaceChildren(tree);
    $("doc-body").hidden = false;
    await nextTask();
    if (!stillShown()) return;
    renderView(template, value);
    // The diff answers from its worker; the marks of the newest save go on
    // this version only, and the Changes panel that may have grown above
    // leaves the scroll position as it was kept.
    diffed.then(() => {
      if (shown !== thisVersion) return;
      showMarks($("tree").firstElementChild, $("rendered"), value, findRendered);
      if (keep) $("content").scrollTop = scrollTop;
    });
    showReferences();

    if (keep) {
      if (target !== undefined) markTarget(target, { scroll: false });
      $("content").scrollTop = scrollTop;
    } else if (at !== undefined && badPointer === undefined && resolvePointer(value, at).found) {
      const tab = route.tab ?? "tree";
      selectTab(tab);
      keepTabInAddress(tab);
      markTarget(at, { scroll: tab === "tree" });
    } else {
      selectTab(chosenTab);
      keepTabInAddress(chosenTab);
      if (badPointer !== undefined) {
        showMessage($("pointer-notice"), `The pointer “${badPointer}” in the address cannot be decoded; the whole document ${name} is shown.`);
      } else if (at !== undefined) {
        showMessage($("pointer-notice"), `${name} has no node at the pointer “${at}”; the whole document is shown.`);
      }
    }
  }

  // Above the document, each in one line until opened: who names it, and
  // its references that lead nowhere, as the index last read them.
  function showReferences() {
    if (!shown) return;
    const { name } = shown;
    const places = placesNaming(name);
    const titleOrName = (other) => titleOf(other) || other;
    $("named-by").hidden = places.length === 0;
    $("named-by-summary").textContent = namedBySummary(places, titleOrName);
    $("named-by-list").replaceChildren(renderNamedBy(places, titleOrName, docHref));
    const references = referencesOf(name);
    const broken = references.filter((reference) => reference.broken);
    $("broken-refs").hidden = broken.length === 0;
    $("broken-refs-summary").textContent = brokenSummary(broken);
    $("broken-refs-list").replaceChildren(renderBroken(broken, name, docHref));
    markBroken($("tree").firstElementChild, references);
  }

  async function copyNode(action, pointer, current = shown, status = $("copy-status")) {
    if (!current) return;
    const texts = {
      link: () => new URL(docHref(current.name, pointer), location.href).href,
      pointer: () => pointer,
      value: () => JSON.stringify(current.nodeAt ? current.nodeAt(pointer) : resolvePointer(current.value, pointer).value, null, 2),
    };
    const what = { link: "the link", pointer: "the pointer", value: "the value" }[action];
    const place = pointer || "the whole document";
    const copied = await copyText(texts[action]());
    status.textContent = copied ? `Copied ${what} of ${place}.` : `Could not copy ${what}: the browser refused.`;
  }

  function bind() {
    const choose = (tab) => {
      chosenTab = tab;
      selectTab(tab);
      keepTabInAddress(tab);
    };
    for (const tab of ["rendered", "tree"]) $("tab-" + tab).addEventListener("click", () => choose(tab));
    document.querySelector(".tabs").addEventListener("keydown", (event) => {
      const order = ["rendered", "tree"];
      const now = order.find((tab) => $("tab-" + tab).getAttribute("aria-selected") === "true");
      const other = order[(order.indexOf(now) + 1) % 2];
      const next = { ArrowLeft: other, ArrowRight: other, Home: order[0], End: order[1] }[event.key];
      if (!next) return;
      event.preventDefault();
      choose(next);
      $("tab-" + next).focus();
    });
    $("expand-all").addEventListener("click", () => setTreeOpen($("tree"), true));
    $("collapse-all").addEventListener("click", () => setTreeOpen($("tree"), false));
    bindTree($("tree"), (action, pointer, button) => {
      if (action === "open-ref") return inPlace.toggle(button);
      // A row of a branch opened in place is a node of the document it comes from.
      const from = inPlace.sourceOf(button, pointer);
      return from ? copyNode(action, from.pointer, from) : copyNode(action, pointer);
    });
    inPlace.bindHints($("tree"), "a.tree-ref");
    inPlace.bindHints($("rendered"), "a[href^='#doc=']");
  }

  store.subscribe("references", ({ references }) => {
    setReferences(references);
    showReferences();
  });

  return { open, bind, copyNode, shownName: () => shown?.name ?? null };
}
