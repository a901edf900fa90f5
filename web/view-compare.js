// Two documents compared side by side (compare.js), refreshed live like the
// open document: a version that cannot be read keeps the last comparison.
import { fetchText, describeFailure, OfflineError } from "./net.js";
import { readDocument } from "./json-read.js";
import { diffTexts } from "./differ.js";
import { renderComparison } from "./compare.js";
import { bindTree } from "./tree.js";
import { docHref, compareHref, urls } from "./router.js";
import { $, showMessage, showSection, setPageTitle } from "./view.js";

// copyNode(action, pointer, { name, value }, status): the document view's copy.
export function compareView({ copyNode }) {
  let shownKey = null; // the names and texts of the comparison on screen

  function showFailure(message) {
    shownKey = null;
    $("compare-body").replaceChildren();
    showMessage($("compare-error"), "The documents could not be compared: " + message);
  }

  async function open({ name, other }, isCurrent, { live = false } = {}) {
    if (!live) {
      showSection("compare");
      $("compare-left").textContent = name;
      $("compare-right").textContent = other;
      $("compare-swap").href = compareHref(other, name);
      setPageTitle(`Comparison of ${name} with ${other}`);
      showMessage($("compare-error"), "");
      $("compare-body").replaceChildren();
      shownKey = null;
    }
    let texts;
    try {
      texts = await Promise.all([name, other].map((file) => fetchText(urls.data(file))));
    } catch (error) {
      if (!isCurrent()) return;
      if (live && error instanceof OfflineError) throw error;
      showFailure(describeFailure(error));
      return;
    }
    if (!isCurrent()) return;
    const key = JSON.stringify([name, other, ...texts]);
    if (live && key === shownKey) return;
    const read = texts.map((text) => readDocument(text));
    const failed = read.findIndex((document) => document.reason);
    if (failed >= 0) {
      if (live && shownKey) return; // the last comparison stays until both can be read
      showFailure(`${[name, other][failed]}: ${read[failed].reason}`);
      return;
    }
    let changes;
    try {
      changes = await diffTexts(texts[0], texts[1]);
    } catch (error) {
      if (isCurrent()) showFailure(error.message);
      return;
    }
    if (!isCurrent()) return;
    shownKey = key;
    showMessage($("compare-error"), "");
    const sides = [{ name, value: read[0].value }, { name: other, value: read[1].value }];
    $("compare-body").replaceChildren(...renderComparison(sides[0], sides[1], changes, docHref));
    $("compare-body").querySelectorAll(".compare-tree").forEach((box, i) =>
      bindTree(box, (action, pointer) => copyNode(action, pointer, sides[i], $("compare-copy-status"))));
  }

  return { open };
}
