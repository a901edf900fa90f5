#!/usr/bin/env node
// What the viewer's memory of the last visit costs, measured in Chromium
// against the real server. Run by hand:
//
//   node bench/viewer_visits.mjs [--binary build/defview] [--site build/site]
//        [--documents 2000,10000] [--opened 60] [--server-cpus 12,13]
//
// Pin the browser by running the whole script under taskset (Chromium is
// its child); --server-cpus puts the server on cores of its own.
//
// For each size it writes that many generated documents of about 2 KiB into
// a scratch folder, serves it with defview on a free loopback port and opens
// the viewer in a browser profile on disk: the first visit until its memory
// is written, then --opened documents one after another (more than the
// versions kept, so the kept texts reach their count), then the storage the
// origin uses (navigator.storage.estimate(), and the profile's IndexedDB
// folder on disk). A second visit after 1 % of the documents were edited:
// until the list marks them, and the main thread's longest task meanwhile.
// Prints Markdown table rows.
import { parseArgs } from "node:util";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { writeGeneratedFolder, generatedName } from "../server/tests/browser/generated.mjs";
import { freePort, launchOptions, playwrightChromium, sleep, startServer as startServerIn } from "./viewer_bench.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    binary: { type: "string", default: path.join(repo, "build", "defview") },
    site: { type: "string", default: path.join(repo, "build", "site") },
    documents: { type: "string", default: "2000,10000" },
    opened: { type: "string", default: "60" },
    "server-cpus": { type: "string" },
  },
});
const SIZES = options.documents.split(",").map(Number);
const OPENED = Number(options.opened);
const WAIT_MS = 120_000;

const mib = (bytes) => `${(bytes / 1048576).toFixed(2)} MiB`;


function startServer(scratch, port) {
  return startServerIn({ binary: options.binary, site: options.site, folder: scratch, port, cpus: options["server-cpus"] });
}

function folderBytes(dir) {
  if (!fs.existsSync(dir)) return 0;
  let sum = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    sum += entry.isDirectory() ? folderBytes(file) : fs.statSync(file).size;
  }
  return sum;
}

const watchLongTasks = () => {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push(entry.duration);
  }).observe({ type: "longtask", buffered: true });
};

async function measure(count, chromium) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-visits-"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-visits-profile-"));
  let server = null;
  let context = null;
  const rows = [];
  const row = (what, value) => rows.push(`| ${count} | ${what} | ${value} |`);
  try {
    writeGeneratedFolder(scratch, count, path.join(repo, "example"));
    let base;
    ({ server, base } = await startServer(scratch, await freePort()));
    context = await chromium.launchPersistentContext(profile, {
      ...launchOptions(),
      viewport: { width: 1280, height: 860 },
    });
    context.setDefaultTimeout(WAIT_MS);

    // The first visit, and documents opened one after another.
    let page = await context.newPage();
    await page.addInitScript(watchLongTasks);
    const started = Date.now();
    await page.goto(base);
    await page.waitForFunction((n) => document.body.dataset.remembered === String(n), count, { polling: 20 });
    const first = Date.now() - started;
    await sleep(2000);
    row("first visit: until its documents are remembered / the longest main-thread task of the visit",
      `${first} ms / ${Math.round(await page.evaluate(() => Math.max(0, ...window.benchLongTasks)))} ms`);
    for (let k = 0; k < OPENED; k++) {
      const name = generatedName(k);
      await page.evaluate((hash) => { location.hash = hash; }, "#doc=" + name);
      await page.waitForFunction((wanted) => document.body.dataset.shownRemembered === wanted, name, { polling: 20 });
    }
    const estimate = await page.evaluate(() => navigator.storage.estimate());
    row(`storage used after ${OPENED} documents shown (estimate: all / IndexedDB)`,
      `${mib(estimate.usage)} / ${mib(estimate.usageDetails?.indexedDB ?? estimate.usage)}`);
    const kept = await page.evaluate(() => new Promise((resolve, reject) => {
      const request = indexedDB.open("defview-visits");
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const all = request.result.transaction("memory").objectStore("memory").getAll();
        all.onsuccess = () => {
          const texts = all.result.filter((record) => record.text !== undefined);
          const documents = all.result.find((record) => record.documents)?.documents ?? [];
          resolve({ texts: texts.length, textChars: texts.reduce((sum, r) => sum + r.text.length, 0), documentsChars: JSON.stringify(documents).length });
        };
      };
    }));
    row("kept: fingerprints (as JSON) / versions shown, their characters",
      `${(kept.documentsChars / 1024).toFixed(0)} Ki characters / ${kept.texts} versions, ${(kept.textChars / 1024).toFixed(0)} Ki characters`);
    await page.close();
    await sleep(1000); // the browser writes the database out
    row("IndexedDB folder of the profile on disk", mib(folderBytes(path.join(profile, "Default", "IndexedDB"))));

    // The second visit, after 1 % of the documents were edited.
    const edited = Math.max(1, Math.floor(count / 100));
    for (let k = 0; k < edited; k++) {
      const file = path.join(scratch, "data", generatedName(k * 97 % count));
      fs.writeFileSync(file, fs.readFileSync(file, "utf8").replace('"title": "', '"title": "Edited '));
    }
    page = await context.newPage();
    await page.addInitScript(watchLongTasks);
    const again = Date.now();
    await page.goto(base);
    await page.locator("#since-status", { hasText: `${edited} changed` }).waitFor();
    const marked = Date.now() - again;
    await sleep(2000);
    const longest = await page.evaluate(() => Math.max(0, ...window.benchLongTasks));
    row(`second visit, ${edited} documents edited: until the list marks them / the longest main-thread task of the visit`,
      `${marked} ms / ${Math.round(longest)} ms`);
    await page.close();
  } finally {
    if (context) await Promise.race([context.close(), sleep(5000)]);
    if (server) server.kill("SIGTERM");
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 30, retryDelay: 100 });
  }
  return rows;
}

const chromium = playwrightChromium();
console.log(`| documents | measured | value |\n|---|---|---|`);
for (const count of SIZES) for (const line of await measure(count, chromium)) console.log(line);
