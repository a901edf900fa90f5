#!/usr/bin/env node
// How long the viewer's structural diff takes for two versions of a large
// document, and what it costs the page's main thread. Run by hand:
//
//   node bench/viewer_diff.mjs [--binary build/defview] [--site build/site] [--mib 2] [--runs 7]
//
// It writes two versions of a generated document of MIB MiB each into a
// scratch folder (the second with values changed, members added, array items
// removed, added and moved), in two shapes: pretty-printed as people write
// definitions, and compact with many small values (more nodes to the byte).
// It times the diff in node and, in Chromium against the real server, on the
// page's main thread (parsing both texts and the diff as one task, with the
// longest task seen) and in the viewer's diff worker, where the viewer runs
// it: the time until the answer, and the longest main-thread task meanwhile.
import { parseArgs } from "node:util";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { diffValues } from "../web/diff.js";
import { freePort, launchOptions, playwrightChromium } from "./viewer_bench.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    binary: { type: "string", default: path.join(repo, "build", "defview") },
    site: { type: "string", default: path.join(repo, "build", "site") },
    mib: { type: "string", default: "2" },
    runs: { type: "string", default: "7" },
  },
});
const BYTES = Number(options.mib) * 1024 * 1024;
const RUNS = Number(options.runs);

function random(seed) {
  let state = seed >>> 0;
  return () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

const words = ("account address amount balance basket cancel card carrier charge checkout city code country coupon " +
  "currency customer delivery discount email invoice item label line merchant method note number order owner parcel " +
  "payment phone price product quantity refund region return shipment sku status stock tax token total warehouse").split(" ");

// A definition document of models, each with a list of fields.
function makeVersions(compact) {
  const next = random(23);
  const pick = () => words[Math.floor(next() * words.length)];
  const before = { title: "Generated catalogue", version: "1.0", models: [] };
  let size = 0;
  for (let m = 0; size < BYTES; m++) {
    const fields = Array.from({ length: 20 }, (_, f) => ({
      name: `${pick()}${f}`, type: next() < 0.5 ? "string" : "integer", required: next() < 0.5,
      description: compact ? pick() : Array.from({ length: 12 }, pick).join(" ") + ".",
      ...(compact ? { range: [f, f + 1, f * 2], flags: { a: f % 2 === 0, b: f % 3 === 0 } } : {}),
      ...(next() < 0.3 ? { values: [pick(), pick(), pick()] } : {}),
    }));
    const model = { name: `model_${m}`, owner: `${pick()} team`, fields, related: [`model_${m + 1}.json`] };
    before.models.push(model);
    size += (compact ? JSON.stringify(model) : JSON.stringify(model, null, 2)).length;
  }
  const after = structuredClone(before);
  after.version = "1.1";
  after.models.forEach((model, m) => {
    if (m % 5 === 0) model.fields[3].description = "Changed in this version.";
    if (m % 7 === 0) model.fields.splice(10, 1);
    if (m % 9 === 0) model.fields.push({ name: "added", type: "string", required: false, description: "New." });
    if (m % 11 === 0) model.fields.push(model.fields.shift());
    if (m % 13 === 0) model.deprecated = true;
  });
  after.models.splice(40, 1);
  return compact ? [JSON.stringify(before), JSON.stringify(after)] : [JSON.stringify(before, null, 2), JSON.stringify(after, null, 2)];
}


function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const shapes = [["pretty-printed", makeVersions(false)], ["compact", makeVersions(true)]];
const inNode = shapes.map(([, [beforeText, afterText]]) => {
  const times = [];
  let changes = [];
  for (let run = 0; run < RUNS; run++) {
    const before = JSON.parse(beforeText);
    const after = JSON.parse(afterText);
    const started = performance.now();
    changes = diffValues(before, after);
    times.push(performance.now() - started);
  }
  const kinds = {};
  for (const change of changes) kinds[change.kind] = (kinds[change.kind] ?? 0) + 1;
  return { times, count: changes.length, kinds };
});

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-diff-"));
let server = null;
let browser = null;
try {
  fs.mkdirSync(path.join(scratch, "data"));
  shapes.forEach(([, texts], k) => texts.forEach((text, v) => fs.writeFileSync(path.join(scratch, "data", `big${k}_v${v + 1}.json`), text)));
  const port = await freePort();
  server = spawn(path.resolve(options.binary), ["-static", path.resolve(options.site), "-p", String(port)],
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

  const chromium = playwrightChromium();
  browser = await chromium.launch(launchOptions());
  const page = await browser.newPage();
  await page.goto(base);
  const inPage = [];
  for (let k = 0; k < shapes.length; k++) {
    inPage.push(await page.evaluate(async ({ runs, names }) => {
      const { diffValues } = await import("./diff.js");
      const [before, after] = await Promise.all(names.map(async (name) => (await fetch("data/" + name, { cache: "no-store" })).text()));
      let longest = 0;
      const observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
      });
      observer.observe({ type: "longtask" });
      const diffMs = [];
      const taskMs = [];
      for (let run = 0; run < runs; run++) {
        // One task, as a live refresh: parse both versions, then the diff.
        const started = performance.now();
        const a = JSON.parse(before);
        const b = JSON.parse(after);
        const parsed = performance.now();
        diffValues(a, b);
        diffMs.push(performance.now() - parsed);
        taskMs.push(performance.now() - started);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await new Promise((resolve) => setTimeout(resolve, 100)); // the last entries arrive
      const mainLongest = longest;

      const { diffTexts } = await import("./differ.js");
      await diffTexts("{}", "{}"); // the worker is up and its modules are loaded
      await new Promise((resolve) => setTimeout(resolve, 100));
      longest = 0;
      const workerMs = [];
      for (let run = 0; run < runs; run++) {
        const started = performance.now();
        await diffTexts(before, after);
        workerMs.push(performance.now() - started);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
      observer.disconnect();
      return { diffMs, taskMs, longest: mainLongest, workerMs, workerLongest: longest };
    }, { runs: RUNS, names: [`big${k}_v1.json`, `big${k}_v2.json`] }));
  }

  const ms = (value) => value.toFixed(0) + " ms";
  const size = (text) => (text.length / 1048576).toFixed(2) + " MiB";
  console.log(`node ${process.version}, Chromium ${browser.version()}; medians of ${RUNS} runs.`);
  console.log("");
  console.log("| Versions | Changes | diff in node | diff on Chromium's main thread | parse both and diff, one task | longest task | in the worker, until the answer | longest main-thread task meanwhile |");
  console.log("|---|---|---|---|---|---|---|---|");
  shapes.forEach(([shape, [beforeText, afterText]], k) => {
    const { count, kinds, times } = inNode[k];
    const { diffMs, taskMs, longest, workerMs, workerLongest } = inPage[k];
    console.log(`| ${shape}, ${size(beforeText)} and ${size(afterText)} | ${count} (${Object.entries(kinds).map(([kind, n]) => `${n} ${kind}`).join(", ")}) ` +
      `| ${ms(median(times))} | ${ms(median(diffMs))} (slowest ${ms(Math.max(...diffMs))}) | ${ms(median(taskMs))} ` +
      `| ${longest ? ms(longest) : "none over 50 ms"} | ${ms(median(workerMs))} | ${workerLongest ? ms(workerLongest) : "none over 50 ms"} |`);
  });
} finally {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  fs.rmSync(scratch, { recursive: true, force: true });
}
