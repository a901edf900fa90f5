#!/usr/bin/env node
// What opening a reference in place costs the viewer, measured in Chromium
// against the real server. Run by hand, pinned to a few cores:
//
//   taskset -c 4-7 node bench/viewer_refs.mjs [--binary build/defview] [--site build/site]
//        [--mib 10] [--documents 10000] [--runs 3]
//
// A folder of --documents generated documents of about 2 KiB, and one of
// --mib MiB beside them (large.json) whose first fields hold a "$ref" into
// itself and into a small document, and a small document (refers.json)
// with a "$ref" into the large one. For each reference: the JSON tree open
// at the reference, "Open here" pressed, until the branch shows its first
// line, and the longest main-thread task meanwhile (from the Long Tasks
// API: none under 50 ms is named). Medians of the runs, each in a fresh tab.
import { parseArgs } from "node:util";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { writeGeneratedFolder, makeLargeDocument, generatedName } from "../server/tests/browser/generated.mjs";
import { freePort, launchOptions, median, playwrightChromium, sleep } from "./viewer_bench.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    binary: { type: "string", default: path.join(repo, "build", "defview") },
    site: { type: "string", default: path.join(repo, "build", "site") },
    mib: { type: "string", default: "10" },
    documents: { type: "string", default: "10000" },
    runs: { type: "string", default: "3" },
  },
});
const RUNS = Number(options.runs);
const WAIT_MS = 120_000;


const longTask = (ms) => (ms === 0 ? "none over 50 ms" : `${Math.round(ms)} ms`);

const watchLongTasks = () => {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });
};

// In the page: presses "Open here" on the row of pointer and polls until
// the branch under it shows its first line; gives that time and the
// longest task since the press.
function openInPlace(page, pointer) {
  return page.evaluate(async ({ pointer, wait }) => {
    const row = document.querySelector(`#tree .tree-row[data-pointer="${pointer}"]`);
    const began = performance.now();
    row.querySelector(":scope > .tree-open-ref").click();
    const shown = await new Promise((resolve, reject) => {
      const poll = () => {
        const head = document.querySelector(`#tree .tree-row[data-pointer="${pointer}"] > .tree-inplace > .tree-inplace-head`);
        if (head) resolve(performance.now() - began);
        else if (performance.now() - began > wait) reject(new Error("timed out opening " + pointer));
        else setTimeout(poll, 5);
      };
      poll();
    });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 100))));
    const longest = Math.max(0, ...window.benchLongTasks.filter((t) => t.start + t.duration >= began).map((t) => t.duration));
    return { shown, longest };
  }, { pointer, wait: WAIT_MS });
}

async function main() {
  const chromium = playwrightChromium();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-refs-"));
  let server = null;
  let browser = null;
  try {
    const count = Number(options.documents);
    writeGeneratedFolder(scratch, count, path.join(repo, "example"));
    const large = JSON.parse(makeLargeDocument(Number(options.mib) * 1048576));
    large.fields[0].$ref = "#/fields/1";
    large.fields[1].$ref = `${generatedName(1)}#/fields/0`;
    fs.writeFileSync(path.join(scratch, "data", "large.json"), JSON.stringify(large, null, 2));
    fs.writeFileSync(path.join(scratch, "data", "refers.json"),
      JSON.stringify({ title: "Refers into the large one", into: { $ref: `large.json#/fields/${large.fields.length >> 1}` } }, null, 2));

    const port = await freePort();
    server = spawn(path.resolve(options.binary), ["-static", path.resolve(options.site), "-docs", "docs", "-p", String(port)],
      { cwd: scratch, stdio: "ignore" });
    const base = `http://127.0.0.1:${port}/`;
    for (let tries = 0; ; tries++) {
      try {
        if ((await fetch(base + "api/view")).ok) break;
      } catch {
        if (tries > 100) throw new Error("the server did not start");
        await sleep(50);
      }
    }
    browser = await chromium.launch(launchOptions());
    const cases = [
      [`in the ${options.mib} MiB document, into itself`, "large.json", "/fields/0/$ref"],
      [`in the ${options.mib} MiB document, into a small one`, "large.json", "/fields/1/$ref"],
      [`in a small document, into the ${options.mib} MiB one`, "refers.json", "/into/$ref"],
      [`among ${count} documents, a plain reference into another`, generatedName(0), "/related/0"],
    ];
    console.log(`| reference | until the branch shows | longest main-thread task |\n|---|---|---|`);
    for (const [what, name, pointer] of cases) {
      const shown = [];
      const longest = [];
      for (let run = 0; run < RUNS; run++) {
        const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
        const page = await context.newPage();
        await page.addInitScript(watchLongTasks);
        await page.goto(`${base}#doc=${encodeURIComponent(name)}&tab=tree`);
        await page.locator(`#tree .tree-row[data-pointer="${pointer}"] > .tree-open-ref`).waitFor({ timeout: WAIT_MS });
        await sleep(1500); // the page settles after the document is drawn
        const result = await openInPlace(page, pointer);
        shown.push(result.shown);
        longest.push(result.longest);
        await context.close();
      }
      console.log(`| ${what} | ${Math.round(median(shown))} ms | ${longTask(median(longest))} (worst ${longTask(Math.max(...longest))}) |`);
    }
  } finally {
    if (browser) await Promise.race([browser.close(), sleep(5000)]);
    if (server) server.kill("SIGTERM");
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

await main();
