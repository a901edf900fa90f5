#!/usr/bin/env node
// How long the viewer takes to index a large catalogue and to answer a
// search, measured in Chromium against the real server. Run by hand:
//
//   node bench/viewer_search.mjs [--binary build/defview] [--site build/site] [--documents 500]
//
// It writes DOCUMENTS generated documents of about 2 KiB into a scratch
// folder, serves it with defview on a free loopback port and prints the
// figures as Markdown table rows.
import { parseArgs } from "node:util";
import { createRequire } from "node:module";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    binary: { type: "string", default: path.join(repo, "build", "defview") },
    site: { type: "string", default: path.join(repo, "build", "site") },
    documents: { type: "string", default: "500" },
    runs: { type: "string", default: "5" },
  },
});
const COUNT = Number(options.documents);
const RUNS = Number(options.runs);
const QUERY_REPEATS = 50;

const words = ("account address amount balance basket cancel card carrier catalogue charge checkout city code country " +
  "coupon currency customer delivery discount email invoice item label line locale merchant method note number order " +
  "owner parcel payment phone price product quantity refund region return review shipment sku status stock tax " +
  "token total warehouse").split(" ");

// A deterministic generator, so that every run indexes the same text.
function random(seed) {
  let state = seed >>> 0;
  return () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function makeDocument(i, next) {
  const pick = () => words[Math.floor(next() * words.length)];
  const sentence = (n) => Array.from({ length: n }, pick).join(" ") + ".";
  const name = (k) => `doc_${String(k).padStart(4, "0")}.json`;
  const doc = {
    title: `${pick()} ${pick()} ${i}`,
    kind: i % 3 === 0 ? "endpoint" : "model",
    version: `${1 + (i % 4)}.${i % 10}`,
    owner: `${pick()} team`,
    description: sentence(24),
    fields: [],
    related: [name((i + 1) % COUNT), name((i * 7 + 3) % COUNT)],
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
  return [name(i), JSON.stringify(doc, null, 2)];
}

async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve, reject) => probe.once("error", reject).listen(0, "127.0.0.1", resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-viewer-"));
let server = null;
let browser = null;
try {
  fs.cpSync(path.join(repo, "example", "template"), path.join(scratch, "template"), { recursive: true });
  fs.cpSync(path.join(repo, "example", "docs"), path.join(scratch, "docs"), { recursive: true });
  fs.mkdirSync(path.join(scratch, "data"));
  const next = random(15);
  let bytes = 0;
  for (let i = 0; i < COUNT; i++) {
    const [name, text] = makeDocument(i, next);
    bytes += text.length;
    fs.writeFileSync(path.join(scratch, "data", name), text);
  }

  const port = await freePort();
  server = spawn(path.resolve(options.binary), ["-static", path.resolve(options.site), "-docs", "docs", "-p", String(port)],
    { cwd: scratch, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}/`;
  for (let tries = 0; ; tries++) {
    try {
      if ((await fetch(base + "api/view")).ok) break;
    } catch {
      if (tries > 100) throw new Error("the server did not start");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  const { chromium } = createRequire(path.join(repo, "web", "package.json"))("playwright-core");
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const page = await browser.newPage();

  // The page as a reader opens it: catalogue, every document, the index.
  const opened = [];
  for (let run = 0; run < RUNS; run++) {
    const started = Date.now();
    await page.goto(base);
    await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: 60_000 });
    opened.push(Date.now() - started);
  }

  // The parts on their own, through the viewer's own modules in the page.
  const parts = await page.evaluate(async ({ runs, queries, repeats }) => {
    const { loadCorpus } = await import("./corpus.js");
    const { buildIndex, search } = await import("./search.js");
    const files = JSON.parse(await (await fetch("api/view", { cache: "no-store" })).text()).files;
    const urls = { data: (n) => "data/" + encodeURIComponent(n), docs: (p) => "docs/" + p };
    const fetchMs = [];
    const buildMs = [];
    let corpus;
    let index;
    for (let run = 0; run < runs; run++) {
      let t = performance.now();
      corpus = await loadCorpus(files, ["guide.md", "format.md"], urls);
      fetchMs.push(performance.now() - t);
      t = performance.now();
      index = buildIndex(corpus.documents, corpus.pages);
      buildMs.push(performance.now() - t);
    }
    const queryMs = {};
    const hits = {};
    for (const query of queries) {
      queryMs[query] = [];
      for (let i = 0; i < repeats; i++) {
        const t = performance.now();
        hits[query] = search(index, query).length;
        queryMs[query].push(performance.now() - t);
      }
    }
    return { fetchMs, buildMs, queryMs, hits, entries: index.documentCount, documents: corpus.documents.length };
  }, { runs: RUNS, queries: ["warehouse", "ware", "warehose", "customer email", "refund status"], repeats: QUERY_REPEATS });

  const ms = (value) => value.toFixed(1) + " ms";
  console.log(`${parts.documents} documents, ${(bytes / 1024).toFixed(0)} KiB in all (${(bytes / COUNT / 1024).toFixed(2)} KiB each), ` +
    `${parts.entries} indexed entries; Chromium ${browser.version()}; medians of ${RUNS} runs, queries of ${QUERY_REPEATS}.`);
  console.log("");
  console.log("| What | Time |");
  console.log("|---|---|");
  console.log(`| open the page until the index is ready | ${ms(median(opened))} |`);
  console.log(`| fetch every document again (conditional, 304) | ${ms(median(parts.fetchMs))} |`);
  console.log(`| build the index | ${ms(median(parts.buildMs))} |`);
  for (const [query, times] of Object.entries(parts.queryMs)) {
    console.log(`| query \`${query}\` (${parts.hits[query]} results) | ${ms(median(times))} (95th percentile ${ms(percentile(times, 0.95))}) |`);
  }
} finally {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  fs.rmSync(scratch, { recursive: true, force: true });
}
