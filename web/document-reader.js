// Reads one long list of data documents for the index worker, which starts
// it for the list and ends it after. The browser spends about as long on the
// asking thread starting and answering each request as the index worker
// spends taking a document in, so the two run side by side; and ending the
// worker frees at once what the requests leave behind.
//
// In:  { id, names }   file names in data/, called through worker-call.js
// Out: { texts: [{ fileName, text } | { fileName, failure }] }, as they come
//      then { id, done: true }
//        or { id, offline: { url, message } }   the server did not answer
//        or { id, error }                       this code failed
import { readEach } from "./read-documents.js";
import { OfflineError } from "./net.js";

let batch = []; // texts not yet sent
let queued = false;

function flush() {
  if (batch.length) postMessage({ texts: batch });
  batch = [];
}

// The texts that arrive meanwhile go in one message: one per document would
// cost each side a task for every 2 KiB.
function send(answer) {
  batch.push(answer);
  if (queued) return;
  queued = true;
  setTimeout(() => {
    queued = false;
    flush();
  }, 0);
}

onmessage = async ({ data: { id, names } }) => {
  try {
    await readEach(names, send);
    flush();
    postMessage({ id, done: true });
  } catch (error) {
    // A fault of this code would otherwise end only this worker's promise,
    // and the index worker would wait for the end of the list for ever.
    if (error instanceof OfflineError) postMessage({ id, offline: { url: error.url, message: error.cause?.message ?? error.message } });
    else postMessage({ id, error: "the document reader failed: " + String(error) });
  }
};
