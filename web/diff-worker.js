// The diff of two versions of a document, off the page's thread: parsing
// and comparing two large versions can take longer than a task may.
import { diffValues } from "./diff.js";

onmessage = ({ data: { id, before, after } }) => {
  try {
    postMessage({ id, changes: diffValues(JSON.parse(before), JSON.parse(after)) });
  } catch (error) {
    postMessage({ id, error: String(error?.message ?? error) });
  }
};
