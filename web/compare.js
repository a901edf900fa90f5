// Two documents side by side, each as a JSON tree with the structural diff
// marked on it (removed, changed and moved nodes on the left where they
// were, added, changed and moved ones on the right where they are), and the
// list of changes, each a field link.
import { renderTree, openBranchesAt } from "./tree.js";
import { ancestors, changeList, markTree } from "./changes.js";
import { element, plural } from "./view.js";

function side(label, file, value, changes, which) {
  const pointers = changes.filter((c) => (which === "old" ? c.kind !== "added" : c.kind !== "removed"))
    .map((c) => (which === "old" ? c.was : c.kind === "removed" ? c.parent : c.at));
  // As the tree opens a document, and every branch above a change.
  const tree = renderTree(value);
  openBranchesAt(tree, pointers.flatMap(ancestors));
  markTree(tree, changes, which);
  const section = element("section", "compare-side");
  section.dataset.side = which;
  const heading = element("h3", "compare-side-heading");
  heading.append(element("span", "compare-side-label", label + " "), element("span", "compare-side-file", file));
  const box = element("div", "compare-tree");
  box.append(tree);
  section.append(heading, box);
  return section;
}

function summaryText(changes) {
  if (changes.length === 0) return "The two documents hold the same values.";
  const counts = {};
  for (const change of changes) counts[change.kind] = (counts[change.kind] ?? 0) + 1;
  const parts = ["changed", "added", "removed", "moved"].filter((kind) => counts[kind]).map((kind) => `${counts[kind]} ${kind}`);
  return `${plural(changes.length, "change")}: ${parts.join(", ")}.`;
}

// left, right: { name, value }; hrefFor(name, pointer) links a node.
// Gives the elements to show, in order.
export function renderComparison(left, right, changes, hrefFor) {
  const summary = element("p", "compare-summary", summaryText(changes));
  summary.setAttribute("role", "status");
  const sides = element("div", "compare-sides");
  sides.append(side("Before:", left.name, left.value, changes, "old"), side("After:", right.name, right.value, changes, "new"));
  const listHeading = element("h3", "compare-list-heading", "Changes");
  const list = changeList(changes, (change) => (change.kind === "removed" ? hrefFor(left.name, change.was) : hrefFor(right.name, change.at)));
  list.classList.add("compare-list");
  return [summary, sides, listHeading, list];
}
