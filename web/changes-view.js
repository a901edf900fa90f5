// The Changes panel of the open document and its marks: each new version
// that live refresh brings is compared with the one on screen; a version
// that cannot be read leaves the last good one on screen with a notice, and
// the next good one is compared with that.
import { diffTexts } from "./differ.js";
import { plural } from "./view.js";
import { newLog, addSave, clearLog, renderLog, changeTarget, markTree, markRendered, clearMarks, recentChanges, MARK_MS } from "./changes.js";

let log = newLog(null);
let badText = null; // the unreadable text last noted, so a poll notes it once
let elements = null;
let markTimer = 0;

// panel, summary, list, clear, status: the panel, the line that stands for
// it while closed, its list's container, its Clear button and the line that
// tells a screen reader of each new save;
// notice: the line that says an unreadable version is not shown;
// hrefFor(name, pointer) links a node; lastShown, when given, remembers
// each version shown and gives the one shown in an earlier visit
// (seen(name, text): a promise of { text, time } or null).
export function bindChanges(given) {
  elements = given;
  elements.clear.addEventListener("click", () => {
    clearLog(log);
    render();
  });
}

function render() {
  const { panel, summary, list, status, hrefFor } = elements;
  panel.hidden = log.saves.length === 0;
  list.replaceChildren(renderLog(log, (change) => hrefFor(log.name, changeTarget(change))));
  const newest = list.querySelector(".change-save-heading")?.textContent ?? "";
  status.textContent = newest;
  // The changes since the last visit are no save.
  const count = log.saves.filter((save) => save.since === undefined).length;
  const saves = plural(count, "save");
  summary.textContent = !newest ? "" : count ? `${saves} · ${newest}` : newest;
}

function setNotice(text) {
  if (elements.notice.textContent !== text) elements.notice.textContent = text;
  elements.notice.hidden = !text;
}

// A document is opened: the log is kept while the same one stays open (a
// field link into it), and starts afresh for another.
export function documentOpened(name) {
  if (log.name === name) return;
  log = newLog(name);
  badText = null;
  setNotice("");
  render();
}

// A new version of the open document is on screen: the texts of the one
// before and of this one. Settles once the save, if it changed anything,
// is listed.
export async function versionShown(name, before, after) {
  badText = null;
  setNotice("");
  if (log.name !== name) return;
  const earlier = elements.lastShown?.seen(name, after);
  if (earlier && !log.sinceLastVisit) {
    log.sinceLastVisit = true;
    await changesSinceLastVisit(log, await earlier, after);
  }
  if (before === after) return;
  const time = Date.now();
  const target = log;
  let changes;
  try {
    changes = await diffTexts(before, after);
  } catch (error) {
    changes = null;
    addSave(target, { time, unreadable: "the changes could not be found: " + error.message });
  }
  if (log !== target) return; // another document was opened meanwhile
  if (changes?.length) addSave(log, { time, changes });
  render();
}

// The first version shown since the document was opened, compared with the
// one shown in an earlier visit, when that is kept and differs.
async function changesSinceLastVisit(target, earlier, after) {
  if (!earlier || earlier.text === after) return;
  let changes;
  try {
    changes = await diffTexts(earlier.text, after);
  } catch {
    return; // the version kept is only a help; the document shows as it is
  }
  if (log !== target || changes.length === 0) return;
  addSave(log, { time: Date.now(), since: earlier.time, changes });
  render();
}

// The open document was read again and has not changed since it was shown:
// a save that could not be read has been undone.
export function versionUnchanged() {
  badText = null;
  setNotice("");
}

// The open document can no longer be loaded at all: nothing of it is on
// screen, so no notice speaks of the last version shown.
export function documentFailed() {
  badText = null;
  setNotice("");
}

// A version of the open document could not be read; the last good one stays.
export function versionUnreadable(name, text, reason) {
  if (log.name !== name || text === badText) return;
  badText = text;
  const time = Date.now();
  addSave(log, { time, unreadable: reason });
  render();
  setNotice(`The file was saved at ${new Date(time).toLocaleTimeString()} but cannot be read (${reason}); ` +
    "the last version that could be read is shown until it can be read again.");
}

// The open document when its last save could not be read (its notice is
// shown), else null.
export function unreadableSave() {
  return badText === null ? null : log.name;
}

// Marks the latest save's changes in the tree and the rendered view until
// they are a while old.
export function showMarks(tree, rendered, value, findRendered) {
  clearTimeout(markTimer);
  clearMarks(tree, rendered);
  const changes = recentChanges(log, Date.now());
  if (changes.length === 0) return;
  markTree(tree, changes);
  markRendered(rendered, changes, value, findRendered);
  markTimer = setTimeout(() => clearMarks(tree, rendered), MARK_MS - (Date.now() - log.saves[0].time));
}
