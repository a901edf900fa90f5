// The search index and the references between documents, kept off the
// page's thread. The page tells it which documents there are; it reads only
// those it does not hold yet or that changed, and answers queries.
//
// In:  { type: "files", seq, files: [{ fileName, describe }], pages, check }
//        check: the list came from the data folder, not the catalogue, so
//        each file is judged as the catalogue would and titles come from it
//        reload: read every document again
//      { type: "document", fileName, text }   the open document, re-read
//      { type: "search", id, query, limit }
// Out: { type: "progress", seq, read, total }
//      { type: "ready", seq, files, bad, failed, links, references, entries }
//        references: [{ name, references }] of every document held, each
//        checked against the others (refs.js)
//      { type: "results", id, query, results, total, docs }
import { fetchText, describeFailure, OfflineError } from "./net.js";
import { newIndex, documentEntries, pageEntries, search } from "./search.js";
import { readDocument, titleProblem } from "./json-read.js";
import { resolvePointer, parsePointer, pointerOf } from "./pointer.js";
import { PARALLEL_FETCHES } from "./limits.js";
import { documentReferences, checkReferences, linksOf } from "./refs.js";

const PROGRESS_EVERY = 100; // documents between two progress messages
const RETRY_MS = 1000;      // after the server did not answer

const index = newIndex();
let nextId = 0;
const held = new Map();  // fileName -> { describe, title, ids, value, references, referencesOf }
const pages = new Map(); // page -> { ids }
let wanted = [];         // the entries of the last files message, in order
let bad = [];            // [{ fileName, reason }] when the list came from the folder
let seq = 0;             // of the files message that the index now follows
let listVersion = 0;     // counts the lists: a document's references are found again for a new one

const dataUrl = (name) => "data/" + encodeURIComponent(name);
const docsUrl = (path) => "docs/" + path.split("/").map(encodeURIComponent).join("/");

function addEntries(entries) {
  const withIds = entries.map((entry) => ({ id: nextId++, ...entry }));
  index.addAll(withIds);
  return withIds.map((entry) => entry.id);
}

function forget(name) {
  const old = held.get(name);
  if (!old) return;
  index.discardAll(old.ids);
  held.delete(name);
}

// The value is kept for the references: theirs, and the nodes that others name.
function hold(file, value) {
  forget(file.fileName);
  held.set(file.fileName, { describe: file.describe, title: value.title, ids: addEntries(documentEntries(file, value)), value });
}

// The key and text of a node, read from the document held: the index keeps
// no copy of them.
function nodeOf(fileName, at) {
  const value = held.get(fileName)?.value;
  const tokens = parsePointer(at) ?? [];
  const node = resolvePointer(value, at).value;
  const parent = resolvePointer(value, pointerOf(tokens.slice(0, -1))).value;
  const key = tokens.length && !Array.isArray(parent) ? tokens[tokens.length - 1] : "";
  return { key, text: typeof node === "string" || typeof node === "number" ? String(node) : "" };
}

async function inParallel(items, work) {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await work(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL_FETCHES, items.length) }, worker));
}

// The references of every document held, checked; a listed document that
// could not be read is taken to have every node. Each document is searched
// once for each list, which tells what names there are; the check is cheap.
function references() {
  const names = new Set(wanted.map((file) => file.fileName));
  const exists = (name) => names.has(name);
  const lookup = (name) => (held.has(name) ? { value: held.get(name).value } : names.has(name) ? { unreadable: true } : undefined);
  return wanted.filter((file) => held.has(file.fileName)).map(({ fileName }) => {
    const entry = held.get(fileName);
    if (entry.referencesOf !== listVersion) {
      entry.references = documentReferences(fileName, entry.value, exists);
      entry.referencesOf = listVersion;
    }
    return { name: fileName, references: checkReferences(entry.references, lookup) };
  });
}

function readyMessage(failed) {
  const files = wanted.filter((file) => held.has(file.fileName)).map((file) => ({ fileName: file.fileName, describe: held.get(file.fileName).describe }));
  const all = references();
  const names = new Set(wanted.map((file) => file.fileName));
  return { type: "ready", seq, files, bad, failed, links: linksOf(all, (name) => names.has(name)), references: all, entries: index.documentCount };
}

async function syncFiles({ seq: jobSeq, files, pages: pageList, check, reload }) {
  seq = jobSeq;
  if (reload) for (const name of [...held.keys()]) forget(name);
  const names = new Set(files.map((file) => file.fileName));
  for (const name of [...held.keys()]) if (!names.has(name)) forget(name);
  // A document whose title in the catalogue is what its text says is unchanged.
  const toRead = files.filter((file) => check ? !held.has(file.fileName) : held.get(file.fileName)?.title !== file.describe);
  wanted = files;
  listVersion++;
  const failed = [];
  const nowBad = check ? bad.filter((entry) => names.has(entry.fileName) && !toRead.some((file) => file.fileName === entry.fileName)) : [];
  let read = 0;
  postMessage({ type: "progress", seq, read, total: toRead.length });
  await inParallel(toRead, async (file) => {
    try {
      const { value, reason } = readDocument(await fetchText(dataUrl(file.fileName)));
      const problem = reason ?? (check ? titleProblem(value) : null);
      if (problem) {
        forget(file.fileName);
        if (check) nowBad.push({ fileName: file.fileName, reason: problem });
        else failed.push(file.fileName);
      } else {
        hold(check ? { fileName: file.fileName, describe: value.title } : file, value);
      }
    } catch (error) {
      if (error instanceof OfflineError) throw error;
      forget(file.fileName);
      if (check) nowBad.push({ fileName: file.fileName, reason: describeFailure(error) });
      else failed.push(file.fileName);
    }
    if (++read % PROGRESS_EVERY === 0) postMessage({ type: "progress", seq, read, total: toRead.length });
  });
  bad = nowBad.sort((a, b) => (a.fileName < b.fileName ? -1 : 1));

  for (const [page, { ids }] of pages) {
    if (!pageList.includes(page)) {
      index.discardAll(ids);
      pages.delete(page);
    }
  }
  await inParallel(pageList.filter((page) => !pages.has(page)), async (page) => {
    try {
      pages.set(page, { ids: addEntries(pageEntries(page, await fetchText(docsUrl(page)))) });
    } catch (error) {
      if (error instanceof OfflineError) throw error;
      failed.push(page);
    }
  });
  postMessage(readyMessage(failed));
}

function updateDocument({ fileName, text }) {
  const old = held.get(fileName);
  if (!old) return;
  const { value, reason } = readDocument(text);
  if (reason || titleProblem(value)) return; // the document view says what is wrong
  hold({ fileName, describe: old.describe }, value);
  postMessage(readyMessage([]));
}

function answer({ id, query, limit }) {
  const results = search(index, query, nodeOf, limit);
  const docs = [...new Set(results.filter((r) => r.kind === "doc").map((r) => r.doc))];
  postMessage({ type: "results", id, query, results: results.slice(0, limit), total: results.length, docs });
}

// Lists arrive one after another; only the newest one still waiting counts.
let waiting = null;
let syncing = false;
async function drain() {
  if (syncing) return;
  syncing = true;
  try {
    while (waiting) {
      const job = waiting;
      waiting = null;
      try {
        await syncFiles(job);
      } catch (error) {
        if (!(error instanceof OfflineError)) throw error;
        // The server is away: try the same list again a little later.
        postMessage({ type: "offline", message: describeFailure(error) });
        setTimeout(() => {
          waiting ??= job;
          drain();
        }, RETRY_MS);
      }
    }
  } finally {
    syncing = false;
  }
}

onmessage = ({ data }) => {
  if (data.type === "files") {
    waiting = data;
    drain();
  } else if (data.type === "document") {
    updateDocument(data);
  } else if (data.type === "search") {
    answer(data);
  }
};
