// What changed since the last visit: the viewer remembers in this browser a
// fingerprint of each document listed and the version of each document last
// shown (visit-store.js, within the bounds of limits.js); at the next visit
// the list marks what is new, changed or gone since then, and a document
// opened again lists its changes since it was last shown. Nothing leaves the
// browser. A browser that refuses the storage is told in a quiet line; the
// viewer works as before.
import { openMemory } from "./visit-store.js";
import { compareVisits, keepShown } from "./last-visit.js";
import { SHOWN_KEPT, SHOWN_TEXT_MAX, SHOWN_TOTAL } from "./limits.js";
import { $ } from "./view.js";

const SHOWN_LIMITS = { count: SHOWN_KEPT, each: SHOWN_TEXT_MAX, total: SHOWN_TOTAL };
// A title is remembered for the line of a document that is gone; a longer
// one is cut.
const TITLE_KEPT = 200;

// This viewer's address: the origin and the path, without the index page.
export function viewerAddress(where = location) {
  return where.origin + where.pathname.replace(/index\.html$/, "");
}

function refusal(error) {
  if (error?.name === "QuotaExceededError") return "the browser's storage for this site is full";
  return "the browser refused its storage (" + String(error?.message || error) + ")";
}

function whenText(time) {
  return new Date(time).toLocaleString([], { dateStyle: "medium", timeStyle: "short" });
}

// list: the side bar's list view (setSince, setSinceOnly); store: what the
// views share (store.js), whose index answers it compares with the last visit.
export function startVisits({ list, store }) {
  const memory = openMemory(viewerAddress());
  let refused = "";      // why the browser does not keep the memory, when it does not
  let forgotten = false; // Forget was pressed: nothing more is kept in this visit
  let since = null;      // the last comparison, with before: the last visit's record
  const fail = (error) => {
    refused = refusal(error);
    render();
    return undefined;
  };
  let unopened = false;   // the memory could not even be read: there is nothing to forget
  const last = memory.documents().catch((error) => {
    unopened = true;
    return fail(error);
  });
  let directory = memory.shown().catch(() => []);
  // name -> promise of { text, time } shown in an earlier visit, or null;
  // read before this visit first writes it.
  const earlier = new Map();
  let writes = Promise.resolve(); // the texts shown, written in order

  function render() {
    const box = $("since");
    const filter = $("since-filter");
    const before = since?.before;
    const count = since ? since.added.length + since.changed.length + since.gone.length : 0;
    let text = "";
    if (forgotten) {
      text = "Forgotten: nothing of this visit or the ones before is kept in this browser; your next visit starts afresh.";
    } else if (since && !before) {
      text = refused ? "" : "First visit from this browser: what is listed is remembered here, so that your next visit shows what changed.";
    } else if (since && count === 0) {
      text = `Nothing new, changed or gone since your last visit (${whenText(before.time)}).`;
    } else if (since) {
      const parts = [[since.changed, "changed"], [since.added, "new"], [since.gone, "gone"]]
        .filter(([names]) => names.length).map(([names, word]) => `${names.length} ${word}`);
      text = `Since your last visit (${whenText(before.time)}): ${parts.join(", ")}.`;
    }
    if (refused && !forgotten) text = (text ? text + " " : "") + `Not remembered for your next visit: ${refused}.`;
    box.hidden = !text;
    if ($("since-status").textContent !== text) $("since-status").textContent = text;
    const offered = !forgotten && Boolean(before) && count > 0;
    filter.hidden = !offered;
    filter.textContent = `Since your last visit (${count})`;
    if (!offered && filter.getAttribute("aria-pressed") === "true") {
      filter.setAttribute("aria-pressed", "false");
      list.setSinceOnly(false);
    }
    $("since-forget").hidden = forgotten || unopened || !since;
  }

  let saving = false;
  let pending = null;
  async function saveDocuments(documents) {
    pending = documents;
    if (saving) return;
    saving = true;
    try {
      while (pending && !forgotten) {
        const now = pending;
        pending = null;
        try {
          await memory.saveDocuments(now, Date.now());
          if (refused) {
            refused = "";
            render();
          }
          document.body.dataset.remembered = String(now.length);
        } catch (error) {
          fail(error);
        }
      }
    } finally {
      saving = false;
    }
  }

  // The index read the documents: fingerprints, Map name -> fingerprint of
  // those it holds; listed, the names of the list; titleOf(name).
  // Each answer of the index: a file to fix is still there, neither gone nor changed.
  async function indexed({ fingerprints, files, bad }) {
    const listed = [...files, ...bad].map((file) => file.fileName);
    const titleOf = (name) => store.get("titles").get(name);
    const record = await last;
    if (forgotten) return;
    const before = record?.documents ? record : null;
    const compared = compareVisits(before?.documents ?? null, fingerprints, listed, (name) => (titleOf(name) || "").slice(0, TITLE_KEPT));
    since = { ...compared, before };
    list.setSince(before ? { added: new Set(compared.added), changed: new Set(compared.changed), gone: compared.gone } : null);
    render();
    saveDocuments(compared.remember);
  }

  async function rememberShown(name, text) {
    if (forgotten) return;
    try {
      const time = Date.now();
      const next = keepShown(await directory, { name, size: text.length, time }, SHOWN_LIMITS);
      await memory.saveShown(next.directory, name, next.kept ? { text, time } : null, next.drop);
      directory = Promise.resolve(next.directory);
      document.body.dataset.shownRemembered = name;
    } catch (error) {
      fail(error);
    }
  }

  // A version of document name is on screen. Gives (a promise of) the
  // version shown in an earlier visit, { text, time }, or null.
  function seen(name, text) {
    if (forgotten) return Promise.resolve(null);
    if (!earlier.has(name)) earlier.set(name, memory.text(name).then((record) => record ?? null, () => null));
    const before = earlier.get(name);
    writes = writes.then(() => before).then(() => rememberShown(name, text));
    return before;
  }

  async function forget() {
    forgotten = true;
    earlier.clear();
    list.setSince(null);
    render();
    try {
      await writes;
      await memory.forget();
    } catch (error) {
      fail(error);
    }
    delete document.body.dataset.remembered;
    document.body.dataset.forgotten = "true";
  }

  function bind() {
    $("since-filter").addEventListener("click", () => {
      const pressed = $("since-filter").getAttribute("aria-pressed") !== "true";
      $("since-filter").setAttribute("aria-pressed", String(pressed));
      list.setSinceOnly(pressed);
    });
    $("since-forget").addEventListener("click", forget);
  }

  store.subscribe("fingerprints", indexed);

  return { seen, bind };
}
