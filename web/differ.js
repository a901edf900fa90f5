// The changes between two JSON texts (diff.js), computed in one Web Worker
// that is made on first use and kept; one that fails fails what it was
// asked, and the next call makes another.
import { workerOnDemand } from "./worker-call.js";

const worker = workerOnDemand(() => new Worker("diff-worker.js", { type: "module" }), { name: "the diff worker" });

export async function diffTexts(before, after) {
  return (await worker.call({ before, after })).changes;
}
