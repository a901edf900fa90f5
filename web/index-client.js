// The page's side of the index worker: it hands on the list of documents
// and the open document's new text, and gives query answers as promises.
import { callWorker } from "./worker-call.js";

// The worker starts when this module runs. The page names this module before
// app.js, so that the worker loads while the rest of the viewer does and is
// ready when the catalogue arrives: a list handed to a worker still loading
// waits for the page's next free moment, after the list is laid out.
const worker = new Worker("index-worker.js", { type: "module" });

export function startIndex({ onProgress, onReady, onFault }) {
  let lists = 0;
  // The worker's news comes as it likes; only search answers a call. A
  // worker that fails rejects the searches waiting and every later one.
  const calls = callWorker(worker, {
    name: "the index worker",
    onPush(data) {
      if (data.type === "progress") onProgress(data);
      else if (data.type === "fault") onFault(data.message);
      else if (data.type === "ready") onReady(data);
    },
    onFailure: onFault,
  });
  return {
    // files: [{ fileName, describe }]; check: they come from the data folder.
    // Gives the number that the answers about this list carry.
    setFiles(files, pages, { check = false, reload = false } = {}) {
      const seq = ++lists;
      worker.postMessage({ type: "files", seq, files, pages, check, reload });
      return seq;
    },
    updateDocument(fileName, text) {
      worker.postMessage({ type: "document", fileName, text });
    },
    // The live check's tick: the index checks a batch of its documents
    // against the disk, leaving out those named in skip, which their views read.
    revalidate(skip) {
      worker.postMessage({ type: "revalidate", skip });
    },
    search(query, limit) {
      return calls.call({ type: "search", query, limit });
    },
  };
}
