import { test } from "node:test";
import assert from "node:assert/strict";
import { fold, words, indexTerms } from "./fold.js";

test("case, accents, ß and compatibility forms fold away", () => {
  const cases = [
    ["Café", "cafe"], ["STRASSE", "strasse"], ["Straße", "strasse"], ["ẞ", "ss"], ["Ærø", "ærø"],
    ["naïve résumé", "naive resume"], ["ﬁle", "file"], ["ＡＢＣ", "abc"], ["配送ルート", "配送ルート"],
  ];
  for (const [text, folded] of cases) assert.equal(fold(text), folded, text);
});

test("words are cut at spaces and punctuation and where unspaced script begins or ends", () => {
  assert.deepEqual(words("GET /v2/vehicles"), ["GET", "v2", "vehicles"]);
  assert.deepEqual(words("データmodel, 配送ルートの一覧"), ["データ", "model", "配送ルートの一覧"]);
  assert.deepEqual(words("e-mail"), ["e", "mail"]);
});

test("an unspaced run is indexed by every tail, so a word inside it is a prefix of one", () => {
  assert.deepEqual(indexTerms("配送ルート and more"), ["配送ルート", "送ルート", "ルート", "ート", "ト", "and", "more"]);
  const long = "あ".repeat(20);
  assert.ok(indexTerms(long).every((term) => [...term].length <= 12), "tails are cut to twelve characters");
  assert.equal(indexTerms(long).length, 20);
});
