// Every fetch of the viewer goes through here: always revalidated with the
// server (no-cache makes the browser send If-Modified-Since and accept a 304),
// and every failure turned into one readable sentence.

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

export async function fetchText(url) {
  const response = await fetch(url, { cache: "no-cache" });
  const body = await response.text();
  if (!response.ok) throw new HttpError(url, response.status, response.statusText, firstLine(body));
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
