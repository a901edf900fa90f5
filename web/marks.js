// Marks the searched words in a text shown in a result, comparing as the
// search does (folded case, accents and ß), and cuts long texts to a window
// around the first of them.
import { fold, isUnspaced } from "./fold.js";

// The folded form of each character of text, with where it came from.
function foldedWithOrigins(text) {
  let folded = "";
  const origin = [];
  let offset = 0;
  for (const char of text) {
    const part = fold(char);
    folded += part;
    for (let i = 0; i < part.length; i++) origin.push(offset);
    offset += char.length;
  }
  origin.push(offset);
  return { folded, origin };
}

// Spans [start, end) of text where a term matches: at the start of a word,
// or anywhere for a term in unspaced script.
function spans(text, terms) {
  const { folded, origin } = foldedWithOrigins(text);
  const found = [];
  for (const term of terms) {
    if (!term) continue;
    const anywhere = isUnspaced(term);
    for (let at = folded.indexOf(term); at >= 0; at = folded.indexOf(term, at + 1)) {
      if (!anywhere && at > 0 && /[\p{L}\p{N}]/u.test(folded[at - 1])) continue;
      found.push([origin[at], origin[at + term.length] ?? text.length]);
    }
  }
  found.sort((a, b) => a[0] - b[0] || b[1] - a[1]);
  const merged = [];
  for (const span of found) {
    const last = merged[merged.length - 1];
    if (last && span[0] <= last[1]) last[1] = Math.max(last[1], span[1]);
    else merged.push([...span]);
  }
  return merged;
}

// The text with every place a term matches wrapped in <mark>.
export function highlight(text, terms) {
  const fragment = document.createDocumentFragment();
  let last = 0;
  for (const [start, end] of spans(text, terms)) {
    fragment.append(text.slice(last, start));
    const mark = document.createElement("mark");
    mark.textContent = text.slice(start, end);
    fragment.append(mark);
    last = end;
  }
  fragment.append(text.slice(last));
  return fragment;
}

// A long text cut to a window around its first matching word.
export function excerpt(text, terms, width = 140) {
  if (text.length <= width) return text;
  const first = spans(text, terms)[0]?.[0] ?? 0;
  const start = Math.max(0, first - 40);
  return (start > 0 ? "…" : "") + text.slice(start, start + width) + (start + width < text.length ? "…" : "");
}
