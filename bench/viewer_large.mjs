#!/usr/bin/env node
// What one large document costs the viewer, measured in Chromium against the
// real server. Run by hand, pinned to a few cores:
//
//   taskset -c 4-7 node bench/viewer_large.mjs [--binary build/defview] [--site build/site]
//        [--mib 1.7,10] [--runs 3]
//
// For each size it writes one generated definition document of that many
// MiB (written with two spaces of indentation, about 31 bytes a line) beside
// a few small ones, serves the folder with defview on a free loopback port,
// and prints Markdown table rows, each a median of the runs: in one tab the
// title and the rendered view after opening, the JSON tree tab, Expand all,
// scrolling the expanded tree, a save of the open document and Collapse all;
// in another a search for the last field's name with its result opened, a
// field link to the document's last node and the comparison with an edited
// copy. For each, the time until it shows, the longest main-thread task
// (from the Long Tasks API) and the tree rows that exist as elements; and
// the renderer's resident memory with the document open and expanded.
import { parseArgs } from "node:util";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { writeGeneratedFolder, makeLargeDocument } from "../server/tests/browser/generated.mjs";
import { freePort, launchOptions, median, playwrightChromium, sleep } from "./viewer_bench.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    binary: { type: "string", default: path.join(repo, "build", "defview") },
    site: { type: "string", default: path.join(repo, "build", "site") },
    mib: { type: "string", default: "1.7,10" },
    runs: { type: "string", default: "3" },
  },
});
const SIZES = options.mib.split(",").map(Number);
const RUNS = Number(options.runs);
const WAIT_MS = 120_000;
const NAME = "large.json";


// The Long Tasks API names only tasks of 50 ms or more.
const longTask = (ms) => (ms === 0 ? "none over 50 ms" : `${Math.round(ms)} ms`);

// Every long task of the main thread, kept in the page from its start.
const watchLongTasks = () => {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });
};

// The resident memory of the largest renderer process that this process
// started (the page and its workers run in it), from /proc.
function rendererResident() {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let largest = 0;
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      try {
        if (fs.readFileSync(`/proc/${child}/cmdline`, "utf8").includes("--type=renderer")) {
          const rss = Number(fs.readFileSync(`/proc/${child}/smaps_rollup`, "utf8").match(/Rss:\s+(\d+) kB/)?.[1] ?? 0) * 1024;
          largest = Math.max(largest, rss);
        }
      } catch {
        // gone meanwhile
      }
      walk(child);
    }
  };
  walk(process.pid);
  return largest;
}

// In the page: runs act(), then polls every 10 ms until each of dones
// holds and two frames have passed; gives the time until each first held
// and the longest task since act() began. A page frozen in one task is
// polled when the task ends.
async function step(page, act, dones) {
  return page.evaluate(async ({ act, dones, wait }) => {
    const actNow = new Function(act);
    const tests = dones.map((done) => new Function("return (" + done + ")"));
    const began = performance.now();
    actNow();
    const shown = await new Promise((resolve, reject) => {
      const times = tests.map(() => null);
      const poll = () => {
        tests.forEach((test, i) => { if (times[i] === null && test()) times[i] = performance.now() - began; });
        if (times.every((t) => t !== null)) resolve(times);
        else if (performance.now() - began > wait) reject(new Error("timed out: " + dones));
        else setTimeout(poll, 10);
      };
      poll();
    });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50))));
    const longest = Math.max(0, ...window.benchLongTasks.filter((t) => t.start + t.duration >= began).map((t) => t.duration));
    return { shown, longest, rows: document.querySelectorAll(".tree-row").length };
  }, { act, dones: [dones].flat(), wait: WAIT_MS });
}

async function measure(mib, browser) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-large-"));
  let server = null;
  try {
    writeGeneratedFolder(scratch, 20, path.join(repo, "example"));
    const text = makeLargeDocument(mib * 1048576);
    fs.writeFileSync(path.join(scratch, "data", NAME), text);
    const value = JSON.parse(text);
    const last = value.fields.length - 1;
    const lastPointer = `/fields/${last}/values/1`;
    const lastName = value.fields[last].name;
    let nodes = 0;
    const count = (node) => {
      nodes++;
      if (node !== null && typeof node === "object") for (const child of Object.values(node)) count(child);
    };
    count(value);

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

    const figures = new Map();
    const memory = { opened: [], expanded: [] };
    const note = (what, result) => {
      if (!figures.has(what)) figures.set(what, []);
      figures.get(what).push(result);
    };
    const title = `document.getElementById("doc-title").textContent === ${JSON.stringify(value.title)}`;
    const rendered = `document.querySelector("#rendered .def-title")`;
    const treeShown = `document.querySelector('#tree .tree-row[data-pointer="/fields"]')?.offsetParent`;
    const targetShown = (pointer) => `(() => { const row = document.querySelector('#tree .tree-row.target[data-pointer="${pointer}"]');
      if (!row) return false; const box = row.getBoundingClientRect(); return box.top >= 0 && box.bottom <= innerHeight; })()`;
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page = await context.newPage();
      await page.addInitScript(watchLongTasks);
      await page.goto(base);
      await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS });

      const open = await step(page, `location.hash = "#doc=${NAME}"`, [title, rendered]);
      note("open: the title shows", { ...open, shown: open.shown[0] });
      note("open: the rendered view shows", { ...open, shown: open.shown[1] });
      await sleep(1000);
      memory.opened.push(rendererResident());
      note("the JSON tree tab", await step(page, `document.getElementById("tab-tree").click()`, treeShown));
      note("Expand all", await step(page, `document.getElementById("expand-all").click()`,
        `document.querySelector('#tree .tree-row[data-pointer="/fields/0/values"] .tree-toggle')?.getAttribute("aria-expanded") === "true"`));
      await sleep(1000);
      memory.expanded.push(rendererResident());
      note("the expanded tree scrolled to its end in 20 steps", await step(page, `(async () => {
          const content = document.getElementById("content");
          for (let i = 1; i <= 20; i++) { content.scrollTop = content.scrollHeight * i / 20; await new Promise((r) => requestAnimationFrame(r)); }
          window.benchScrolled = true; })()`, `window.benchScrolled && document.querySelector('#tree .tree-row[data-pointer="${lastPointer}"]')`));
      // A save of the open document, its last value changed: the new
      // version replaces the tree with its open branches and place kept.
      const edited = JSON.parse(text);
      edited.fields[last].values[1] = `edited in run ${run}`;
      const saved = JSON.stringify(edited, null, 2);
      const savedLive = step(page, "", `document.querySelector('#tree .tree-row[data-pointer="${lastPointer}"] .tree-string')?.textContent === ${JSON.stringify(JSON.stringify(edited.fields[last].values[1]))}`);
      fs.writeFileSync(path.join(scratch, "data", NAME), saved);
      note("a save of the open document, expanded at its end: the new value shows (polled each second)", await savedLive);
      fs.writeFileSync(path.join(scratch, "data", NAME), text);
      await sleep(2500);
      note("Collapse all", await step(page, `document.getElementById("collapse-all").click()`,
        `document.querySelector('#tree .tree-row[data-pointer=""] .tree-toggle')?.getAttribute("aria-expanded") === "false"`));
      await context.close();

      // The search for the last field's name, its result opened; then a
      // field link into the document's last node.
      const linked = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page2 = await linked.newPage();
      await page2.addInitScript(watchLongTasks);
      await page2.goto(base);
      await page2.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS });
      note(`search for "${lastName}": a result`, await step(page2,
        `const box = document.getElementById("search"); box.value = ${JSON.stringify(lastName)}; box.dispatchEvent(new Event("input", { bubbles: true }))`,
        `document.querySelector('#search-results .result[data-file="${NAME}"]')`));
      note("the result opened: its row in view and marked", await step(page2,
        `document.querySelector('#search-results .result[data-file="${NAME}"]').click()`,
        `document.querySelector("#tree .tree-row.target")?.getBoundingClientRect().top >= 0`));
      note(`a field link to ${lastPointer}: its row in view and marked`,
        await step(page2, `location.hash = "#doc=${NAME}&at=${lastPointer}"`, targetShown(lastPointer)));
      // The document compared with a copy of it that changes every 100th field.
      const copy = JSON.parse(text);
      for (let k = 0; k < copy.fields.length; k += 100) copy.fields[k].description = "changed for the comparison";
      fs.writeFileSync(path.join(scratch, "data", "large_copy.json"), JSON.stringify(copy, null, 2));
      const changed = Math.ceil(copy.fields.length / 100);
      note(`the comparison with a copy, ${changed} values changed: both trees shown`, await step(page2,
        `location.hash = "#compare=${NAME}&with=large_copy.json"`,
        `document.querySelectorAll(".compare-side .tree-row.diff-changed").length >= 2`));
      await linked.close();
    }
    const rows = [];
    for (const [what, results] of figures) {
      rows.push(`| ${mib} MiB | ${what} | ${Math.round(median(results.map((r) => [r.shown].flat()[0])))} ms | ` +
        `${longTask(median(results.map((r) => r.longest)))} | ${median(results.map((r) => r.rows))} |`);
    }
    const inMiB = (bytes) => `${Math.round(bytes / 1048576)} MiB`;
    rows.push(`| ${mib} MiB | renderer process, resident: the document open / its tree expanded | ` +
      `${inMiB(median(memory.opened))} / ${inMiB(median(memory.expanded))} | | |`);
    return { rows, bytes: text.length, lines: text.split("\n").length, nodes };
  } finally {
    if (server) server.kill("SIGTERM");
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

const chromium = playwrightChromium();
const browser = await chromium.launch(launchOptions());
const version = browser.version();
const cores = fs.readFileSync("/proc/self/status", "utf8").match(/Cpus_allowed_list:\s*(\S+)/)?.[1] ?? "?";
const results = [];
try {
  for (const mib of SIZES) results.push([mib, await measure(mib, browser)]);
} finally {
  await browser.close();
}
for (const [mib, { bytes, lines, nodes }] of results) {
  console.log(`${mib} MiB: ${bytes} bytes, ${lines} lines, ${nodes} tree nodes.`);
}
console.log(`Chromium ${version}; medians of ${RUNS} runs; cores ${cores} of ${os.cpus().length}; ` +
  `load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")} at the end.`);
console.log("");
console.log("| Document | What | Shown after | Longest main-thread task | Tree rows as elements |");
console.log("|---|---|---|---|---|");
for (const [, { rows }] of results) for (const line of rows) console.log(line);
