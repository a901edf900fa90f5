// How text is compared by the search: case, accents and ß fold away
// (Café = cafe, Straße = strasse), and text written without spaces (Chinese,
// Japanese) is cut into its characters' runs.

// The characters of scripts that are written without spaces between words.
export const UNSPACED = /[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\u30fc\u3005]/u;
const UNSPACED_RUNS = /[\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\u30fc\u3005]+|[^\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\u30fc\u3005]+/gu;

// As the index library splits words: at spaces, line ends and punctuation.
const BETWEEN_WORDS = /[\n\r\p{Z}\p{P}]+/u;

const PLAIN_ASCII = /^[\x00-\x7f]*$/;

export function fold(text) {
  if (PLAIN_ASCII.test(text)) return text.toLowerCase(); // most words; the rest is slow
  return text.normalize("NFKD").replace(/[\u0300-\u036f]/g, "").normalize("NFC").toLowerCase().replaceAll("ß", "ss");
}

export function isUnspaced(word) {
  return UNSPACED.test(word);
}

// The words of a text, each cut where it passes between spaced and unspaced
// script (データmodel gives データ and model).
export function words(text) {
  const all = text.split(BETWEEN_WORDS);
  if (!UNSPACED.test(text)) return all.filter(Boolean);
  return all.flatMap((word) => word.match(UNSPACED_RUNS) ?? []);
}

// An unspaced run is longer than any word that would be searched for in it;
// its tails are cut to this length.
const TAIL_LENGTH = 12;

// The index terms of a text: every word, and for an unspaced run every tail
// of it, so that a search by prefix finds a word anywhere inside the run
// (ルート is a prefix of the tail ルート of 配送ルート).
export function indexTerms(text) {
  if (!UNSPACED.test(text)) return words(text);
  const terms = [];
  for (const word of words(text)) {
    if (!isUnspaced(word)) {
      terms.push(word);
      continue;
    }
    const chars = [...word];
    for (let i = 0; i < chars.length; i++) terms.push(chars.slice(i, i + TAIL_LENGTH).join(""));
  }
  return terms;
}
