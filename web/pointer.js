// JSON Pointers (RFC 6901) and their form in the page's address.

export function pointerOf(tokens) {
  return tokens.map((token) => "/" + String(token).replaceAll("~", "~0").replaceAll("/", "~1")).join("");
}

export function childPointer(parent, token) {
  return parent + pointerOf([token]);
}

// Gives the reference tokens of a pointer, or null when it is not one.
export function parsePointer(pointer) {
  if (pointer === "") return [];
  if (!pointer.startsWith("/") || /~[^01]|~$/.test(pointer)) return null;
  return pointer.slice(1).split("/").map((token) => token.replaceAll("~1", "/").replaceAll("~0", "~"));
}

// Gives { found, value } for the node that pointer names in value.
export function resolvePointer(value, pointer) {
  const tokens = parsePointer(pointer);
  if (tokens === null) return { found: false };
  let node = value;
  for (const token of tokens) {
    if (Array.isArray(node)) {
      if (!/^(0|[1-9][0-9]*)$/.test(token) || Number(token) >= node.length) return { found: false };
      node = node[Number(token)];
    } else if (node !== null && typeof node === "object" && Object.hasOwn(node, token)) {
      node = node[token];
    } else {
      return { found: false };
    }
  }
  return { found: true, value: node };
}

// In the address a pointer is percent-encoded; its slashes stay readable.
export function encodeForHash(text) {
  return encodeURIComponent(text).replace(/%2F/gi, "/");
}
