// A folder of generated definition documents of about 2 KiB each, for the
// browser tests at size and for bench/viewer_search.mjs. Deterministic, so
// that every run reads the same text.
import fs from "node:fs";
import path from "node:path";

const words = ("account address amount balance basket cancel card carrier catalogue charge checkout city code country " +
  "coupon currency customer delivery discount email invoice item label line locale merchant method note number order " +
  "owner parcel payment phone price product quantity refund region return review settled shipment sku status stock tax " +
  "token total warehouse").split(" ");

function random(seed) {
  let state = seed >>> 0;
  return () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

export const generatedName = (k) => `doc_${String(k).padStart(4, "0")}.json`;

// The names document i refers to.
export function generatedLinks(i, count) {
  return [generatedName((i + 1) % count), generatedName((i * 7 + 3) % count)];
}

function makeDocument(i, count, next) {
  const pick = () => words[Math.floor(next() * words.length)];
  const sentence = (n) => Array.from({ length: n }, pick).join(" ") + ".";
  const doc = {
    title: `${pick()} ${pick()} ${i}`,
    kind: i % 3 === 0 ? "endpoint" : "model",
    version: `${1 + (i % 4)}.${i % 10}`,
    owner: `${pick()} team`,
    description: sentence(24),
    fields: [],
    related: generatedLinks(i, count),
  };
  while (JSON.stringify(doc, null, 2).length < 1900) {
    doc.fields.push({
      name: pick() + pick().replace(/^./, (c) => c.toUpperCase()),
      type: next() < 0.5 ? "string" : "integer",
      required: next() < 0.5,
      description: sentence(10),
      ...(next() < 0.3 ? { values: [pick(), pick(), pick()] } : {}),
    });
  }
  return JSON.stringify(doc, null, 2);
}

// Writes count documents into dir/data and the demo's template and docs
// beside them; gives the bytes written.
export function writeGeneratedFolder(dir, count, example) {
  fs.cpSync(path.join(example, "template"), path.join(dir, "template"), { recursive: true });
  fs.cpSync(path.join(example, "docs"), path.join(dir, "docs"), { recursive: true });
  fs.mkdirSync(path.join(dir, "data"), { recursive: true });
  const next = random(15);
  let bytes = 0;
  for (let i = 0; i < count; i++) {
    const text = makeDocument(i, count, next);
    bytes += text.length;
    fs.writeFileSync(path.join(dir, "data", generatedName(i)), text);
  }
  return bytes;
}

// One large definition document of about `bytes` bytes as written with two
// spaces of indentation: many fields, each with a few values and a reference,
// so that the tree has several levels and some text links.
export function makeLargeDocument(bytes, seed = 7) {
  const next = random(seed);
  const pick = () => words[Math.floor(next() * words.length)];
  const sentence = (n) => Array.from({ length: n }, pick).join(" ") + ".";
  const doc = {
    title: `Large definition of ${bytes} bytes`,
    kind: "model",
    version: "1.0",
    owner: "bench team",
    description: sentence(30),
    fields: [],
  };
  let size = JSON.stringify(doc, null, 2).length;
  while (size < bytes) {
    const i = doc.fields.length;
    const field = {
      name: `${pick()}${pick().replace(/^./, (c) => c.toUpperCase())}${i}`,
      type: next() < 0.5 ? "string" : "integer",
      required: next() < 0.5,
      description: sentence(20),
      values: [pick(), pick()],
    };
    doc.fields.push(field);
    size += JSON.stringify(field, null, 2).length + 6 + 4 * 10; // its lines indented two levels deeper, and a comma
  }
  return JSON.stringify(doc, null, 2);
}
