#!/usr/bin/env node
// What the viewer costs with a large catalogue, measured in Chromium against
// the real server. Run by hand:
//
//   node bench/viewer_search.mjs [--binary build/defview] [--site build/site]
//        [--documents 500,2000] [--runs 5] [--parts open,worker,typing,bad,map,live,untraced]
//        [--server-cpus 12,13]
//
// Pin the browser by running the whole script under taskset (Chromium is
// its child); --server-cpus puts the server on cores of its own.
//
// For each size it writes that many generated documents of about 2 KiB into
// a scratch folder, serves it with defview on a free loopback port and
// prints Markdown table rows: opening the page (list shown, index ready,
// main-thread long tasks, renderer memory), the index worker alone (read
// and build, queries), the map (groups and a neighbourhood: time until drawn
// and the longest main-thread task), live refresh (an idle tab, one edit
// of the open document, one retitled document elsewhere), and the opening
// and the memory again in a browser that no driver traces. Typing: a query
// typed at 80 ms a key, with the main thread's long tasks meanwhile and the
// time from the last key until the sidebar stops changing. A bad file: one
// file whose title is no text among the others, so that the catalogue fails
// and the viewer lists the data folder: until the list shows and until the
// bad file is named.
import { parseArgs } from "node:util";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import http from "node:http";
import { fileURLToPath } from "node:url";
import { writeGeneratedFolder, generatedName } from "../server/tests/browser/generated.mjs";
import { freePort, launchOptions, median, playwrightChromium, sleep, startServer as startServerIn } from "./viewer_bench.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    binary: { type: "string", default: path.join(repo, "build", "defview") },
    site: { type: "string", default: path.join(repo, "build", "site") },
    documents: { type: "string", default: "500,2000" },
    runs: { type: "string", default: "5" },
    parts: { type: "string", default: "open,worker,typing,bad,map,live,untraced" },
    "server-cpus": { type: "string" },
    "typing-runs": { type: "string", default: "3" },
  },
});
const SIZES = options.documents.split(",").map(Number);
const RUNS = Number(options.runs);
const PARTS = new Set(options.parts.split(","));
const TYPING_RUNS = Number(options["typing-runs"]);
const TYPED = "customer email";
const KEY_MS = 80;
const QUIET_MS = 1_000;   // the sidebar unchanged this long: the typing's answer is complete
const TYPING_WAIT_MS = 300_000;
const QUERY_REPEATS = 30;
const QUERIES = ["warehouse", "ware", "warehose", "wraehouse", "customer email", "refund status", "settled"];
const IDLE_MS = 10_000;
const AFTER_EDIT_MS = 3_000;
const WAIT_MS = 60_000;


const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
const ms = (value) => `${Math.round(value)} ms`;
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// The memory of the browser's largest renderer process (the page and its
// workers run in it), from /proc: resident, and private (resident minus
// what it shares with other processes, such as the browser's code).
function rendererMemory(rootPid) {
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
  let largest = { rss: 0, private: 0 };
  const kib = (text, field) => Number(text.match(new RegExp(`${field}:\\s+(\\d+) kB`))?.[1] ?? 0) * 1024;
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      try {
        if (fs.readFileSync(`/proc/${child}/cmdline`, "utf8").includes("--type=renderer")) {
          const rollup = fs.readFileSync(`/proc/${child}/smaps_rollup`, "utf8");
          const rss = kib(rollup, "Rss");
          if (rss > largest.rss) largest = { rss, private: kib(rollup, "Private_Clean") + kib(rollup, "Private_Dirty") };
        }
      } catch {
        // gone meanwhile
      }
      walk(child);
    }
  };
  walk(rootPid);
  return largest;
}

// Chromium driven over its DevTools pipe with nothing but pages and script:
// playwright-core follows every request of every page and worker through
// the network domain, which costs the browser's network thread about as
// much again per request, and keeps each answer's body in the renderer.
// A reader's browser does neither, so the opening and the memory are also
// measured this way.
function bareChromium(executable) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-chromium-"));
  const child = spawn(executable, ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), `--user-data-dir=${profile}`, "--remote-debugging-pipe", "about:blank"],
  { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const [toBrowser, fromBrowser] = [child.stdio[3], child.stdio[4]];
  const answers = new Map();
  const events = new Set();
  let nextId = 0;
  let pending = "";
  fromBrowser.setEncoding("utf8");
  fromBrowser.on("data", (chunk) => {
    pending += chunk;
    for (let end = pending.indexOf("\0"); end >= 0; end = pending.indexOf("\0")) {
      const message = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      if (message.id === undefined) for (const listen of events) listen(message);
      else answers.get(message.id)?.(message);
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = ++nextId;
    answers.set(id, (message) => {
      answers.delete(id);
      if (message.error) reject(new Error(`${method}: ${message.error.message}`));
      else resolve(message.result);
    });
    toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
  });
  const evaluate = async (sessionId, expression) => {
    const { result, exceptionDetails } = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  };
  return {
    pid: child.pid,
    // A page in a fresh context, loaded; gives { sessionId, close }.
    async open(url) {
      const { browserContextId } = await send("Target.createBrowserContext");
      const { targetId } = await send("Target.createTarget", { url: "about:blank", browserContextId });
      const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
      await send("Page.enable", {}, sessionId);
      let listen;
      const loaded = new Promise((resolve) => {
        listen = (message) => { if (message.sessionId === sessionId && message.method === "Page.loadEventFired") resolve(); };
        events.add(listen);
      });
      await send("Page.navigate", { url }, sessionId);
      await Promise.race([loaded, sleep(WAIT_MS).then(() => { throw new Error(`${url} did not load`); })]);
      events.delete(listen);
      return { evaluate: (expression) => evaluate(sessionId, expression), close: () => send("Target.disposeBrowserContext", { browserContextId }) };
    },
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        send("Browser.close").catch(() => {});
        await Promise.race([exited, sleep(5000)]);
        if (child.exitCode === null && child.signalCode === null) {
          child.kill("SIGKILL");
          await exited;
        }
      }
      // Its helper processes may still be writing the profile as the browser ends.
      try {
        fs.rmSync(profile, { recursive: true, force: true, maxRetries: 30, retryDelay: 100 });
      } catch (error) {
        console.error(`could not remove the browser profile ${profile}: ${error.message}`);
      }
    },
  };
}

// Waits in the page, polling every 10 ms, until test() holds; gives the
// page's clock then (ms since the navigation began).
const waitInPage = (test) => `new Promise((resolve, reject) => {
  const deadline = performance.now() + ${WAIT_MS};
  const poll = () => (${test})() ? resolve(performance.now()) : performance.now() > deadline ? reject(new Error("timed out")) : setTimeout(poll, 10);
  poll();
})`;

const mib = ({ rss, private: own }) => `${(rss / 1048576).toFixed(0)} MiB resident, ${(own / 1048576).toFixed(0)} MiB private`;

// Every long task of the page's main thread from now on (with buffered,
// also those before), kept in the page.
const watchLongTasks = (buffered) => {
  window.benchObserver?.disconnect();
  window.benchLongTasks = [];
  window.benchObserver = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push(entry.duration);
  });
  window.benchObserver.observe({ type: "longtask", buffered });
};

// A proxy in front of the server that counts every request, the index
// worker's included, and the bytes of both heads and of the answer's body.
function countingProxy(targetPort) {
  const seen = [];
  const headBytes = (head) => Object.entries(head).reduce((sum, [k, v]) => sum + k.length + String(v).length + 4, 0);
  const proxy = http.createServer((request, response) => {
    const record = { url: request.url, status: 0, bytes: request.method.length + request.url.length + 12 + headBytes(request.headers) };
    const upstream = http.request({ host: "127.0.0.1", port: targetPort, method: request.method, path: request.url, headers: request.headers }, (answer) => {
      record.status = answer.statusCode;
      record.bytes += 17 + headBytes(answer.headers);
      answer.on("data", (chunk) => { record.bytes += chunk.length; });
      answer.on("end", () => seen.push(record));
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    upstream.on("error", () => { response.writeHead(502); response.end(); });
    request.pipe(upstream);
  });
  return new Promise((resolve) => proxy.listen(0, "127.0.0.1", () => resolve({
    proxy,
    port: proxy.address().port,
    // The requests answered while fn ran.
    async during(fn) {
      const from = seen.length;
      await fn();
      await sleep(100);
      return seen.slice(from);
    },
  })));
}

function describeTraffic(seen) {
  const bytes = seen.reduce((sum, r) => sum + r.bytes, 0);
  const byStatus = {};
  for (const { status } of seen) byStatus[status] = (byStatus[status] ?? 0) + 1;
  return `${seen.length} requests (${Object.entries(byStatus).map(([s, n]) => `${n} × ${s}`).join(", ")}), ${kib(bytes)}`;
}

// The list is shown once the status line counts the documents (at least
// count: a folder listed while the catalogue fails holds the bad file too)
// and a row of the list is there. Run in the page with count.
const listShown = (count) => {
  const counted = (document.getElementById("catalogue-status")?.textContent ?? "").match(/^(\d+) documents/);
  return counted !== null && Number(counted[1]) >= count && document.querySelector("#doc-list .doc-link") !== null;
};

// In the page: the time stamp of the last key pressed in the search box, and
// the frame after the last change to the results, the list or the status line.
const watchTyping = () => {
  window.benchTyping = { lastKey: 0, lastChange: 0, changedAt: 0 };
  document.getElementById("search").addEventListener("keydown", (event) => { window.benchTyping.lastKey = event.timeStamp; });
  const observer = new MutationObserver(() => {
    window.benchTyping.changedAt = performance.now();
    requestAnimationFrame(() => { window.benchTyping.lastChange = performance.now(); });
  });
  for (const id of ["results-section", "doc-list", "catalogue-status"]) {
    observer.observe(document.getElementById(id), { subtree: true, childList: true, characterData: true, attributes: true });
  }
};

function startServer(scratch, port) {
  return startServerIn({ binary: options.binary, site: options.site, folder: scratch, port, cpus: options["server-cpus"] });
}

async function measure(count, chromium) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-viewer-"));
  let server = null;
  let browser = null;
  let bare = null;
  try {
    const bytes = writeGeneratedFolder(scratch, count, path.join(repo, "example"));
    const port = await freePort();
    let base;
    ({ server, base } = await startServer(scratch, port));
    browser = await chromium.launch(launchOptions());
    const browserPid = process.pid; // Chromium runs as a child of this process
    const rows = [];
    const row = (what, value) => rows.push(`| ${count} | ${what} | ${value} |`);
    const counter = await countingProxy(port);

    // Opening the page: the list, then the index; a fresh tab each time.
    if (PARTS.has("open")) {
      const listed = [];
      const indexed = [];
      const longest = [];
      let openTraffic = null;
      let memory = { rss: 0, private: 0 };
      for (let run = 0; run < RUNS; run++) {
        const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
        const page = await context.newPage();
        await page.addInitScript(watchLongTasks, true);
        const started = Date.now();
        // The first opening goes through the counting proxy, the others straight.
        const root = run === 0 ? `http://127.0.0.1:${counter.port}/` : base;
        const seen = await counter.during(async () => {
          await page.goto(root);
          await page.waitForFunction(listShown, count, { timeout: WAIT_MS, polling: 10 });
          listed.push(Date.now() - started);
          await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS, polling: 10 });
          indexed.push(Date.now() - started);
        });
        if (run === 0) openTraffic = seen;
        longest.push(Math.max(0, ...(await page.evaluate(() => window.benchLongTasks))));
        const now = rendererMemory(browserPid);
        if (now.rss > memory.rss) memory = now;
        await context.close();
      }
      row("renderer process with the page open and indexed (the largest of the runs)", mib(memory));
      row("page open until the list shows", ms(median(listed.slice(1))));
      row("page open until the search index is ready", `${ms(median(indexed.slice(1)))} (${describeTraffic(openTraffic)})`);
      row("longest main-thread task while opening", ms(median(longest)));
    }

    // Typing a query at 80 ms a key into a page with its index ready.
    if (PARTS.has("typing")) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      context.setDefaultTimeout(TYPING_WAIT_MS);
      const page = await context.newPage();
      await page.goto(base);
      await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS });
      await page.evaluate(watchTyping);
      const longest = [];
      const over50 = [];
      const shown = [];
      const took = [];
      for (let run = 0; run < TYPING_RUNS; run++) {
        await page.fill("#search", "");
        await sleep(QUIET_MS);
        await page.evaluate(watchLongTasks, false);
        await page.focus("#search");
        const t = Date.now();
        await page.keyboard.type(TYPED, { delay: KEY_MS });
        await page.waitForFunction((quiet) => performance.now() - window.benchTyping.changedAt > quiet, QUIET_MS, { timeout: TYPING_WAIT_MS, polling: 50 });
        took.push(Date.now() - t - QUIET_MS);
        const { lastKey, lastChange } = await page.evaluate(() => window.benchTyping);
        shown.push(Math.max(0, lastChange - lastKey));
        const tasks = await page.evaluate(() => window.benchLongTasks);
        longest.push(Math.max(0, ...tasks));
        over50.push(tasks.filter((d) => d > 50).length);
      }
      const results = await page.locator("#catalogue-status").textContent();
      row(`typing \`${TYPED}\` at ${KEY_MS} ms a key: longest main-thread task (tasks over 50 ms)`, `${ms(median(longest))} (${median(over50)})`);
      row(`typing \`${TYPED}\`: from the last key until the sidebar's last change is drawn`, ms(median(shown)));
      row(`typing \`${TYPED}\`: from the first key until the sidebar settles (${results.trim()})`, ms(median(took)));
      await context.close();
    }

    // The index worker alone: read and build, then queries.
    if (PARTS.has("worker")) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page = await context.newPage();
      await page.goto(base);
      await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS });
      const worker = await page.evaluate(async ({ runs, queries, repeats }) => {
        const files = JSON.parse(await (await fetch("api/view", { cache: "no-store" })).text()).files;
        const readMs = [];
        let entries = 0;
        let index;
        for (let run = 0; run < runs; run++) {
          index?.terminate();
          index = new Worker("index-worker.js", { type: "module" });
          const t = performance.now();
          const ready = await new Promise((resolve) => {
            index.onmessage = ({ data }) => { if (data.type === "ready") resolve(data); };
            index.postMessage({ type: "files", seq: 1, files, pages: ["guide.md", "format.md"], check: false });
          });
          readMs.push(performance.now() - t);
          entries = ready.entries;
        }
        const ask = (query) => new Promise((resolve) => {
          index.onmessage = ({ data }) => { if (data.type === "results") resolve(data); };
          index.postMessage({ type: "search", id: 1, query, limit: 50 });
        });
        const queryMs = {};
        const hits = {};
        for (const query of queries) {
          queryMs[query] = [];
          for (let i = 0; i < repeats; i++) {
            const t = performance.now();
            hits[query] = (await ask(query)).total;
            queryMs[query].push(performance.now() - t);
          }
        }
        index.terminate();
        return { readMs, entries, queryMs, hits };
      }, { runs: RUNS, queries: QUERIES, repeats: QUERY_REPEATS });
      row("index worker: read every document and build the index", `${ms(median(worker.readMs))} (${worker.entries} entries)`);
      for (const [query, times] of Object.entries(worker.queryMs)) {
        row(`query \`${query}\` (${worker.hits[query]} documents), worker round trip`, `${median(times).toFixed(1)} ms (95th percentile ${percentile(times, 0.95).toFixed(1)} ms)`);
      }
      await context.close();
    }

    // The map: the whole catalogue (groups at these sizes) and one neighbourhood.
    if (PARTS.has("map")) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page = await context.newPage();
      await page.goto(base);
      await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS });
      for (const [what, hash] of [["map of the catalogue", "#map"], [`map of the neighbourhood of ${generatedName(10)}, two steps`, "#map=" + generatedName(10) + "&steps=2"]]) {
        const times = [];
        const tasks = [];
        let boxes = 0;
        for (let run = 0; run < RUNS; run++) {
          await page.evaluate(() => { location.hash = ""; });
          await page.evaluate(watchLongTasks, false);
          const t = Date.now();
          await page.evaluate((h) => { location.hash = h; }, hash);
          await page.waitForFunction(() => document.querySelector("#map-canvas .map-svg[data-ready]"), null, { timeout: WAIT_MS, polling: 10 });
          times.push(Date.now() - t);
          boxes = await page.locator("#map-canvas .map-node").count();
          tasks.push(Math.max(0, ...(await page.evaluate(() => window.benchLongTasks))));
        }
        row(`${what}: drawn (${boxes} boxes)`, `${ms(median(times))}, longest main-thread task ${ms(median(tasks))}`);
      }
      await context.close();
    }

    // Live refresh, with a document open, through the counting proxy.
    if (PARTS.has("live")) {
      const live = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page2 = await live.newPage();
      const open = generatedName(10);
      await page2.goto(`http://127.0.0.1:${counter.port}/#map`);
      await page2.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS });
      await page2.locator("#map-canvas .map-svg[data-ready]").waitFor({ timeout: WAIT_MS });
      await sleep(1000);
      row("renderer process of a fresh tab with the index built and the map drawn", mib(rendererMemory(browserPid)));
      await page2.evaluate((h) => { location.hash = h; }, "#doc=" + open);
      await page2.locator("#rendered .def-title").waitFor();
      await sleep(2500); // the copies settle, so that unchanged files answer 304
      row(`live: an idle tab for ${IDLE_MS / 1000} s`, describeTraffic(await counter.during(() => sleep(IDLE_MS))));

      const file = path.join(scratch, "data", open);
      const edited = JSON.parse(fs.readFileSync(file, "utf8"));
      edited.description = "Edited for the benchmark.";
      let shown = 0;
      const afterEdit = await counter.during(async () => {
        const t = Date.now();
        fs.writeFileSync(file, JSON.stringify(edited, null, 2));
        await page2.locator("#rendered .def-description", { hasText: edited.description }).waitFor({ timeout: WAIT_MS });
        shown = Date.now() - t;
        await sleep(AFTER_EDIT_MS - shown);
      });
      row(`live: one edit of the open document, the ${AFTER_EDIT_MS / 1000} s after it`, `${describeTraffic(afterEdit)}; shown after ${ms(shown)}`);

      const other = path.join(scratch, "data", generatedName(20));
      const retitled = JSON.parse(fs.readFileSync(other, "utf8"));
      retitled.title = "Retitled for the benchmark";
      const afterRetitle = await counter.during(async () => {
        fs.writeFileSync(other, JSON.stringify(retitled, null, 2));
        await page2.locator(".doc-link-title", { hasText: retitled.title }).waitFor({ timeout: WAIT_MS });
        await sleep(AFTER_EDIT_MS);
      });
      row(`live: another document retitled, the ${AFTER_EDIT_MS / 1000} s after it`, describeTraffic(afterRetitle));
      await live.close();
    }
    counter.proxy.close();

    // The same page in a browser that no driver follows request by request.
    if (PARTS.has("untraced")) {
      bare = bareChromium(process.env.CHROMIUM ?? "/usr/bin/chromium");
      const bareIndexed = [];
      let memory = { rss: 0, private: 0 };
      for (let run = 0; run < RUNS; run++) {
        const tab = await bare.open(base);
        bareIndexed.push(await tab.evaluate(waitInPage("() => Number(document.body.dataset.indexed) > 0")));
        await sleep(500);
        const now = rendererMemory(bare.pid);
        if (now.rss > memory.rss) memory = now;
        await tab.close();
      }
      row("without the driver's network tracing: page open until the search index is ready", ms(median(bareIndexed)));
      row("without the driver's network tracing: renderer process with the index ready (the largest of the runs)", mib(memory));
      if (PARTS.has("map")) {
        const mapTab = await bare.open(base + "#map");
        await mapTab.evaluate(waitInPage("() => Number(document.body.dataset.indexed) > 0 && document.querySelector('#map-canvas .map-svg[data-ready]')"));
        await sleep(1000);
        row("without the driver's network tracing: renderer process of a fresh tab with the index built and the map drawn", mib(rendererMemory(bare.pid)));
        await mapTab.close();
      }
    }

    // One bad file among the others: the catalogue fails and the folder is listed.
    if (PARTS.has("bad")) {
      const badFile = path.join(scratch, "data", "doc_bad.json");
      fs.writeFileSync(badFile, JSON.stringify({ title: 7 }));
      const listed = [];
      const named = [];
      const indexed = [];
      const longest = [];
      for (let run = 0; run < RUNS; run++) {
        const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
        const page = await context.newPage();
        await page.addInitScript(watchLongTasks, true);
        const started = Date.now();
        await page.goto(base);
        await page.waitForFunction(listShown, count, { timeout: WAIT_MS, polling: 10 });
        listed.push(Date.now() - started);
        await page.waitForFunction(() => !document.getElementById("bad-files").hidden, null, { timeout: WAIT_MS, polling: 10 });
        named.push(Date.now() - started);
        await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS, polling: 10 });
        indexed.push(Date.now() - started);
        longest.push(Math.max(0, ...(await page.evaluate(() => window.benchLongTasks))));
        await context.close();
      }
      fs.rmSync(badFile);
      row("one bad file: page open until the list shows", ms(median(listed)));
      row("one bad file: until it is named in Files to fix / until the index is ready", `${ms(median(named))} / ${ms(median(indexed))}`);
      row("one bad file: longest main-thread task while opening", ms(median(longest)));
    }
    return { rows, bytes, version: browser.version() };
  } finally {
    if (bare) await bare.close();
    if (browser) await browser.close();
    if (server) server.kill("SIGTERM");
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

const chromium = playwrightChromium();
const results = [];
for (const count of SIZES) results.push([count, await measure(count, chromium)]);
for (const [count, { bytes, version }] of results) {
  console.log(`${count} documents, ${(bytes / 1024).toFixed(0)} KiB in all; Chromium ${version}.`);
}
console.log(`Medians of ${RUNS} runs (typing: ${TYPING_RUNS}), queries of ${QUERY_REPEATS}; CPUs allowed: ${os.availableParallelism()}; load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}.`);
console.log("");
console.log("| Documents | What | Figure |");
console.log("|---|---|---|");
for (const [, { rows }] of results) for (const line of rows) console.log(line);
