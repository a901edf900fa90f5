// Reads the documents that references opened in place lead into, off the
// page's thread: the page asks for one node at a time and is sent that node
// alone, so that a large document is parsed here and never crosses whole.
// Each ask reads the document again as net.js does (a 304 when unchanged),
// so that an opened reference follows the disk like the open document.
//
// In:  { id, name, pointer }
// Out: { id, value, title, version } | { id, broken, version } | { id, failure, offline }
//      version: changes whenever the document's text does
import { fetchText, describeFailure, OfflineError } from "./net.js";
import { readDocument } from "./json-read.js";
import { resolvePointer } from "./pointer.js";
import { urls } from "./router.js";
import { REFERENCED_DOCUMENTS_KEPT, REFERENCED_TEXT_KEPT } from "./limits.js";

const parsed = new Map(); // name -> { text, value, reason, version }, the one asked for last at the end
let versions = 0;

async function node({ id, name, pointer }) {
  let text;
  try {
    text = await fetchText(urls.data(name));
  } catch (error) {
    return { id, failure: describeFailure(error), offline: error instanceof OfflineError };
  }
  let doc = parsed.get(name);
  if (!doc || doc.text !== text) {
    const { value, reason } = readDocument(text);
    doc = { text, value, reason, version: ++versions };
  }
  parsed.delete(name);
  parsed.set(name, doc);
  let kept = 0;
  for (const other of parsed.values()) kept += other.text.length;
  for (const [old, other] of parsed) {
    if (old === name || (parsed.size <= REFERENCED_DOCUMENTS_KEPT && kept <= REFERENCED_TEXT_KEPT)) break;
    kept -= other.text.length;
    parsed.delete(old);
  }
  if (doc.reason) return { id, broken: `${name} cannot be read: ${doc.reason}`, version: doc.version };
  const found = resolvePointer(doc.value, pointer);
  if (!found.found) return { id, broken: `${name} has no node at ${pointer}`, version: doc.version };
  return { id, value: found.value, title: doc.value.title, version: doc.version };
}

onmessage = async ({ data }) => {
  try {
    postMessage(await node(data));
  } catch (error) {
    postMessage({ id: data.id, failure: "the reference reader failed: " + String(error?.message ?? error) });
  }
};
