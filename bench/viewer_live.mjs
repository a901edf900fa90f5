#!/usr/bin/env node
// What it costs the viewer to follow the disk for every document, and how
// soon an edit of a document that is not open shows, measured in Chromium
// against the real server. Run by hand, with the browser pinned:
//
//   taskset -c 2-5 node bench/viewer_live.mjs [--binary build/defview] [--site build/site]
//        [--documents 2000,10000] [--edits 5] [--server-cpus 6,7]
//
// For each size it writes that many generated documents of about 2 KiB
// (saved a day ago, as a folder is that nobody edits right now) into a
// scratch folder, serves it with defview (pinned to --server-cpus) behind a
// proxy that counts every request, the workers' included, opens one document
// and prints Markdown table rows: an idle tab (requests, bytes and CPU time
// a second, also in a Chromium that no driver follows), then edits of other
// documents, each adding a word and a reference to the open one without
// changing the title, at places that a fixed seed picks: the time until the
// search finds the word and Named by lists the edited document, and the
// whole reads the edit cost; last an edit of the open document.
import { parseArgs } from "node:util";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import http from "node:http";
import { fileURLToPath } from "node:url";
import { writeGeneratedFolder, generatedName } from "../server/tests/browser/generated.mjs";
import { launchOptions, median, playwrightChromium, sleep } from "./viewer_bench.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    binary: { type: "string", default: path.join(repo, "build", "defview") },
    site: { type: "string", default: path.join(repo, "build", "site") },
    documents: { type: "string", default: "2000,10000" },
    edits: { type: "string", default: "5" },
    "server-cpus": { type: "string" },
  },
});
const SIZES = options.documents.split(",").map(Number);
const EDITS = Number(options.edits);
const IDLE_MS = 10_000;
const WAIT_MS = 120_000;
const TICKS_PER_SECOND = 100; // the kernel's clock ticks of /proc/PID/stat on Linux

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

// A proxy that counts every request and the bytes of both heads and of the
// answer's body.
function countingProxy(targetPort) {
  const seen = [];
  const headBytes = (head) => Object.entries(head).reduce((sum, [k, v]) => sum + k.length + String(v).length + 4, 0);
  const proxy = http.createServer({ keepAliveTimeout: 60_000 }, (request, response) => {
    const record = { url: request.url, status: 0, bytes: request.method.length + request.url.length + 12 + headBytes(request.headers) };
    const upstream = http.request({ host: "127.0.0.1", port: targetPort, method: request.method, path: request.url, headers: request.headers, agent }, (answer) => {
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
  const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  return new Promise((resolve) => proxy.listen(0, "127.0.0.1", () => resolve({
    proxy, agent, port: proxy.address().port,
    mark: () => seen.length,
    since: (from) => seen.slice(from),
  })));
}

// User and system time of a process and all its descendants, in ms.
function cpuOf(rootPid) {
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const fields = fs.readFileSync(`/proc/${entry}/stat`, "utf8").split(") ")[1].split(" ");
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
      times.set(Number(entry), ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS_PER_SECOND);
    } catch {
      // gone meanwhile
    }
  }
  const walk = (pid) => (times.get(pid) ?? 0) + (children.get(pid) ?? []).reduce((sum, child) => sum + walk(child), 0);
  return walk(rootPid);
}

function describeTraffic(seen, ms) {
  const perSecond = (n) => (n / (ms / 1000)).toFixed(1);
  const byStatus = {};
  for (const { status } of seen) byStatus[status] = (byStatus[status] ?? 0) + 1;
  const bytes = seen.reduce((sum, r) => sum + r.bytes, 0);
  return `${perSecond(seen.length)} requests/s (${Object.entries(byStatus).map(([s, n]) => `${n} × ${s}`).join(", ")} in ${seconds(ms)}), ` +
    `${(bytes / 1024 / (ms / 1000)).toFixed(1)} KiB/s`;
}

// The CPU time of a Chromium that no driver follows (playwright-core follows
// every request of every page and worker, which costs the browser about as
// much again), with the page open at url: started with the address alone,
// measured once the index is built and only the checks of the live refresh
// are left (a second with no whole answer).
async function undriven(url, counter) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-chromium-"));
  const child = spawn(process.env.CHROMIUM ?? "/usr/bin/chromium", ["--headless", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), `--user-data-dir=${profile}`, url],
  { stdio: "ignore" });
  try {
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      const mark = counter.mark();
      await sleep(1000);
      const seen = counter.since(mark);
      if (seen.length > 0 && seen.every((r) => r.status === 304)) break;
      if (Date.now() > deadline) throw new Error("the undriven page did not settle");
    }
    const before = cpuOf(child.pid);
    await sleep(IDLE_MS);
    return `${((cpuOf(child.pid) - before) / (IDLE_MS / 1000)).toFixed(0)} ms`;
  } finally {
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await Promise.race([exited, sleep(5000)]);
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 30, retryDelay: 100 });
  }
}

async function measure(count, chromium) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-bench-live-"));
  let server = null;
  let browser = null;
  let counter = null;
  try {
    const bytes = writeGeneratedFolder(scratch, count, path.join(repo, "example"));
    const dayAgo = new Date(Date.now() - 86_400_000);
    for (const name of fs.readdirSync(path.join(scratch, "data"))) fs.utimesSync(path.join(scratch, "data", name), dayAgo, dayAgo);
    const port = await new Promise((resolve) => {
      const probe = http.createServer().listen(0, "127.0.0.1", () => {
        const { port: free } = probe.address();
        probe.close(() => resolve(free));
      });
    });
    const serve = [path.resolve(options.binary), "-static", path.resolve(options.site), "-docs", "docs", "-p", String(port)];
    const [command, ...args] = options["server-cpus"] ? ["taskset", "-c", options["server-cpus"], ...serve] : serve;
    server = spawn(command, args, { cwd: scratch, stdio: "ignore" });
    for (let tries = 0; ; tries++) {
      try {
        if ((await fetch(`http://127.0.0.1:${port}/api/view`)).ok) break;
      } catch {
        if (tries > 100) throw new Error("the server did not start");
        await sleep(50);
      }
    }
    counter = await countingProxy(port);
    browser = await chromium.launch(launchOptions());
    const version = browser.version();
    const rows = [];
    const row = (what, value) => rows.push(`| ${count} | ${what} | ${value} |`);
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 860 } })).newPage();
    const open = generatedName(0);
    const opened = Date.now();
    await page.goto(`http://127.0.0.1:${counter.port}/#doc=${open}`);
    await page.waitForFunction(() => Number(document.body.dataset.indexed) > 0, null, { timeout: WAIT_MS, polling: 50 });
    row("page open until the search index is ready", seconds(Date.now() - opened));
    await sleep(3000);

    // Idle: the catalogue, the open document and its template each second, and the checks of the others.
    // Chromium's processes: all under this one but the server and this one itself (the driver and the proxy).
    const cpuNow = () => {
      const own = process.cpuUsage();
      const mine = (own.user + own.system) / 1000;
      const served = cpuOf(server.pid);
      return { browser: cpuOf(process.pid) - served - mine, server: served, driver: mine };
    };
    const cpuBefore = cpuNow();
    const from = counter.mark();
    await sleep(IDLE_MS);
    const idle = counter.since(from);
    const cpuAfter = cpuNow();
    const checks = idle.filter((r) => r.url.startsWith("/data/") && r.url !== "/data/" + open);
    row(`idle tab, ${seconds(IDLE_MS)}: every request`, describeTraffic(idle, IDLE_MS));
    row("idle tab: the checks of the documents that are not open", describeTraffic(checks, IDLE_MS));
    const perSecond = (what) => `${((cpuAfter[what] - cpuBefore[what]) / (IDLE_MS / 1000)).toFixed(0)} ms`;
    row("idle tab: CPU time a second, Chromium / server / the driver and the counting proxy",
      `${perSecond("browser")} / ${perSecond("server")} / ${perSecond("driver")}`);

    // Edits of documents that are not open, at places in the order of the
    // checks that a fixed seed picks (the checks go through the folder in a
    // cycle, so the delay lies anywhere between none and one cycle).
    await page.click("#tab-rendered");
    let seed = 7;
    const pick = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32);
    const delays = [];
    const costs = [];
    for (let k = 0; k < EDITS; k++) {
      const name = generatedName(1 + Math.floor(pick() * (count - 1)));
      const word = "benchmarkedword" + "abcdefghijklmnopqrstuvwxyz"[k % 26];
      await page.fill("#search", word);
      await sleep(500);
      const file = path.join(scratch, "data", name);
      const doc = JSON.parse(fs.readFileSync(file, "utf8"));
      doc.description += ` ${word}`;
      doc.related = [...doc.related, open];
      const mark = counter.mark();
      const t = Date.now();
      fs.writeFileSync(file, JSON.stringify(doc, null, 2));
      await page.waitForFunction(({ name }) =>
        document.querySelector(`#search-results .result[data-file="${name}"]`) &&
        document.querySelector(`#named-by .named-by-link[data-file="${name}"]`), { name }, { timeout: WAIT_MS, polling: 20 });
      delays.push(Date.now() - t);
      await sleep(3000); // the reads that the edit brings after it
      costs.push(counter.since(mark).filter((r) => r.url === "/data/" + name && r.status === 200).length);
    }
    row(`an edit of a document that is not open: until the search finds it and Named by lists it (${EDITS} edits)`,
      `median ${seconds(median(delays))}, longest ${seconds(Math.max(...delays))} (${delays.map(seconds).join(", ")})`);
    row("an edit of a document that is not open: its whole reads", `${costs.join(", ")} (the rest of the checks answer 304)`);

    // The open document, as before.
    const file = path.join(scratch, "data", open);
    const doc = JSON.parse(fs.readFileSync(file, "utf8"));
    doc.description = "Edited for the benchmark.";
    const t = Date.now();
    fs.writeFileSync(file, JSON.stringify(doc, null, 2));
    await page.locator("#rendered .def-description", { hasText: doc.description }).waitFor({ timeout: WAIT_MS });
    row("an edit of the open document: shown", seconds(Date.now() - t));
    await browser.close();
    browser = null;
    row("idle tab without a driver: CPU time a second, Chromium", await undriven(`http://127.0.0.1:${counter.port}/#doc=${open}`, counter));
    return { rows, bytes, version };
  } finally {
    if (browser) await browser.close();
    if (counter) {
      counter.proxy.closeAllConnections();
      counter.proxy.close();
      counter.agent.destroy();
    }
    if (server) server.kill("SIGTERM");
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

const chromium = playwrightChromium();
const results = [];
for (const count of SIZES) results.push([count, await measure(count, chromium)]);
for (const [count, { bytes, version }] of results) console.log(`${count} documents, ${(bytes / 1024).toFixed(0)} KiB in all; Chromium ${version}.`);
const browserCpus = fs.readFileSync("/proc/self/status", "utf8").match(/Cpus_allowed_list:\s*(\S+)/)[1];
console.log(`Browser, driver and proxy on CPUs ${browserCpus}, server on ${options["server-cpus"] ?? "the same"}; ` +
  `load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")} at the end.`);
console.log("");
console.log("| Documents | What | Figure |");
console.log("|---|---|---|");
for (const [, { rows }] of results) for (const line of rows) console.log(line);
