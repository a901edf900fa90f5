// What changed in the open document: the saves seen since it was opened,
// each with the changes that the structural diff found, newest first, and
// the marks that show them in the JSON tree and the rendered view for a
// while. Only the version last shown outlives the page (view-visits.js).
import { resolvePointer } from "./pointer.js";
import { decorateRows } from "./tree.js";
import { element, plural } from "./view.js";

// How long the nodes of a save stay marked.
export const MARK_MS = 15_000;
// Changes listed for one save; the rest are counted.
const LISTED_PER_SAVE = 100;
// Changes of one save marked in the rendered view, which is searched by text.
const RENDERED_MARKS = 40;
// Longest value shown in the list; a longer one is cut.
const VALUE_CHARS = 120;

const WORDS = { changed: "changed", added: "added", removed: "removed", moved: "moved" };

// The log of one open document: { name, saves: [{ time, changes } | { time, unreadable }] };
// a save with since holds the changes since the version shown at that time,
// in an earlier visit.
export function newLog(name) {
  return { name, saves: [] };
}

export function addSave(log, save) {
  log.saves.unshift(save);
}

export function clearLog(log) {
  log.saves.length = 0;
}

// The pointer into the new version that a change is shown at: a removed
// node has none, so its container stands for it.
export function changeTarget(change) {
  return change.kind === "removed" ? change.parent : change.at;
}

function valueText(value) {
  const text = value === undefined ? "" : JSON.stringify(value);
  return text.length > VALUE_CHARS ? text.slice(0, VALUE_CHARS - 1) + "…" : text;
}

function timeText(time) {
  return new Date(time).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

function countText(changes) {
  return plural(changes.length, "change");
}

// One change as a list item: the kind, a link to the node and the values.
// hrefFor(change) gives the link.
function changeItem(change, hrefFor) {
  const item = element("li", "change change-" + change.kind);
  item.dataset.kind = change.kind;
  item.append(element("span", "change-kind", WORDS[change.kind]), " ");
  const pointer = change.kind === "removed" ? change.was : change.at;
  const link = element("a", "change-at", pointer || "(the whole document)");
  link.href = hrefFor(change);
  link.dataset.at = pointer;
  item.append(link);
  if (change.kind === "moved") item.append(" from ", element("code", "change-was", change.was));
  if (change.kind === "changed" && change.was !== change.at) item.append(" (was ", element("code", "change-was", change.was), ")");
  if (change.kind === "changed" || change.kind === "removed") item.append(" ", element("code", "change-old", valueText(change.old)));
  if (change.kind === "changed") item.append(" → ");
  if (change.kind === "changed" || change.kind === "added") item.append(" ", element("code", "change-new", valueText(change.new)));
  return item;
}

export function changeList(changes, hrefFor) {
  const list = element("ul", "change-list");
  for (const change of changes.slice(0, LISTED_PER_SAVE)) list.append(changeItem(change, hrefFor));
  if (changes.length > LISTED_PER_SAVE) list.append(element("li", "change-more", `and ${changes.length - LISTED_PER_SAVE} more`));
  return list;
}

// The panel's content for a log; hrefFor(change) links the node.
export function renderLog(log, hrefFor) {
  const saves = element("ol", "change-saves");
  for (const save of log.saves) {
    const item = element("li", "change-save");
    const heading = element("h4", "change-save-heading");
    if (save.unreadable) {
      item.classList.add("change-save-unreadable");
      heading.textContent = `Saved at ${timeText(save.time)}: could not be read`;
      item.append(heading, element("p", "change-reason", save.unreadable));
    } else if (save.since !== undefined) {
      item.classList.add("change-since-visit");
      heading.textContent = `Since you last saw it, ${new Date(save.since).toLocaleString([], { dateStyle: "medium", timeStyle: "short" })}: ${countText(save.changes)}`;
      item.append(heading, changeList(save.changes, hrefFor));
    } else {
      heading.textContent = `Saved at ${timeText(save.time)}: ${countText(save.changes)}`;
      item.append(heading, changeList(save.changes, hrefFor));
    }
    saves.append(item);
  }
  return saves;
}

// ---- marks ----

const MARK_CLASSES = ["diff-changed", "diff-added", "diff-moved", "diff-removed", "diff-inside", "diff-removed-inside"];

function clearRowMarks(row) {
  row.querySelector(":scope > .diff-badges")?.remove();
  row.classList.remove(...MARK_CLASSES);
}

function markRow(row, { classes, badges }) {
  row.classList.add(...classes);
  if (badges.length === 0) return;
  const group = element("span", "diff-badges");
  for (const text of badges) group.append(element("span", "diff-badge", text));
  row.querySelector(":scope > .tree-label").after(group);
}

// The pointers of the branches above a node, nearest first.
export function ancestors(pointer) {
  const found = [];
  for (let cut = pointer.lastIndexOf("/"); cut >= 0; cut = pointer.lastIndexOf("/", cut - 1)) {
    found.push(pointer.slice(0, cut));
    if (cut === 0) break;
  }
  return found;
}

// The marks of a tree's rows by pointer ({ classes, badges }): the changes
// in a tree of the new version (side "new") or of the old one (side "old":
// removed, changed and moved nodes where they were), and every branch above
// them as having a change inside.
export function treeMarks(changes, side = "new") {
  const marks = new Map();
  const at = (pointer) => {
    if (!marks.has(pointer)) marks.set(pointer, { classes: new Set(), badges: [] });
    return marks.get(pointer);
  };
  const mark = (pointer, className, text) => {
    const marksOfRow = at(pointer);
    marksOfRow.classes.add(className);
    if (!marksOfRow.badges.includes(text)) marksOfRow.badges.push(text);
    for (const above of ancestors(pointer)) at(above).classes.add("diff-inside");
  };
  for (const change of changes) {
    if (side === "new") {
      if (change.kind === "removed") mark(change.parent, "diff-removed-inside", "removed inside");
      else mark(change.at, "diff-" + change.kind, WORDS[change.kind]);
    } else if (change.kind !== "added") {
      mark(change.was, change.kind === "removed" ? "diff-removed" : "diff-" + change.kind, WORDS[change.kind]);
    }
  }
  return marks;
}

// Marks the rows of changes in a tree (see treeMarks), also those drawn later.
export function markTree(root, changes, side = "new") {
  const marks = treeMarks(changes, side);
  decorateRows(root, "changes", (row, pointer) => {
    clearRowMarks(row);
    if (marks.has(pointer)) markRow(row, marks.get(pointer));
  });
}

// Marks the elements of the rendered view that show a changed or added
// node; findRendered(container, value) finds the element by the node's text.
export function markRendered(container, changes, value, findRendered) {
  let marked = 0;
  for (const change of changes) {
    if (marked >= RENDERED_MARKS) break;
    if (change.kind === "removed") continue;
    const node = resolvePointer(value, change.at);
    const found = node.found ? findRendered(container, node.value) : null;
    if (!found) continue;
    found.classList.add("render-changed");
    marked++;
  }
}

// tree: the JSON tree; rendered: the rendered view.
export function clearMarks(tree, rendered) {
  decorateRows(tree, "changes", clearRowMarks);
  for (const node of rendered.querySelectorAll(".render-changed")) node.classList.remove("render-changed");
}

// The changes whose marks still show at time now: those of the newest save
// (an older one's pointers name nodes of a version no longer shown).
export function recentChanges(log, now) {
  const save = log.saves[0];
  return save?.changes && now - save.time < MARK_MS ? save.changes : [];
}
