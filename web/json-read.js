// Reads a definition document as the catalogue does, and says in words what
// keeps a file out: where the JSON breaks (line and column), or a title that
// is missing or not a text.

// Finds where text stops being JSON: { offset, what }. Called only after
// JSON.parse has refused the text, whose messages differ between engines.
function locateFault(text) {
  let at = 0;
  const fail = (what) => { throw { offset: at, what: at >= text.length ? "unexpected end of the file" : what }; };
  const space = () => { while (at < text.length && " \t\r\n".includes(text[at])) at++; };
  const literal = (word) => {
    if (text.startsWith(word, at)) at += word.length;
    else fail("unexpected character");
  };
  const string = () => {
    at++; // the opening quote
    while (at < text.length && text[at] !== '"') {
      const c = text.charCodeAt(at);
      if (c < 0x20) fail("control character in a text");
      if (text[at] === "\\") {
        at++;
        if (text[at] === "u") {
          if (!/^[0-9a-fA-F]{4}$/.test(text.slice(at + 1, at + 5))) fail("bad \\u escape");
          at += 4;
        } else if (!'"\\/bfnrt'.includes(text[at] ?? "")) fail("bad escape");
      }
      at++;
    }
    if (at >= text.length) fail("unterminated text");
    at++;
  };
  const number = () => {
    const match = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/.exec(text.slice(at));
    if (!match || match[0] === "-") fail("bad number");
    at += match[0].length;
  };
  const value = () => {
    space();
    const c = text[at];
    if (c === undefined) fail("unexpected end of the file");
    else if (c === "{") container("}", true);
    else if (c === "[") container("]", false);
    else if (c === '"') string();
    else if (c === "-" || (c >= "0" && c <= "9")) number();
    else if (c === "t") literal("true");
    else if (c === "f") literal("false");
    else if (c === "n") literal("null");
    else fail("unexpected character");
  };
  const container = (close, object) => {
    at++;
    space();
    if (text[at] === close) return void at++;
    for (;;) {
      if (object) {
        space();
        if (text[at] !== '"') fail(text[at] === close ? "trailing comma" : "expected a member name in quotes");
        string();
        space();
        if (text[at] !== ":") fail("expected ':' after a member name");
        at++;
      }
      value();
      space();
      if (text[at] === ",") {
        at++;
        space();
        if (!object && text[at] === close) fail("trailing comma");
        continue;
      }
      if (text[at] === close) return void at++;
      fail(text[at] === undefined ? "unexpected end of the file" : `expected ',' or '${close}'`);
    }
  };
  try {
    value();
    space();
    if (at < text.length) fail("more text after the value");
  } catch (fault) {
    if (fault && typeof fault.offset === "number") return fault;
    throw fault;
  }
  return { offset: 0, what: "not JSON" };
}

function lineAndColumn(text, offset) {
  const before = text.slice(0, offset);
  const line = before.split("\n").length;
  return { line, column: offset - before.lastIndexOf("\n") };
}

// Gives { value } or { reason }.
export function readDocument(text) {
  if (text.startsWith("\ufeff")) return { reason: "it starts with a byte-order mark, which JSON does not allow" };
  try {
    return { value: JSON.parse(text) };
  } catch {
    const { offset, what } = locateFault(text);
    const { line, column } = lineAndColumn(text, offset);
    return { reason: `invalid JSON at line ${line}, column ${column}: ${what}` };
  }
}

// Gives the reason a parsed document cannot be catalogued, or null.
export function titleProblem(value) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return "the top-level value is not an object";
  if (typeof value.title !== "string") return `"title" is missing or not a text`;
  return null;
}
