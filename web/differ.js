// The changes between two JSON texts (diff.js), computed in one Web Worker
// that is made on first use and kept. Answers come in the order asked.
let worker = null;
let nextId = 0;
const waiting = new Map(); // id -> { resolve, reject }

function start() {
  worker = new Worker("diff-worker.js", { type: "module" });
  worker.onmessage = ({ data }) => {
    const call = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.error !== undefined) call?.reject(new Error(data.error));
    else call?.resolve(data.changes);
  };
  // A worker that fails fails what it was asked; the next call makes another.
  worker.onerror = (event) => {
    event.preventDefault();
    for (const call of waiting.values()) call.reject(new Error(event.message || "the diff worker failed"));
    waiting.clear();
    worker.terminate();
    worker = null;
  };
}

export function diffTexts(before, after) {
  if (!worker) start();
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, before, after });
  });
}
