// References opened where they stand: in the JSON tree, a text that refers
// to a document or a node has "Open here", which shows the node it leads to
// as a branch under it, from the same document or another, marked with
// where it comes from. Nothing is read before a reference is opened, and
// then only the documents on its way (ref-resolve.js); the other documents
// are read and parsed in a worker (reference-worker.js), which sends the
// node alone. A reference back into a branch open above says so instead of
// opening again, and a chain stops after REFERENCE_STEPS. Opened branches
// follow the disk like the document: each live check reads their documents
// again (a 304 when unchanged) and draws anew those that changed. A link to
// a reference, in the tree or the rendered view, offers the title and
// description of its node as its title, read when first pointed at or
// focused.
import { renderTree, decorateRows, openPointers } from "./tree.js";
import { resolvePointer } from "./pointer.js";
import { parseReference } from "./refs.js";
import { readRoute } from "./router.js";
import { treeLinks } from "./references-view.js";
import { resolveInPlace, describeTarget } from "./ref-resolve.js";
import { REFERENCE_STEPS } from "./limits.js";
import { element } from "./view.js";
import { workerOnDemand } from "./worker-call.js";

// Made on the first ask; one that fails fails what it was asked, and the
// next ask makes another.
const worker = workerOnDemand(() => new Worker("reference-worker.js", { type: "module" }), { name: "the reference reader" });

function askWorker(name, pointer) {
  return worker.call({ name, pointer }).catch((error) => ({ failure: error.message }));
}

const where = ({ name, pointer }) => name + (pointer ? "#" + pointer : "");

// known(name): a document of the catalogue; hrefFor(name, pointer) links a node.
export function referencesInPlace({ known, hrefFor }) {
  // The document shown: its name, value and a version that changes with it.
  let shown = { name: null, value: undefined, version: 0, openings: new Map() };
  const contexts = new WeakMap(); // tree root -> { name, base, levels, steps, value, openings }
  const displayed = new Set();    // the openings drawn, to follow the disk

  const exists = (name) => name === shown.name || known(name);

  function lookup(name, pointer) {
    if (name !== shown.name) return askWorker(name, pointer);
    const node = resolvePointer(shown.value, pointer);
    if (!node.found) return { broken: `${name} has no node at ${pointer}`, version: shown.version };
    return { value: node.value, title: shown.value?.title, version: shown.version };
  }

  const resolve = (reference, levels, steps) => resolveInPlace(reference, { levels, steps, known: exists, maxSteps: REFERENCE_STEPS }, lookup);

  // The reference that the row at pointer of a tree holds, or null.
  function referenceAt(context, pointer) {
    const node = resolvePointer(context.value, pointer);
    if (!node.found || typeof node.value !== "string") return null;
    const reference = parseReference(node.value, context.name, pointer.endsWith("/$ref"), exists);
    return reference?.name && exists(reference.name) ? { name: reference.name, pointer: reference.pointer } : null;
  }

  function contentOf(opening) {
    const { result } = opening;
    if (!result) return [element("p", "tree-inplace-note", `Reading ${where(opening.reference)}…`)];
    const link = (target) => {
      const anchor = element("a", "tree-inplace-from", where(target));
      anchor.href = hrefFor(target.name, target.pointer);
      return anchor;
    };
    if (result.back) {
      const note = element("p", "tree-inplace-note tree-inplace-back", "refers back to ");
      note.append(link(result.back), ", open above");
      return [note];
    }
    if (result.stopped) {
      return [element("p", "tree-inplace-note", `The chain of references stops here, after ${result.stopped} steps.`)];
    }
    if (result.value === undefined) {
      return [element("p", "tree-inplace-note tree-inplace-broken", `Cannot be opened: ${result.broken ?? result.failure}`)];
    }
    const from = element("p", "tree-inplace-head", "from ");
    from.append(link(result.target));
    if (result.hops.length > 1) {
      from.append(" through ");
      result.hops.slice(0, -1).forEach((hop, k) => from.append(...(k ? [", "] : []), link(hop)));
    }
    const before = opening.tree ? openPointers(opening.tree) : null;
    const tree = renderTree(result.value, before, treeLinks(result.target.name, exists, hrefFor));
    const context = {
      name: result.target.name, base: result.target.pointer, levels: opening.levels,
      steps: opening.steps + result.hops.length, value: result.value, openings: opening.openings,
    };
    contexts.set(tree, context);
    decorateRows(tree, "in-place", (row, pointer) => decorate(context, row, pointer));
    opening.tree = tree;
    return [from, tree];
  }

  function draw(opening) {
    opening.container.replaceChildren(...contentOf(opening));
  }

  const sameVersions = (a, b) => a.length === b.length && a.every(([name, version], k) => b[k][0] === name && b[k][1] === version);

  // Resolves the opening again; draws it when what it shows changed.
  async function refresh(opening) {
    const seq = ++opening.seq;
    const result = await resolve(opening.reference, opening.levels, opening.steps);
    if (seq !== opening.seq) return;
    // Offline: what is shown stays, as for the document.
    if (result.offline && opening.result) return;
    if (opening.result && sameVersions(opening.result.versions, result.versions)) return;
    opening.result = result;
    draw(opening);
  }

  function show(opening, row) {
    row.classList.add("tree-has-inplace");
    row.append(opening.container);
    displayed.add(opening);
    draw(opening); // what was read last, at once
    refresh(opening);
  }

  function decorate(context, row, pointer) {
    const reference = referenceAt(context, pointer);
    if (!reference) return;
    let button = row.querySelector(":scope > .tree-open-ref");
    if (!button) {
      button = element("button", "tree-action tree-open-ref");
      button.type = "button";
      button.dataset.action = "open-ref";
      button.tabIndex = row.classList.contains("current") ? 0 : -1;
      row.querySelector(":scope > .tree-label").after(button);
    }
    const opening = context.openings.get(pointer);
    button.setAttribute("aria-expanded", String(Boolean(opening)));
    button.textContent = opening ? "Close" : "Open here";
    button.title = `${opening ? "Close" : "Open"} ${where(reference)} here`;
    if (opening) show(opening, row);
  }

  // The tree of the document shown, drawn anew: the references opened in
  // it stay open while the same document is shown.
  function attach(root, { name, value }) {
    if (name !== shown.name) {
      for (const opening of displayed) opening.seq++;
      displayed.clear();
      shown = { name, value, version: shown.version + 1, openings: new Map() };
    } else {
      shown = { ...shown, value, version: shown.version + 1 };
    }
    const context = { name, base: "", levels: [], steps: 0, value, openings: shown.openings };
    contexts.set(root, context);
    decorateRows(root, "in-place", (row, pointer) => decorate(context, row, pointer));
  }

  // "Open here" or "Close" was pressed.
  function toggle(button) {
    const row = button.closest(".tree-row");
    const context = contexts.get(row?.closest(".tree"));
    if (!context) return;
    const pointer = row.dataset.pointer;
    const open = context.openings.get(pointer);
    if (open) {
      context.openings.delete(pointer);
      open.seq++;
      open.container.remove();
      displayed.delete(open);
      row.classList.remove("tree-has-inplace");
    } else {
      const reference = referenceAt(context, pointer);
      if (!reference) return;
      context.openings.set(pointer, {
        reference, steps: context.steps, seq: 0, result: null, tree: null, openings: new Map(),
        levels: [...context.levels, { name: context.name, root: context.base, at: context.base + pointer }],
        container: element("div", "tree-inplace"),
      });
    }
    decorate(context, row, pointer);
  }

  // The live check: every opened branch on screen is read again.
  function follow() {
    for (const opening of displayed) {
      if (opening.container.isConnected) refresh(opening);
      else displayed.delete(opening);
    }
  }

  // For the copy buttons of a row inside an opened branch: its document,
  // its pointer there and its node; null for a row of the document shown.
  function sourceOf(button, pointer) {
    const context = contexts.get(button.closest(".tree"));
    if (!context || context.levels.length === 0) return null;
    return {
      name: context.name, pointer: context.base + pointer,
      nodeAt: (absolute) => resolvePointer(context.value, absolute.slice(context.base.length)).value,
    };
  }

  // A reference's link pointed at or focused: its title says what it leads to.
  async function hint(link) {
    if (link.title || link.dataset.hint) return;
    link.dataset.hint = "reading";
    const route = readRoute(link.getAttribute("href"));
    if (route.kind !== "doc" || !exists(route.name)) return;
    const result = await resolve({ name: route.name, pointer: route.at ?? "" }, [], 0);
    if (result.value !== undefined) link.title = describeTarget(result);
    link.dataset.hint = "done";
  }

  function bindHints(container, selector) {
    const listen = (event) => {
      const link = event.target.closest?.(selector);
      if (link && container.contains(link)) hint(link);
    };
    container.addEventListener("mouseover", listen);
    container.addEventListener("focusin", listen);
  }

  return { attach, toggle, follow, sourceOf, bindHints };
}
