// Every fetch of the viewer goes through here, and every failure is turned
// into one readable sentence.
//
// The viewer must show every edit of a file, also one made within the same
// second as the copy it holds. Last-Modified has whole seconds only, so a
// conditional request for a file that changed again within its
// Last-Modified second would answer 304 and hide the edit. The viewer
// therefore validates by itself, outside the browser's cache: a copy whose
// Last-Modified is at least two seconds older than the server's Date is
// asked for with If-Modified-Since (an unchanged file costs a 304); any
// other copy is fetched whole until its time has settled. An answer with an
// ETag is revalidated with If-None-Match, which has no such blind second.

export class HttpError extends Error {
  constructor(url, status, statusText, body) {
    super(`${url} answered ${status}`);
    this.url = url;
    this.status = status;
    this.statusText = statusText;
    this.body = body;
  }
}

// The server did not answer: the connection failed or was closed. Only the
// network itself raises it, so a fault in the viewer's own code never reads
// as the server being down.
export class OfflineError extends Error {
  constructor(url, cause) {
    super(`no answer from the server for ${url}: the connection failed or was closed`, { cause });
    this.url = url;
  }
}

// The server's refusals are short plain-text lines; keep a long HTML error
// page from flooding the message.
function firstLine(text) {
  const line = text.trim().split("\n", 1)[0] ?? "";
  return line.length > 200 ? line.slice(0, 200) + "…" : line;
}

const SETTLED_MS = 2000;
const copies = new Map(); // url -> { text, lastModified, settled, etag }

function isSettled(lastModified, date) {
  const modified = Date.parse(lastModified ?? "");
  const now = Date.parse(date ?? "");
  return Number.isFinite(modified) && Number.isFinite(now) && now - modified >= SETTLED_MS;
}

function conditions(copy) {
  const headers = {};
  if (copy?.etag) headers["If-None-Match"] = copy.etag;
  if (copy?.settled) headers["If-Modified-Since"] = copy.lastModified;
  return headers;
}

async function request(url, copy) {
  try {
    const response = await fetch(url, { cache: "no-store", headers: conditions(copy) });
    // A byte-order mark is kept, so that a document that starts with one is
    // refused here as the catalogue refuses it.
    const body = response.status === 304 ? "" : new TextDecoder("utf-8", { ignoreBOM: true }).decode(await response.arrayBuffer());
    return { response, body };
  } catch (error) {
    if (error instanceof TypeError) throw new OfflineError(url, error);
    throw error;
  }
}

// Gives the current text of url; a 304 gives the copy held from before.
export async function fetchText(url) {
  const copy = copies.get(url);
  const { response, body } = await request(url, copy);
  if (response.status === 304 && copy) return copy.text;
  if (!response.ok) {
    copies.delete(url);
    throw new HttpError(url, response.status, response.statusText, firstLine(body));
  }
  const lastModified = response.headers.get("Last-Modified");
  const etag = response.headers.get("ETag");
  if (lastModified || etag) {
    copies.set(url, { text: body, lastModified, etag, settled: Boolean(lastModified) && isSettled(lastModified, response.headers.get("Date")) });
  } else {
    copies.delete(url);
  }
  return body;
}

// A read that keeps no copy, for the many documents of the index: the
// caller keeps the stamp of the answer ({ lastModified, settled }) and hands
// it back for the next read, which is conditional when the stamp has
// settled. Gives { text, stamp } for a whole answer, or { unchanged: true }.
// A 304 whose Last-Modified is not the stamp's means that the file was
// replaced by one with an older time (restored from a copy that kept its
// time), which the server does not count as modified: it is read whole.
export async function fetchStamped(url, stamp = null) {
  const { response, body } = await request(url, stamp);
  if (response.status === 304 && stamp) {
    const lastModified = response.headers.get("Last-Modified");
    if (lastModified === null || lastModified === stamp.lastModified) return { unchanged: true };
    return fetchStamped(url, null);
  }
  if (!response.ok) throw new HttpError(url, response.status, response.statusText, firstLine(body));
  const lastModified = response.headers.get("Last-Modified");
  return { text: body, stamp: { lastModified, settled: Boolean(lastModified) && isSettled(lastModified, response.headers.get("Date")) } };
}

// Forgets the copies held, so that the next fetch of each is a whole one.
export function forgetCopies() {
  copies.clear();
}

export function describeFailure(error) {
  if (error instanceof HttpError) {
    if (error.body.startsWith(String(error.status))) return `${error.url} answered ${error.body}`;
    const reason = [error.status, error.statusText].filter(Boolean).join(" ");
    return `${error.url} answered ${reason}` + (error.body ? ` (${error.body})` : "");
  }
  if (error instanceof OfflineError) return `no answer from the server: the connection failed or was closed (${error.cause?.message ?? error.message})`;
  if (error instanceof SyntaxError) return `the answer is not valid JSON (${error.message})`;
  return String(error?.message ?? error);
}
