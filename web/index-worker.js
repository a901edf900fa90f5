// The search index and the references between documents, kept off the
// page's thread. The page tells it which documents there are; it reads only
// those it does not hold yet or that changed (a long list through a reader
// worker, document-reader.js), and answers queries.
//
// In:  { type: "files", seq, files: [{ fileName, describe }], pages, check }
//        check: the list came from the data folder, not the catalogue, so
//        each file is judged as the catalogue would and titles come from it
//        reload: read every document again
//      { type: "document", fileName, text }   the open document, re-read
//      { type: "search", id, query, limit }
//      { type: "revalidate", skip }   the live check's tick: a batch of the
//        documents not named in skip is checked against the disk (revalidate.js)
// Out: { type: "progress", seq, read, total, titles }
//        titles: [[fileName, title]] of the files checked since the last one
//      { type: "ready", seq, files, bad, failed, links, references, entries, fingerprints }
//        references: [{ name, references }] of every document held, each
//        checked against the others (refs.js); fingerprints: Map name ->
//        the fingerprint of the text held (fingerprint.js)
//      { type: "results", id, query, results, total, docs }
//      { type: "offline", message }   the server did not answer; the list is tried again
//      { type: "fault", message }     this code failed
import { fetchText, describeFailure, OfflineError } from "./net.js";
import { newIndex, pageEntries, search } from "./search.js";
import { documentRecord, documentPlaces } from "./places.js";
import { readDocument, titleProblem } from "./json-read.js";
import { documentReferences, checkReferences, linksOf } from "./refs.js";
import { readEach } from "./read-documents.js";
import { READ_HERE_AT_MOST } from "./limits.js";
import { newRevalidator } from "./revalidate.js";
import { fingerprint } from "./fingerprint.js";
import { urls } from "./router.js";
import { callWorker } from "./worker-call.js";

// Between two progress messages: each redraws the page's status line, which
// lays the long list under it out again.
const PROGRESS_MS = 500;
const RETRY_MS = 1000;      // after the server did not answer

const index = newIndex();
let nextId = 0;
// fileName -> { describe, title, id, text, fingerprint, references, referencesOf, about }:
// a document is one entry of the index, and of it only its text is kept,
// parsed again for the few results shown and for the references into it:
// one string for the collector to keep, where its parsed value is an object
// for every member and item.
const held = new Map();
const pages = new Map(); // page -> the ids of its sections' entries
// id -> what search() is told of a hit: the held document's about, or the
// page section that the entry is.
const owners = [];
let wanted = [];         // the entries of the last files message, in order
let bad = [];            // [{ fileName, reason }] when the list came from the folder
let seq = 0;             // of the files message that the index now follows
let names = new Set();   // the file names of the last files message
let namesVersion = 0;    // counts changes of the names: a document's references are found again for new ones
let checking = false;    // the check of the last files message

function forget(name) {
  const old = held.get(name);
  if (!old) return;
  index.discard(old.id);
  owners[old.id] = undefined;
  held.delete(name);
}

const valueOf = (record) => readDocument(record.text).value;

// Its references are found as it arrives, while the rest are still being read.
function hold(file, value, text) {
  forget(file.fileName);
  const entry = { id: nextId++, ...documentRecord(file, value) };
  const record = {
    describe: file.describe, title: value.title, id: entry.id, text, fingerprint: fingerprint(text),
    references: documentReferences(file.fileName, value, (name) => names.has(name)), referencesOf: namesVersion,
    about: { kind: "doc", doc: file.fileName, title: entry.title },
  };
  owners[entry.id] = record.about;
  index.add(entry);
  held.set(file.fileName, record);
}

function holdPage(page, text) {
  const entries = pageEntries(page, text);
  for (const entry of entries) {
    entry.id = nextId++;
    owners[entry.id] = entry;
  }
  index.addAll(entries);
  pages.set(page, entries.map((entry) => entry.id));
}

// A reader started at once, so that it has loaded when the first list
// arrives; later long lists start one each.
let spareReader = new Worker("document-reader.js", { type: "module" });

async function readInReader(fileNames, take) {
  const reader = spareReader ?? new Worker("document-reader.js", { type: "module" });
  spareReader = null;
  const calls = callWorker(reader, { name: "the document reader", onPush: ({ texts }) => texts.forEach(take) });
  try {
    const answer = await calls.call({ names: fileNames });
    if (answer.offline) throw new OfflineError(answer.offline.url, new Error(answer.offline.message));
  } finally {
    reader.terminate();
  }
}

// take(answer) hears each { fileName, text } or { fileName, failure } as it
// comes. Fails with OfflineError when the server does not answer.
function readDocuments(fileNames, take) {
  if (fileNames.length > READ_HERE_AT_MOST) return readInReader(fileNames, take);
  spareReader?.terminate();
  spareReader = null;
  return readEach(fileNames, take);
}

// The references of every document held, checked; a listed document that
// could not be read is taken to have every node. Each document is searched
// again only when the names change, as they tell what a reference is; the
// check is cheap.
function references() {
  const exists = (name) => names.has(name);
  // A document is parsed again only where a reference names a node in it.
  const parsed = new Map();
  const lookup = (name) => {
    if (!held.has(name)) return names.has(name) ? { unreadable: true } : undefined;
    return { get value() {
      if (!parsed.has(name)) parsed.set(name, valueOf(held.get(name)));
      return parsed.get(name);
    } };
  };
  return wanted.filter((file) => held.has(file.fileName)).map(({ fileName }) => {
    const entry = held.get(fileName);
    if (entry.referencesOf !== namesVersion) {
      entry.references = documentReferences(fileName, valueOf(entry), exists);
      entry.referencesOf = namesVersion;
    }
    return { name: fileName, references: checkReferences(entry.references, lookup) };
  });
}

function readyMessage(failed) {
  const files = wanted.filter((file) => held.has(file.fileName)).map((file) => ({ fileName: file.fileName, describe: held.get(file.fileName).describe }));
  const all = references();
  const fingerprints = new Map(files.map(({ fileName }) => [fileName, held.get(fileName).fingerprint]));
  return { type: "ready", seq, files, bad, failed, links: linksOf(all, (name) => names.has(name)), references: all, entries: index.documentCount, fingerprints };
}

function sameNames(files) {
  return files.length === names.size && files.every((file) => names.has(file.fileName));
}

async function syncFiles({ seq: jobSeq, files, pages: pageList, check, reload }) {
  seq = jobSeq;
  if (reload) for (const name of [...held.keys()]) forget(name);
  if (!sameNames(files)) {
    names = new Set(files.map((file) => file.fileName));
    namesVersion++;
  }
  for (const name of [...held.keys()]) if (!names.has(name)) forget(name);
  checking = check;
  revalidator.follow(names);
  // A document whose title in the catalogue is what its text says is unchanged.
  const toRead = files.filter((file) => check ? !held.has(file.fileName) : held.get(file.fileName)?.title !== file.describe);
  wanted = files;
  const failed = [];
  const reading = new Set(toRead.map((file) => file.fileName));
  const nowBad = check ? bad.filter((entry) => names.has(entry.fileName) && !reading.has(entry.fileName)) : [];
  const listed = new Map(toRead.map((file) => [file.fileName, file]));

  for (const [page, ids] of pages) {
    if (!pageList.includes(page)) {
      index.discardAll(ids);
      for (const id of ids) owners[id] = undefined;
      pages.delete(page);
    }
  }
  // The pages are few: they are read here while the documents are read,
  // and indexed after them.
  const pagesFailed = [];
  const pageTexts = Promise.all(pageList.filter((page) => !pages.has(page)).map(async (page) => {
    try {
      return { page, text: await fetchText(urls.docs(page)) };
    } catch (error) {
      if (error instanceof OfflineError) throw error;
      pagesFailed.push(page);
      return null;
    }
  }));

  let read = 0;
  let told = performance.now();
  let titles = []; // of the files checked since the last progress, for the page's list
  postMessage({ type: "progress", seq, read, total: toRead.length });
  const take = ({ fileName, text, failure, stamp }) => {
    revalidator.read(fileName, stamp);
    const { value, reason } = failure === undefined ? readDocument(text) : { reason: failure };
    const problem = reason ?? (check ? titleProblem(value) : null);
    if (problem) {
      forget(fileName);
      if (check) nowBad.push({ fileName, reason: problem });
      else failed.push(fileName);
    } else {
      hold(check ? { fileName, describe: value.title } : listed.get(fileName), value, text);
      if (check) titles.push([fileName, value.title]);
    }
    read++;
    if (performance.now() - told >= PROGRESS_MS) {
      told = performance.now();
      postMessage({ type: "progress", seq, read, total: toRead.length, titles });
      titles = [];
    }
  };
  const [, pagesRead] = await Promise.all([readDocuments(toRead.map((file) => file.fileName), take), pageTexts]);
  for (const { page, text } of pagesRead.filter(Boolean)) holdPage(page, text);
  bad = nowBad.sort((a, b) => (a.fileName < b.fileName ? -1 : 1));
  postMessage(readyMessage([...failed, ...pagesFailed]));
}

function updateDocument({ fileName, text }) {
  revalidator.read(fileName, null); // a check of it under way is void
  const old = held.get(fileName);
  if (!old) return;
  const { value, reason } = readDocument(text);
  if (reason || titleProblem(value)) return; // the document view says what is wrong
  hold({ fileName, describe: old.describe }, value, text);
  postMessage(readyMessage([]));
}

// A document whose file changed on disk, read again by the revalidation,
// judged as the list it belongs to judges it; see take in newRevalidator. In
// the catalogue's list a file that cannot be used makes the catalogue fail,
// and the list from the folder that follows judges it: until then the last
// good version stays, and the file is read whole at its next check.
function takeAgain(fileName, { text, failure }) {
  const { value, reason } = failure === undefined ? readDocument(text) : { reason: failure };
  const problem = reason ?? titleProblem(value);
  if (problem && !checking) return null;
  const before = bad.find((entry) => entry.fileName === fileName);
  bad = bad.filter((entry) => entry !== before);
  if (!problem) {
    hold({ fileName, describe: value.title }, value, text);
    return true;
  }
  const wasHeld = held.has(fileName);
  forget(fileName);
  bad = [...bad, { fileName, reason: problem }].sort((a, b) => (a.fileName < b.fileName ? -1 : 1));
  return wasHeld || before?.reason !== problem;
}

const revalidator = newRevalidator({
  take: takeAgain,
  changed: () => postMessage(readyMessage([])),
  busy: () => syncing || waiting !== null,
});

// What search() is told of the entries: a document's places are found
// again from its text, for the few results shown.
const place = {
  about: (id) => owners[id],
  places(id) {
    const { doc } = owners[id];
    return documentPlaces({ fileName: doc, describe: held.get(doc).describe }, valueOf(held.get(doc)));
  },
};

function answer({ id, query, limit }) {
  const results = search(index, query, place, limit);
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
        if (!(error instanceof OfflineError)) {
          // Thrown from here it would end only this promise, unseen by the page.
          postMessage({ type: "fault", message: String(error?.message ?? error) });
          throw error;
        }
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
  } else if (data.type === "revalidate") {
    // An open document that the index does not hold (it could not be used)
    // is checked too: its view hands on only a new version of one it shows.
    revalidator.tick(data.skip.filter((name) => held.has(name))).catch((error) => postMessage({ type: "fault", message: String(error?.message ?? error) }));
  }
};
