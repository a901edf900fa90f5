// Every fetch of the viewer goes through here, and every failure is turned
// into one readable sentence.
//
// The viewer must show every edit of a file, also one made within the same
// second as the copy it holds. Files have Last-Modified as their only
// validator, in whole seconds, so a conditional request for a file that
// changed again within its Last-Modified second answers 304 and hides the
// edit. The viewer therefore validates by itself, outside the browser's
// cache: a copy whose Last-Modified is at least two seconds older than the
// server's Date is asked for with If-Modified-Since (an unchanged file costs
// a 304); any other copy is fetched whole until its time has settled. An
// answer with an ETag (the catalogue's, taken from its bytes) is asked for
// with If-None-Match at once: that tag changes with every edit.

export class HttpError extends Error {
  constructor(url, status, statusText, body) {
    super(`${url} answered ${status}`);
    this.url = url;
    this.status = status;
    this.statusText = statusText;
    this.body = body;
  }
}

// The server's refusals are short plain-text lines; keep a long HTML error
// page from flooding the message.
function firstLine(text) {
  const line = text.trim().split("\n", 1)[0] ?? "";
  return line.length > 200 ? line.slice(0, 200) + "…" : line;
}

const SETTLED_MS = 2000;
const copies = new Map(); // url -> { text, etag, lastModified, settled }

function isSettled(lastModified, date) {
  const modified = Date.parse(lastModified ?? "");
  const now = Date.parse(date ?? "");
  return Number.isFinite(modified) && Number.isFinite(now) && now - modified >= SETTLED_MS;
}

// Gives the current text of url; a 304 gives the copy held from before.
export async function fetchText(url) {
  const copy = copies.get(url);
  const headers = copy?.etag ? { "If-None-Match": copy.etag }
    : copy?.settled ? { "If-Modified-Since": copy.lastModified } : {};
  const response = await fetch(url, { cache: "no-store", headers });
  if (response.status === 304 && copy) return copy.text;
  const body = await response.text();
  if (!response.ok) {
    copies.delete(url);
    throw new HttpError(url, response.status, response.statusText, firstLine(body));
  }
  const etag = response.headers.get("ETag");
  const lastModified = response.headers.get("Last-Modified");
  if (etag) copies.set(url, { text: body, etag });
  else if (lastModified) copies.set(url, { text: body, lastModified, settled: isSettled(lastModified, response.headers.get("Date")) });
  else copies.delete(url);
  return body;
}

export function describeFailure(error) {
  if (error instanceof HttpError) {
    if (error.body.startsWith(String(error.status))) return `${error.url} answered ${error.body}`;
    const reason = [error.status, error.statusText].filter(Boolean).join(" ");
    return `${error.url} answered ${reason}` + (error.body ? ` (${error.body})` : "");
  }
  if (error instanceof SyntaxError) return `the answer is not valid JSON (${error.message})`;
  if (error instanceof TypeError) return `no answer from the server: the connection failed or was closed (${error.message})`;
  return String(error?.message ?? error);
}
