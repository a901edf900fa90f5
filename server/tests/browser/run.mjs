#!/usr/bin/env node
// Browser tests of the viewer: the real server in a scratch copy of example/,
// driven through Chromium with playwright-core.
//
//   node server/tests/browser/run.mjs --binary build/defview --site build/site \
//        [--example example] [--artifacts build/artifacts] [--order reverse|shuffle]
//
// Every case sets up the page it needs, so the cases hold in any order;
// --order runs them reversed or shuffled (the last case, which looks back
// over all pages, stays last).
// Chromium is the one on PATH, or the file that CHROMIUM names.
import { test as nodeTest, before, after } from "node:test";
import assert from "node:assert/strict";
import { parseArgs } from "node:util";
import { createRequire } from "node:module";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import http from "node:http";
import { fileURLToPath } from "node:url";
import { writeGeneratedFolder, generatedName, generatedLinks, makeLargeDocument } from "./generated.mjs";
import { RENDERED_ITEMS } from "../../../web/limits.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");

const { values: options } = parseArgs({
  options: {
    binary: { type: "string" },
    site: { type: "string" },
    example: { type: "string", default: path.join(repo, "example") },
    artifacts: { type: "string", default: path.join(repo, "build", "artifacts") },
    order: { type: "string", default: "written" },
  },
});

const STEP_TIMEOUT_MS = 10_000;     // any single wait in the page
const TEST_TIMEOUT_MS = 60_000;     // one test case
const SERVER_READY_MS = 10_000;     // until the server answers /api/view
const SERVER_STOP_MS = 3_000;       // from SIGTERM to SIGKILL
const LIVE_MS = 2_000;              // an edit on disk shows within this while the tab is visible
const OTHER_HOST = "defview.test";

// ---- what the environment must provide; each failure says how to fix it ----

function requireSetup() {
  for (const [name, file] of [["--binary", options.binary], ["--site", options.site]]) {
    if (!file) throw new Error(`missing option ${name}`);
  }
  if (!fs.existsSync(options.binary)) {
    throw new Error(`server binary ${options.binary} not found: build it with cmake --build --preset default`);
  }
  if (!fs.existsSync(path.join(options.site, "index.html"))) {
    throw new Error(`site ${options.site} has no index.html: run scripts/build-site.sh`);
  }
}

function loadPlaywright() {
  const fromWeb = createRequire(path.join(repo, "web", "package.json"));
  try {
    return fromWeb("playwright-core");
  } catch {
    throw new Error("playwright-core is not installed in web/node_modules: run scripts/build-site.sh (it runs npm ci)");
  }
}

function findChromium() {
  if (process.env.CHROMIUM) {
    if (fs.existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
    throw new Error(`CHROMIUM names ${process.env.CHROMIUM}, which does not exist`);
  }
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not in this directory
      }
    }
  }
  throw new Error("Chromium not found on PATH and CHROMIUM is not set: install it with apt-get install -y chromium");
}

// ---- processes and ports ----

async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve, reject) => {
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", resolve);
  });
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

function startServer(workDir, port) {
  const child = spawn(path.resolve(options.binary), ["-static", path.resolve(options.site), "-docs", "docs", "-p", String(port)], {
    cwd: workDir,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const server = { child, log: "", exited: null };
  const keep = (chunk) => { server.log = (server.log + chunk).slice(-20_000); };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  child.on("exit", (code, signal) => { server.exited = { code, signal }; });
  child.on("error", (error) => { server.exited = { error: String(error) }; });
  return server;
}

function get(url) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode));
    });
    request.setTimeout(1_000, () => request.destroy(new Error("timeout")));
    request.on("error", reject);
  });
}

async function waitUntilServing(server, base) {
  const deadline = Date.now() + SERVER_READY_MS;
  while (Date.now() < deadline) {
    if (server.exited) break;
    try {
      if ((await get(base + "api/view")) === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the server did not serve ${base}api/view within ${SERVER_READY_MS} ms` +
    (server.exited ? ` (it exited: ${JSON.stringify(server.exited)})` : "") + `\n--- server log ---\n${server.log}`);
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // it has just exited
  }
}

async function stopServer(server) {
  if (!server || server.exited || server.child.pid === undefined) return;
  const gone = new Promise((resolve) => server.child.once("exit", resolve));
  signal(server.child.pid, "SIGTERM");
  const stopped = await Promise.race([gone.then(() => true), sleep(SERVER_STOP_MS).then(() => false)]);
  if (!stopped && !server.exited) signal(server.child.pid, "SIGKILL");
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Stops a test's proxy. The browser keeps its connections open for the next
// request, and a server's close waits for every connection to end: they are
// ended here, or the close may wait as long as the browser keeps them.
function stopProxy(proxy) {
  const closed = new Promise((resolve) => proxy.close(resolve));
  proxy.closeAllConnections();
  return closed;
}

// A reverse proxy that serves the server under /viewer/ and records every
// request that escapes that prefix.
// cut(url): the connection of such a request is closed unanswered, as when
// the server goes away.
function startProxy(port, targetPort, cut = () => false) {
  const escaped = [];
  const proxy = http.createServer((request, response) => {
    if (cut(request.url)) {
      request.socket.destroy();
      return;
    }
    if (!request.url.startsWith("/viewer/")) {
      escaped.push(request.url);
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("outside the proxied prefix\n");
      return;
    }
    const upstream = http.request({
      host: "127.0.0.1",
      port: targetPort,
      method: request.method,
      path: request.url.slice("/viewer".length),
      headers: { ...request.headers, host: `127.0.0.1:${targetPort}` },
    }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    upstream.on("error", () => { response.writeHead(502); response.end(); });
    request.pipe(upstream);
  });
  return new Promise((resolve) => proxy.listen(port, "127.0.0.1", () => resolve({ proxy, escaped })));
}

// ---- the demo's own documents, the source of every expectation ----

function readDemo(dataDir) {
  return fs.readdirSync(dataDir)
    .filter((name) => name.endsWith(".json"))
    .sort()
    .map((name) => ({ name, doc: JSON.parse(fs.readFileSync(path.join(dataDir, name), "utf8")) }));
}

// Moves a file's time forward so that a revalidation cannot take an edit
// made within the same second for the unchanged file.
function touchLater(file, seconds) {
  const { mtime } = fs.statSync(file);
  const later = new Date(Math.max(mtime.getTime(), Date.now()) + seconds * 1000);
  fs.utimesSync(file, later, later);
}

// ---- fixture ----

let scratch, server, base, browser, context, page, demo;
const cspViolations = [];
const pageErrors = [];

function watch(target) {
  target.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) cspViolations.push(message.text());
  });
  target.on("pageerror", (error) => pageErrors.push(`${target.url()}: ${error.stack ?? error}`));
  return target;
}

before(async () => {
  requireSetup();
  const { chromium } = loadPlaywright();
  const executablePath = findChromium();

  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "defview-browser-"));
  fs.cpSync(options.example, scratch, { recursive: true });
  demo = readDemo(path.join(scratch, "data"));
  // Old files would let a browser that skipped revalidation reuse its copy
  // for hours, so a stale view after Reload cannot pass unnoticed.
  const dayAgo = new Date(Date.now() - 86_400_000);
  for (const { name } of demo) fs.utimesSync(path.join(scratch, "data", name), dayAgo, dayAgo);
  assert.ok(demo.length >= 3, "the demo folder holds its definition documents");

  const port = await freePort();
  base = `http://127.0.0.1:${port}/`;
  server = startServer(scratch, port);
  await waitUntilServing(server, base);

  browser = await chromium.launch({
    executablePath,
    headless: true,
    // Chromium's sandbox cannot start as root; an ordinary user keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    timeout: 30_000,
    // defview.test reaches the server too, as a plain-HTTP origin that is not localhost.
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", `--host-resolver-rules=MAP ${OTHER_HOST} 127.0.0.1`],
  });
  context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  context.setDefaultTimeout(STEP_TIMEOUT_MS);
  page = watch(await context.newPage());
});

after(async () => {
  try {
    if (browser) await Promise.race([browser.close(), sleep(5_000)]);
  } finally {
    await stopServer(server);
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  }
});

// A last guard: the server never outlives this process.
process.on("exit", () => {
  if (server && !server.exited && server.child.pid !== undefined) signal(server.child.pid, "SIGKILL");
});

async function openViewer(target, url) {
  await target.goto(url);
  await target.waitForFunction(() => document.body.dataset.ready === "true");
}

async function visibleTitles(target) {
  return target.locator("#doc-list li:not([hidden]) .doc-link-title").allTextContents();
}

async function clickReload(target) {
  await target.click("#reload");
  await target.waitForFunction(() => !document.getElementById("reload").disabled &&
    document.getElementById("reload-status").textContent.startsWith("Updated"));
}

function scratchFile(...parts) {
  return path.join(scratch, ...parts);
}

const customer = "model_customer.json";

// The cases are collected first and registered at the end, in the order asked for.
const cases = [];
function test(name, settings, body) {
  cases.push([name, settings, body]);
}

// ---- the cases ----

test("the list shows every demo document by title, with its file name", { timeout: TEST_TIMEOUT_MS }, async () => {
  await openViewer(page, base);
  assert.deepEqual(await visibleTitles(page), demo.map((entry) => entry.doc.title));
  assert.deepEqual(await page.locator("#doc-list .doc-link-file").allTextContents(), demo.map((entry) => entry.name));
  assert.equal(await page.locator("#catalogue-error").isHidden(), true);
});


test("opening a document renders it through the view template", { timeout: TEST_TIMEOUT_MS }, async () => {
  const { doc } = demo.find((entry) => entry.name === customer);
  await openViewer(page, base);
  await page.click(`.doc-link[data-file="${customer}"]`);
  await page.locator("#rendered .def-title", { hasText: doc.title }).waitFor();
  assert.equal(new URL(page.url()).hash, `#doc=${customer}`);
  assert.equal(await page.locator(".doc-link[aria-current=page]").getAttribute("data-file"), customer);
  assert.equal(await page.textContent("#rendered .def-description"), doc.description);
  const names = await page.locator("#rendered .def-fields tbody .def-name").allTextContents();
  assert.deepEqual(names, doc.fields.map((field) => field.name));
  assert.equal(await page.locator("#template-error").isHidden(), true);

  fs.mkdirSync(options.artifacts, { recursive: true });
  const shot = path.join(options.artifacts, "viewer.png");
  await page.screenshot({ path: shot });
  assert.ok(fs.statSync(shot).size > 10_000, "the screenshot has content");
});

test("the tree tab shows the document's JSON and folds it", { timeout: TEST_TIMEOUT_MS }, async () => {
  const { doc } = demo.find((entry) => entry.name === customer);
  await openViewer(page, base + "#doc=" + customer);
  await page.click("#tab-tree");
  assert.equal(await page.locator("#panel-rendered").isHidden(), true);
  const tree = page.locator("#tree");
  await tree.locator(".tree-string", { hasText: JSON.stringify(doc.title) }).first().waitFor();
  const topKeys = await page.evaluate(() => [...document.querySelectorAll('#tree .tree-row[data-depth="1"]')]
    .map((row) => row.querySelector(".tree-key").textContent));
  assert.deepEqual(topKeys.sort(), Object.keys(doc).sort());

  const fields = tree.locator('.tree-row[data-pointer="/fields"] .tree-toggle');
  const firstFieldName = tree.locator(".tree-string", { hasText: JSON.stringify(doc.fields[0].name) }).first();
  await page.click("#expand-all");
  await firstFieldName.waitFor();
  await fields.click();
  await firstFieldName.waitFor({ state: "hidden" });
  assert.equal(await fields.getAttribute("aria-expanded"), "false");
  await fields.click();
  await firstFieldName.waitFor();
  // The tab is kept in the address, and so across a reload.
  assert.equal(new URL(page.url()).hash, "#doc=" + customer + "&tab=tree");
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === "true");
  await tree.locator(".tree-string", { hasText: JSON.stringify(doc.title) }).first().waitFor();
  assert.equal(await page.getAttribute("#tab-tree", "aria-selected"), "true");
  await page.click("#tab-rendered");
  assert.equal(new URL(page.url()).hash, "#doc=" + customer);
});

test("a large document: the tree draws the rows in view only, expands, scrolls, and a field link reaches its last node", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const name = "zz_large.json";
  const text = makeLargeDocument(2 * 1048576);
  const large = JSON.parse(text);
  const last = large.fields.length - 1;
  fs.writeFileSync(scratchFile("data", name), text);
  const target = watch(await context.newPage());
  const drawn = () => target.locator("#tree .tree-row").count();
  const treeHeight = () => target.evaluate(() => document.querySelector("#tree .tree").getBoundingClientRect().height);
  try {
    await openViewer(target, base + fieldHash(name));
    await target.locator("#rendered .def-title", { hasText: large.title }).waitFor();
    // The rendered view shows the first items and says where the rest are.
    assert.equal(await target.locator("#rendered .def-fields tbody tr").count(), RENDERED_ITEMS);
    const cut = target.locator("#render-cut a");
    assert.equal(await cut.getAttribute("href"), fieldHash(name, `/fields/${RENDERED_ITEMS}`));
    assert.match(await cut.textContent(), new RegExp(`^${RENDERED_ITEMS} of ${large.fields.length.toLocaleString("en")} items of /fields$`));

    await target.click("#tab-tree");
    await target.locator('#tree .tree-row[data-pointer="/fields/0"]').waitFor();
    assert.ok(await drawn() < 200, `${await drawn()} rows drawn`);
    await target.click("#expand-all");
    await target.locator('#tree .tree-row[data-pointer="/fields/0/values/1"]').waitFor();
    assert.ok(await drawn() < 200, `${await drawn()} rows drawn, expanded`);
    const expandedHeight = await treeHeight();
    // Scrolled to the end, the last rows are drawn, and still only those near the view.
    await target.evaluate(() => { const content = document.getElementById("content"); content.scrollTop = content.scrollHeight; });
    await target.locator(`#tree .tree-row[data-pointer="/fields/${last}/values/1"]`).waitFor();
    assert.ok(await drawn() < 200, `${await drawn()} rows drawn at the end`);
    // The keys still move through the rows: End, then up from the last row.
    await target.focus(`#tree .tree-row[data-pointer="/fields/${last}/values/1"] .tree-label`);
    await target.keyboard.press("ArrowUp");
    assert.equal(await target.evaluate(() => document.activeElement.closest(".tree-row").dataset.pointer), `/fields/${last}/values/0`);
    await target.keyboard.press("Home");
    assert.equal(await target.evaluate(() => document.activeElement.closest(".tree-row").dataset.pointer), "");
    await target.keyboard.press("End");
    assert.equal(await target.evaluate(() => document.activeElement.closest(".tree-row").dataset.pointer), `/fields/${last}/values/1`);
    await target.click("#collapse-all");
    assert.ok(await treeHeight() < expandedHeight / 1000, "collapsed, the tree is one row high");

    // A save that changes the last value, marked while its row is not drawn: the mark is on the row once drawn.
    const edited = JSON.parse(text);
    edited.fields[last].values[1] = "edited";
    fs.writeFileSync(scratchFile("data", name), JSON.stringify(edited, null, 2));
    await target.locator("#changes").waitFor({ timeout: LIVE_MS + 3_000 });
    await target.click("#expand-all");
    await target.evaluate(() => { const content = document.getElementById("content"); content.scrollTop = content.scrollHeight; });
    await target.locator(`#tree .tree-row[data-pointer="/fields/${last}/values/1"] .diff-badges`).waitFor();
    assert.deepEqual(await markedRows(target, "#tree"), [`/fields/${last}/values/1 changed`]);

    // A field link from another document to the last node: opened, in view, marked.
    await target.evaluate((hash) => { location.hash = hash; }, fieldHash(customer));
    await target.locator("#doc-file", { hasText: customer }).waitFor();
    await target.evaluate((hash) => { location.hash = hash; }, fieldHash(name, `/fields/${last}/values/1`));
    await assertRowInView(target, `/fields/${last}/values/1`, "the large document's last node");
    assert.ok(await drawn() < 200, `${await drawn()} rows drawn at the field link`);
  } finally {
    await target.close();
    fs.rmSync(scratchFile("data", name), { force: true });
  }
});

test("a deep link opens its document, also after a reload", { timeout: TEST_TIMEOUT_MS }, async () => {
  const target = demo.find((entry) => entry.doc.method) ?? demo[demo.length - 1];
  const other = watch(await context.newPage());
  try {
    await openViewer(other, base + "#doc=" + encodeURIComponent(target.name));
    await other.locator("#rendered .def-title", { hasText: target.doc.title }).waitFor();
    await other.reload();
    await other.waitForFunction(() => document.body.dataset.ready === "true");
    await other.locator("#rendered .def-title", { hasText: target.doc.title }).waitFor();
    assert.equal(await other.textContent("#doc-file"), target.name);
    if (target.doc.method) assert.equal(await other.textContent("#rendered .def-method"), target.doc.method);
  } finally {
    await other.close();
  }
});

test("document values are shown as text, never run as markup", { timeout: TEST_TIMEOUT_MS }, async () => {
  const markup = {
    title: "<img src=x id=injected-title>Q&A",
    description: "<script>window.injected = 1</script><b id=injected-bold>bold</b>",
    fields: [{ name: "<i id=injected-name>n</i>", type: "\" onmouseover=\"x", required: true, description: "d" }],
  };
  const file = scratchFile("data", "zz_markup.json");
  fs.writeFileSync(file, JSON.stringify(markup));
  try {
    await openViewer(page, base);
    await page.locator(".doc-link-title", { hasText: markup.title }).waitFor();
    await page.click('.doc-link[data-file="zz_markup.json"]');
    await page.locator("#rendered .def-title", { hasText: markup.title }).waitFor();
    assert.equal(await page.textContent("#rendered .def-description"), markup.description);
    assert.equal(await page.textContent("#rendered .def-name"), markup.fields[0].name);
    assert.equal(await page.textContent("#rendered .def-type"), markup.fields[0].type);
    assert.equal(await page.locator("[id^=injected]").count(), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
  } finally {
    fs.rmSync(file);
  }
});

test("Reload picks up edits in data/ without reloading the page", { timeout: TEST_TIMEOUT_MS }, async () => {
  const file = scratchFile("data", customer);
  const original = fs.readFileSync(file, "utf8");
  await openViewer(page, base);
  await page.click(`.doc-link[data-file="${customer}"]`);
  await page.locator("#rendered .def-title", { hasText: JSON.parse(original).title }).waitFor();
  const marker = await page.evaluate(() => (window.sameDocumentMarker = Math.random()));
  try {
    const edited = { ...JSON.parse(original), title: "Customer (edited)", description: "Edited while the page was open." };
    fs.writeFileSync(file, JSON.stringify(edited));
    touchLater(file, 2);
    await clickReload(page);
    await page.locator("#rendered .def-description", { hasText: edited.description }).waitFor();
    await page.locator(".doc-link-title", { hasText: edited.title }).waitFor();
    assert.equal(await page.evaluate(() => window.sameDocumentMarker), marker, "no page load happened");
  } finally {
    fs.writeFileSync(file, original);
    touchLater(file, 4);
  }
  await clickReload(page);
  await page.locator("#rendered .def-description", { hasText: JSON.parse(original).description }).waitFor();
});

test("a missing template is reported and the tree view still works", { timeout: TEST_TIMEOUT_MS }, async () => {
  const template = scratchFile("template", "quorvex_view.must");
  await openViewer(page, base + "#doc=" + customer);
  fs.renameSync(template, template + ".away");
  try {
    await clickReload(page);
    const error = page.locator("#template-error");
    await error.waitFor();
    assert.match(await error.textContent(), /template\/quorvex_view\.must answered 404/);
    assert.equal(await page.locator("#rendered").textContent(), "");
    await page.click("#tab-tree");
    await page.locator("#tree .tree-key", { hasText: /^title$/ }).first().waitFor();
  } finally {
    fs.renameSync(template + ".away", template);
    await page.click("#tab-rendered");
  }
  await clickReload(page);
  await page.locator("#rendered .def-title").waitFor();
  assert.equal(await page.locator("#template-error").isHidden(), true);
});

test("a document that cannot be loaded is reported where it would be shown", { timeout: TEST_TIMEOUT_MS }, async () => {
  fs.writeFileSync(scratchFile("data", "notes.txt"), "{");
  const cases = [
    { name: "missing.json", message: /missing\.json could not be loaded: data\/missing\.json answered 404/ },
    { name: "notes.txt", message: /notes\.txt could not be loaded: invalid JSON at line 1, column 2: unexpected end of the file/ },
  ];
  for (const { name, message } of cases) {
    await page.goto(base + "#doc=" + encodeURIComponent(name));
    const error = page.locator("#doc-error");
    await error.waitFor();
    assert.match(await error.textContent(), message, name);
    assert.equal(await page.locator("#doc-body").isHidden(), true, name);
  }
});

test("a document that fails after one that loaded shows nothing of the one before: not its panels, not its raw file", { timeout: TEST_TIMEOUT_MS }, async () => {
  let down = false;
  const { proxy } = await startProxy(await freePort(), new URL(base).port, () => down);
  const target = watch(await context.newPage());
  try {
    const root = `http://127.0.0.1:${proxy.address().port}/viewer/`;
    const cases = [
      { name: "missing.json", message: /missing\.json could not be loaded: data\/missing\.json answered 404/ },
      { name: "model_order.json", serverDown: true, message: /model_order\.json could not be loaded/ },
    ];
    for (const { name, serverDown, message } of cases) {
      await openViewer(target, root + "#doc=" + customer);
      await waitIndexed(target);
      await target.locator("#named-by").waitFor();
      assert.equal(await target.locator("#doc-raw").isVisible(), true, `${name}: the raw file of the document shown`);
      down = Boolean(serverDown);
      await target.evaluate((hash) => { location.hash = hash; }, "#doc=" + name);
      const error = target.locator("#doc-error");
      await error.waitFor();
      assert.match(await error.textContent(), message, name);
      for (const panel of ["#named-by", "#broken-refs", "#changes", "#doc-unreadable", "#pointer-notice", "#doc-body", "#doc-raw"]) {
        assert.equal(await target.locator(panel).isHidden(), true, `${name}: ${panel} is hidden`);
      }
      assert.equal(await target.textContent("#doc-file"), name);
      assert.equal(await target.title(), `${name} - defview`);
      down = false;
    }
  } finally {
    await target.close();
    await stopProxy(proxy);
  }
});

test("the tab's title names the document, page, map or comparison shown", { timeout: TEST_TIMEOUT_MS }, async () => {
  const titleOf = (name) => demo.find((entry) => entry.name === name).doc.title;
  const guide = fs.readFileSync(scratchFile("docs", "guide.md"), "utf8").match(/^# (.+)$/m)[1];
  const cases = [
    ["#doc=" + customer, `${titleOf(customer)} - defview`],
    ["#docs=guide.md", `${guide} - defview`],
    ["#map", "Map of the catalogue - defview"],
    ["#map=model_order.json", `Neighbourhood of ${titleOf("model_order.json")} - defview`],
    ["#compare=model_order.json&with=model_customer.json", "Comparison of model_order.json with model_customer.json - defview"],
    ["#", "defview"],
  ];
  const target = await freshPage(base);
  try {
    for (const [hash, title] of cases) {
      await target.evaluate((to) => { location.hash = to; }, hash);
      await target.waitForFunction((want) => document.title === want, title).catch(async (cause) => {
        throw new Error(`${hash}: the title is ${JSON.stringify(await target.title())}, not ${JSON.stringify(title)}`, { cause });
      });
    }
  } finally {
    await target.close();
  }
});

test("the documentation pages open from the page and link to each other", { timeout: TEST_TIMEOUT_MS }, async () => {
  const heading = (file) => fs.readFileSync(scratchFile("docs", file), "utf8").match(/^# (.+)$/m)[1];
  await openViewer(page, base);
  await page.click('.docs-nav a[data-docs="guide.md"]');
  await page.locator("#docs-page h1", { hasText: heading("guide.md") }).waitFor();
  assert.equal(new URL(page.url()).hash, "#docs=guide.md");
  await page.locator('#docs-page a[href="#docs=format.md"]').first().click();
  await page.locator("#docs-page h1", { hasText: heading("format.md") }).waitFor();
  assert.ok(await page.locator("#docs-page table").count() > 0, "tables of the reference are rendered");
  await page.goto(base + "#docs=nothing-here.md");
  await page.locator("#docs-error", { hasText: "404" }).waitFor();

  // Markup in a documentation page is shown as text; unsafe links stay text.
  fs.writeFileSync(scratchFile("docs", "markup.md"),
    "# Markup\n\n<img src=x id=injected-img>\n\nA [bad link](javascript:alert(1)) and <b id=injected-b>bold</b>.\n");
  await page.goto(base + "#docs=markup.md");
  await page.locator("#docs-page h1", { hasText: "Markup" }).waitFor();
  assert.equal(await page.locator("#docs-page [id^=injected]").count(), 0);
  assert.equal(await page.locator("#docs-page a").count(), 0);
  assert.match(await page.textContent("#docs-page"), /<img src=x id=injected-img>/);
});

test("the viewer works under a sub-path behind a reverse proxy", { timeout: TEST_TIMEOUT_MS }, async () => {
  const { proxy, escaped } = await startProxy(await freePort(), new URL(base).port);
  const proxied = watch(await context.newPage());
  try {
    const root = `http://127.0.0.1:${proxy.address().port}/viewer/`;
    await openViewer(proxied, root);
    assert.deepEqual(await visibleTitles(proxied), demo.map((entry) => entry.doc.title));
    const { name, doc } = demo[0];
    await proxied.click(`.doc-link[data-file="${name}"]`);
    await proxied.locator("#rendered .def-title", { hasText: doc.title }).waitFor();
    await proxied.click('.docs-nav a[data-docs="guide.md"]');
    await proxied.locator("#docs-page h1").waitFor();
    assert.deepEqual(escaped.filter((url) => url !== "/favicon.ico"), [], "every request stays under /viewer/");
  } finally {
    await proxied.close();
    await stopProxy(proxy);
  }
});

test("a bad data file: the others are listed and searched, the bad one is named with its reason, mending it brings the catalogue back", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const cases = [
    { file: "zz_broken.json", content: '{\n  "title": "Broken",\n  "b" 2\n}', reason: "invalid JSON at line 3, column 7: expected ':' after a member name" },
    { file: "zz_cut.json", content: "{", reason: "invalid JSON at line 1, column 2: unexpected end of the file" },
    { file: "zz_number.json", content: '{"title":1}', reason: '"title" is missing or not a text' },
    { file: "zz_null.json", content: '{"title":null}', reason: '"title" is missing or not a text' },
    { file: "zz_untitled.json", content: "{}", reason: '"title" is missing or not a text' },
    { file: "zz_bom.json", content: '\ufeff{"title":"With a byte-order mark"}', reason: "it starts with a byte-order mark" },
  ];
  const target = await freshPage(base + "#doc=" + customer);
  try {
    await waitIndexed(target);
    for (const { file, content, reason } of cases) {
      const broken = scratchFile("data", file);
      fs.writeFileSync(broken, content);
      try {
        // The live check finds the failing catalogue by itself.
        const named = target.locator("#bad-files-list li", { hasText: "data/" + file });
        await named.waitFor({ timeout: STEP_TIMEOUT_MS }).catch((cause) => {
          throw new Error(`${file}: not named (server ${server.exited ? "exited" : "running"})\n${server.log}`, { cause });
        });
        assert.ok((await named.textContent()).includes(reason), `${file}: ${await named.textContent()}`);
        assert.match(await target.textContent("#catalogue-error"), /api\/view answered 500/, file);
        assert.deepEqual(await visibleTitles(target), demo.map((entry) => entry.doc.title), file);
        await target.locator("#rendered .def-title").waitFor(); // the open document still renders
        await target.fill("#search", "suspended");
        await target.locator(`#search-results .result[data-file="${customer}"]`).waitFor();
        await target.fill("#search", "");
        if (file === "zz_broken.json") await shoot(target, "bad-file-notice.png");
      } finally {
        fs.rmSync(broken);
      }
      await target.locator("#bad-files").waitFor({ state: "hidden" });
      await target.locator("#catalogue-error").waitFor({ state: "hidden" });
      assert.equal((await visibleTitles(target)).length, demo.length, file);
    }
  } finally {
    await target.close();
  }
});

test("a bad file among many: the folder's files are listed before any is read, then titled, and the bad one named", { timeout: TEST_TIMEOUT_MS }, async () => {
  const count = 300;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "defview-browser-bad-"));
  writeGeneratedFolder(folder, count, options.example);
  const port = await freePort();
  const large = startServer(folder, port);
  // A proxy that holds every document's answer until let go: the listing and the rest pass.
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let held = 0;
  const proxy = http.createServer(async (request, response) => {
    if (/^\/data\/.+\.json$/.test(request.url.split("?")[0])) {
      held++;
      await released;
    }
    const upstream = http.request({ host: "127.0.0.1", port, method: request.method, path: request.url, headers: request.headers }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    upstream.on("error", () => { response.writeHead(502); response.end(); });
    request.pipe(upstream);
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  const target = watch(await context.newPage());
  try {
    await waitUntilServing(large, `http://127.0.0.1:${port}/`);
    fs.writeFileSync(path.join(folder, "data", "doc_bad.json"), JSON.stringify({ title: 7 }));
    await openViewer(target, `http://127.0.0.1:${proxy.address().port}/`);
    await target.locator("#catalogue-status", { hasText: `${count + 1} documents.` }).waitFor();
    assert.ok(held > 0, "the documents are being asked for");
    assert.equal(await target.textContent(`#doc-list a[data-file="${generatedName(0)}"] .doc-link-title`), "Reading…");
    assert.equal(await target.getAttribute("#doc-list > li", "aria-setsize"), String(count + 1));
    release();
    await target.locator("#bad-files-list li", { hasText: "data/doc_bad.json" }).waitFor();
    await target.locator("#catalogue-status", { hasText: `${count} documents.` }).waitFor();
    const title = JSON.parse(fs.readFileSync(path.join(folder, "data", generatedName(0)), "utf8")).title;
    assert.equal(await target.textContent(`#doc-list a[data-file="${generatedName(0)}"] .doc-link-title`), title);
  } finally {
    release();
    await target.close();
    await stopProxy(proxy);
    await stopServer(large);
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// ---- the documents that are not open follow the disk ----

test("an edit of a document that is not open reaches the search and Named by, also a second save in the same second", { timeout: TEST_TIMEOUT_MS }, async () => {
  const fixtures = {
    "zz_live_target.json": { title: "Live target", fields: [{ name: "id" }] },
    "zz_live_other.json": { title: "Live other", note: "nothing yet" },
  };
  const write = (name, doc) => fs.writeFileSync(scratchFile("data", name), JSON.stringify(doc, null, 2));
  for (const [name, doc] of Object.entries(fixtures)) write(name, doc);
  const other = scratchFile("data", "zz_live_other.json");
  const target = await freshPage(base + fieldHash("zz_live_target.json"));
  try {
    await waitIndexed(target);
    await target.locator("#doc-title", { hasText: "Live target" }).waitFor();
    assert.equal(await target.locator("#named-by").isHidden(), true, "nobody names it yet");
    // Two saves of the document that is not open, the title kept; the second
    // keeps the first one's time, as a save within the same second does.
    let mtime = null;
    for (const [word, related] of [["wombat", []], ["axolotl", ["zz_live_target.json#/fields/0"]]]) {
      write("zz_live_other.json", { ...fixtures["zz_live_other.json"], note: `a ${word} arrived`, related });
      if (mtime) fs.utimesSync(other, mtime, mtime);
      else mtime = fs.statSync(other).mtime;
      await target.fill("#search", word);
      await target.locator('#search-results .result[data-file="zz_live_other.json"]').first().waitFor({ timeout: LIVE_MS + 1_000 });
    }
    await target.fill("#search", "");
    await openPanel(target, "#named-by", { timeout: LIVE_MS + 1_000 });
    const namedBy = target.locator("#named-by .named-by-link");
    await namedBy.first().waitFor();
    assert.deepEqual(await namedBy.evaluateAll((all) => all.map((a) => a.getAttribute("href"))), [fieldHash("zz_live_other.json", "/related/0")]);
    await target.fill("#search", "wombat");
    await target.locator("#catalogue-status", { hasText: "Nothing matches" }).waitFor();
  } finally {
    await target.close();
    for (const name of Object.keys(fixtures)) fs.rmSync(scratchFile("data", name), { force: true });
  }
});

test("while the catalogue fails, Files to fix follows each file: one fixed, one broken, one retitled", { timeout: TEST_TIMEOUT_MS }, async () => {
  const names = ["zz_fix_a.json", "zz_fix_b.json", "zz_fix_good.json", "zz_fix_retitled.json"];
  const write = (name, text) => fs.writeFileSync(scratchFile("data", name), text);
  write("zz_fix_a.json", "{");
  write("zz_fix_b.json", '{"title": 1}');
  write("zz_fix_good.json", '{"title": "Good for now"}');
  write("zz_fix_retitled.json", '{"title": "Old title"}');
  // One of them open: a file that cannot be used is followed while it is open too.
  const target = await freshPage(base + fieldHash("zz_fix_a.json"));
  const named = () => target.locator("#bad-files-list li code").allTextContents();
  const waitNamed = (expected) => target.waitForFunction((want) => JSON.stringify([...document.querySelectorAll("#bad-files-list li code")]
    .map((code) => code.textContent)) === JSON.stringify(want), expected, { timeout: LIVE_MS + 1_000 });
  try {
    await waitNamed(["data/zz_fix_a.json", "data/zz_fix_b.json"]);
    write("zz_fix_a.json", '{"title": "Fixed A"}');
    await waitNamed(["data/zz_fix_b.json"]);
    await target.locator(".doc-link-title", { hasText: "Fixed A" }).waitFor();
    await target.locator("#doc-title", { hasText: "Fixed A" }).waitFor();
    write("zz_fix_good.json", '{"title": "Good for now",');
    await waitNamed(["data/zz_fix_b.json", "data/zz_fix_good.json"]);
    write("zz_fix_retitled.json", '{"title": "New title"}');
    await target.locator(".doc-link-title", { hasText: "New title" }).waitFor({ timeout: LIVE_MS + 1_000 });
    assert.deepEqual(await named(), ["data/zz_fix_b.json", "data/zz_fix_good.json"]);
    assert.match(await target.textContent("#catalogue-error"), /api\/view answered 500/);
  } finally {
    for (const name of names) fs.rmSync(scratchFile("data", name), { force: true });
    await target.locator("#bad-files").waitFor({ state: "hidden" });
    await target.close();
  }
});

test("a half-written save of the open document is told by its notice alone, not by a side-bar alarm", { timeout: TEST_TIMEOUT_MS }, async () => {
  const name = "zz_half.json";
  const file = scratchFile("data", name);
  fs.writeFileSync(file, JSON.stringify({ title: "Half written", note: "whole" }));
  const target = await freshPage(base + fieldHash(name));
  try {
    await target.locator("#doc-title", { hasText: "Half written" }).waitFor();
    fs.writeFileSync(file, '{ "title": "Half written", "no');
    await target.locator("#doc-unreadable").waitFor({ timeout: LIVE_MS + 1_000 });
    assert.equal(await get(base + "api/view"), 500, "the catalogue fails on it");
    await target.waitForTimeout(LIVE_MS + 500); // two live checks more
    assert.equal(await target.locator("#catalogue-error").isHidden(), true, await target.textContent("#catalogue-error"));
    assert.equal(await target.locator("#bad-files").isHidden(), true);
    assert.equal(await target.locator("#doc-unreadable").isHidden(), false);
    assert.equal((await visibleTitles(target)).length, demo.length + 1, "the list stays whole");

    // Another document open, nothing explains the failure any more: the side bar names the file.
    await openViewer(target, base + fieldHash(customer));
    await target.locator("#bad-files-list li", { hasText: "data/" + name }).waitFor({ timeout: LIVE_MS + 1_000 });
    assert.match(await target.textContent("#catalogue-error"), /api\/view answered 500/);
  } finally {
    fs.rmSync(file, { force: true });
    await target.locator("#catalogue-error").waitFor({ state: "hidden" });
    await target.close();
  }
});

test("slash redirects lead Chromium to the same folder or file, whatever its name holds", { timeout: TEST_TIMEOUT_MS }, async () => {
  const names = ["a b.json", "x?y", "t:1", "x&y", "it's", "\u00e9.json", 'q"<>#%', "h#dir"];
  const encode = (name) => encodeURIComponent(name).replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());
  const visitor = await context.newPage();
  try {
    for (const name of names) {
      const folder = scratchFile("data", "odd", name);
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, "in.txt"), "x");
      const answer = await visitor.goto(base + "data/odd/" + encode(name));
      assert.equal(answer.status(), 200, name);
      assert.equal(await visitor.locator("pre a").textContent(), "in.txt", `${name}: ended at ${visitor.url()}`);
    }
  } finally {
    await visitor.close();
    fs.rmSync(scratchFile("data", "odd"), { recursive: true, force: true });
  }
});

// ---- search, field links, clipboard, themes, live updates, map ----

// The address of a node: its pointer percent-encoded, slashes kept readable.
function fieldHash(name, at) {
  const encode = (text) => encodeURIComponent(text).replace(/%2F/g, "/");
  return "#doc=" + encode(name) + (at ? "&at=" + encode(at) : "");
}

async function freshPage(url) {
  const target = watch(await context.newPage());
  await openViewer(target, url);
  return target;
}

async function waitIndexed(target) {
  await target.waitForFunction(() => Number(document.body.dataset.indexed) > 0);
}

// Opens a panel above the document (Named by, Broken references, Changes:
// one line until opened) once it shows, as a reader clicks its line.
async function openPanel(target, id, { timeout = STEP_TIMEOUT_MS } = {}) {
  const panel = target.locator(id);
  await panel.waitFor({ timeout });
  if (!(await panel.evaluate((details) => details.open))) await target.click(`${id} > summary`);
}

// The row of a node is shown (every branch above it open) and inside the viewport.
// A click on a link changes the address at once but opens its node a task later, after
// the tree that was on screen: the row counts once it is the marked one, and it is measured
// after the next frame, when whatever that opening laid out has been laid out.
async function assertRowInView(target, pointer, label) {
  const rowElement = target.locator(`#tree .tree-row[data-pointer="${pointer.replace(/["\\\\]/g, "\\\\$&")}"]`);
  const markedRow = target.locator(`#tree .tree-row.target[data-pointer="${pointer.replace(/["\\\\]/g, "\\\\$&")}"]`);
  // A live refresh may put a new tree in place between the wait and the measure: measure the row
  // that is there then, a few times at most.
  let box = null;
  for (let attempt = 0; attempt < 5 && !box; attempt++) {
    await markedRow.waitFor({ state: "visible" });
    await target.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    box = await markedRow.boundingBox();
  }
  const viewport = target.viewportSize();
  assert.ok(box && box.y >= 0 && box.y + box.height <= viewport.height, `${label}: row in view (${JSON.stringify(box)})`);
  assert.match(await rowElement.getAttribute("class"), /\btarget\b/, `${label}: row marked`);
}

function shoot(target, name) {
  fs.mkdirSync(options.artifacts, { recursive: true });
  return target.screenshot({ path: path.join(options.artifacts, name) });
}

const axeSource = fs.readFileSync(createRequire(path.join(repo, "web", "package.json")).resolve("axe-core/axe.min.js"), "utf8");

// Serious and critical findings of axe-core over the page as it is shown.
async function axeViolations(target) {
  if (!(await target.evaluate(() => typeof window.axe === "object"))) await target.evaluate(axeSource);
  const violations = await target.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations
    .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(" ") + ": " + n.failureSummary) })));
  return violations.filter((v) => v.impact === "serious" || v.impact === "critical");
}

test("search finds nested fields, enum values, pages and near-misses, and opens them at the node", { timeout: TEST_TIMEOUT_MS }, async () => {
  const target = await freshPage(base);
  try {
    await waitIndexed(target);
    const cases = [
      { query: "idempotency", doc: "api_create_order.json", at: "/fields/0/name", mark: "Idempotency" },
      { query: "suspended", doc: customer, at: "/fields/3/values/1", mark: "suspended" },
      { query: "suspendid", doc: customer, at: "/fields/3/values/1", mark: "suspended" }, // one letter off
      { query: "custmer", doc: customer, at: "", mark: "Customer" },
      { query: "unknown members kept", page: "format.md", heading: "Definition format reference", mark: "unknown" },
      { query: "scroll position", page: "guide.md", heading: "Reading documents in the viewer", mark: "scroll" },
    ];
    for (const { query, doc, at, page: docsPage, heading, mark } of cases) {
      await target.fill("#search", query);
      const first = target.locator("#search-results .result").first();
      await first.waitFor().catch((cause) => {
        throw new Error(`no result for "${query}"`, { cause });
      });
      const href = docsPage ? "#docs=" + docsPage + "&heading=" + encodeURIComponent(heading) : fieldHash(doc, at);
      assert.equal(await first.getAttribute("href"), href, `first result of "${query}"`);
      assert.ok((await first.locator("mark").allTextContents()).some((text) => text.toLowerCase() === mark.toLowerCase()),
        `"${query}" highlights ${mark}`);
      if (doc) {
        const files = await target.locator("#doc-list li:not([hidden]) .doc-link").evaluateAll((links) => links.map((l) => l.dataset.file));
        assert.ok(files.includes(doc), `"${query}" keeps ${doc} in the list`);
      }
    }
    await target.fill("#search", "customer id");
    await target.locator("#search-results .result").first().waitFor();
    await shoot(target, "search-results.png");

    // A page's result opens the page at its section.
    await target.fill("#search", "scroll position");
    await target.locator("#search-results .result").first().click();
    const heading = target.locator("#docs-page h2.render-target", { hasText: "Reading documents in the viewer" });
    await heading.waitFor();
    const box = await heading.boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= target.viewportSize().height, "the section's heading is in view");

    await target.fill("#search", "zzqx nothing like this");
    await target.locator("#catalogue-status", { hasText: "Nothing matches" }).waitFor();
    assert.equal(await target.locator("#doc-list li:not([hidden])").count(), 0);

    // A result is a field link: it opens the document at the node.
    await target.fill("#search", "suspended");
    await target.locator("#search-results .result").first().click();
    await target.waitForFunction(() => location.hash.includes("at="));
    await assertRowInView(target, "/fields/3/values/1", "suspended");
    await target.locator("#rendered .render-target", { hasText: "suspended" }).waitFor({ state: "attached" });
    await shoot(target, "field-link.png");

    // The address keeps the search text beside the document: a reload keeps both.
    await target.waitForFunction(() => location.hash.endsWith("&q=suspended"));
    await target.reload();
    await target.locator(`#search-results .result[data-file="${customer}"]`).waitFor();
    assert.equal(await target.inputValue("#search"), "suspended");
    await target.locator("#doc-file", { hasText: customer }).waitFor();
  } finally {
    await target.close();
  }
});

test("a field link opens and shows its node; an unknown pointer says so", { timeout: TEST_TIMEOUT_MS }, async () => {
  const fixture = {
    title: "Pointer fixture",
    "a/b": { "c~d": { deep: { deeper: { leaf: 1 } } } },
    "with space & = % # é": "odd name",
    "": "empty name",
    list: Array.from({ length: 60 }, (_, i) => ({ i, tags: ["x", { last: i === 59 }] })),
  };
  const name = "zz_pointers.json";
  fs.writeFileSync(scratchFile("data", name), JSON.stringify(fixture));
  const target = watch(await context.newPage());
  try {
    const cases = [
      { at: "/a~1b/c~0d/deep/deeper/leaf", hash: fieldHash(name, "/a~1b/c~0d/deep/deeper/leaf") },
      { at: "/with space & = % # é", hash: fieldHash(name, "/with space & = % # é") },
      { at: "/", hash: fieldHash(name, "/") },
      { at: "/list/59/tags/1/last", hash: "#doc=" + name + "&at=" + encodeURIComponent("/list/59/tags/1/last") },
      { at: "/list/0", hash: fieldHash(name, "/list/0") },
    ];
    for (const { at, hash } of cases) {
      await target.goto("about:blank");
      await openViewer(target, base + hash);
      await assertRowInView(target, at, at);
      assert.equal(await target.locator("#pointer-notice").isHidden(), true, at);
      assert.equal(await target.getAttribute("#tab-tree", "aria-selected"), "true", at);
    }
    for (const at of ["/a~1b/nothing", "/list/60", "/list/01", "no-slash", "/a~2b"]) {
      await target.goto("about:blank");
      await openViewer(target, base + fieldHash(name, at));
      await target.locator("#pointer-notice", { hasText: "has no node" }).waitFor();
      assert.equal(await target.locator("#doc-body").isHidden(), false, at);
      assert.equal(await target.locator("#tree .tree-row.target").count(), 0, at);
    }
  } finally {
    await target.close();
    fs.rmSync(scratchFile("data", name));
  }
});

test("copy link, pointer and value work on a plain-HTTP origin that is not localhost", { timeout: TEST_TIMEOUT_MS }, async () => {
  const other = `http://${OTHER_HOST}:${new URL(base).port}/`;
  const at = "/fields/3";
  const { doc } = demo.find((entry) => entry.name === customer);
  const target = await freshPage(other + fieldHash(customer, at));
  const reader = watch(await context.newPage());
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base.slice(0, -1) });
  try {
    assert.equal(await target.evaluate(() => window.isSecureContext), false, "the origin is not a secure one");
    await openViewer(reader, base);
    const cases = [
      { action: "link", expected: other + fieldHash(customer, at) },
      { action: "pointer", expected: at },
      { action: "value", expected: JSON.stringify(doc.fields[3], null, 2) },
    ];
    const copied = {};
    for (const { action, expected } of cases) {
      await target.locator(`#tree .tree-row[data-pointer="${at}"] .tree-action[data-action="${action}"]`).click();
      await target.locator("#copy-status", { hasText: "Copied" }).waitFor();
      copied[action] = await reader.evaluate(() => navigator.clipboard.readText());
      assert.equal(copied[action], expected, action);
      await target.evaluate(() => { document.getElementById("copy-status").textContent = ""; });
    }
    // What a copied link opens: the same node.
    await openViewer(reader, copied.link);
    await assertRowInView(reader, at, "copied link");
  } finally {
    await context.clearPermissions();
    await target.close();
    await reader.close();
  }
});

test("both themes pass axe-core without serious or critical findings; the toggle is remembered", { timeout: 3 * TEST_TIMEOUT_MS }, async () => {
  const target = watch(await context.newPage());
  const views = [
    { name: "document", hash: fieldHash(customer, "/fields/3/values/1") },
    { name: "rendered", hash: fieldHash(customer), tab: "rendered" },
    { name: "search", hash: "", query: "order" },
    { name: "docs page", hash: "#docs=format.md" },
    { name: "map", hash: "#map" },
    { name: "comparison", hash: "#compare=model_order.json&with=model_customer.json" },
  ];
  try {
    for (const scheme of ["light", "dark"]) {
      await target.emulateMedia({ colorScheme: scheme });
      for (const view of views) {
        await target.goto("about:blank");
        await openViewer(target, base + view.hash);
        if (view.tab) await target.click("#tab-" + view.tab);
        if (view.query) {
          await waitIndexed(target);
          await target.fill("#search", view.query);
          await target.locator("#search-results .result").first().waitFor();
        }
        if (view.name === "map") await target.locator("#map-canvas .map-node").first().waitFor();
        if (view.name === "comparison") await target.locator(".compare-summary").waitFor();
        assert.deepEqual(await axeViolations(target), [], `${view.name} in the ${scheme} theme`);
        if (scheme === "dark" && view.name === "document") await shoot(target, "dark-mode.png");
      }
    }

    // The toggle overrides the system and outlives a reload.
    await target.emulateMedia({ colorScheme: "light" });
    await openViewer(target, base + fieldHash(customer));
    const background = () => target.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const light = await background();
    await target.click("#theme");
    assert.equal(await target.getAttribute("#theme", "aria-pressed"), "true");
    const dark = await background();
    assert.notEqual(dark, light);
    await target.reload();
    await target.waitForFunction(() => document.body.dataset.ready === "true");
    assert.equal(await background(), dark, "the choice is remembered");
    assert.deepEqual(await axeViolations(target), [], "toggled dark theme");
    await target.click("#theme");
    assert.equal(await background(), light);
  } finally {
    await target.evaluate(() => localStorage.clear()).catch(() => {});
    await target.close();
  }
});

test("an edit on disk shows within two seconds, also a second one within the same second", { timeout: TEST_TIMEOUT_MS }, async () => {
  const file = scratchFile("data", customer);
  const original = fs.readFileSync(file, "utf8");
  const target = await freshPage(base + fieldHash(customer, "/fields/5"));
  try {
    await target.waitForTimeout(LIVE_MS); // settle: the viewer now validates with If-Modified-Since
    await target.locator('#tree .tree-row[data-pointer="/related"] .tree-toggle').click(); // fold a branch
    await target.evaluate(() => { document.getElementById("content").scrollTop = 120; });
    const marker = await target.evaluate(() => (window.sameDocumentMarker = Math.random()));

    // Idle: unchanged files and the unchanged catalogue cost a 304 each.
    const answers = [];
    const record = (response) => answers.push({ url: new URL(response.url()).pathname, status: response.status() });
    target.on("response", record);
    await target.waitForTimeout(LIVE_MS + 500);
    target.off("response", record);
    const files = answers.filter((a) => /^\/(data|template)\//.test(a.url));
    assert.ok(files.length >= 4, `the viewer polled (${JSON.stringify(answers)})`);
    assert.deepEqual(files.filter((a) => a.status !== 304), [], "unchanged files answer 304");
    const catalogues = answers.filter((a) => a.url === "/api/view");
    assert.ok(catalogues.length >= 1, `the viewer polled the catalogue (${JSON.stringify(answers)})`);
    assert.deepEqual(catalogues.filter((a) => a.status !== 304), [], "the unchanged catalogue answers 304");

    // An edit of the open document is read by the view, and the index takes
    // that text: every other document only answers 304 to its check.
    const read = [];
    const recordRead = (response) => {
      const url = new URL(response.url()).pathname;
      if (url.startsWith("/data/") && response.status() !== 304) read.push(url);
    };
    target.on("response", recordRead);
    const edits = ["first edit", "second edit, same second"];
    let mtime = null;
    for (const description of edits) {
      const edited = { ...JSON.parse(original), description };
      fs.writeFileSync(file, JSON.stringify(edited, null, 2));
      // The second edit keeps the first one's time, as an edit in the same second does.
      if (mtime) fs.utimesSync(file, mtime, mtime);
      else mtime = fs.statSync(file).mtime;
      const written = Date.now();
      await target.locator("#tree .tree-string", { hasText: JSON.stringify(description) }).waitFor({ timeout: LIVE_MS + 1_000 });
      assert.ok(Date.now() - written <= LIVE_MS + 500, `"${description}" showed after ${Date.now() - written} ms`);
      await target.locator("#rendered .def-description", { hasText: description }).waitFor({ state: "attached" });
    }
    target.off("response", recordRead);
    assert.deepEqual([...new Set(read)], ["/data/" + customer], "only the edited document is read whole");
    await target.fill("#search", "same second");
    await target.locator(`#search-results .result[data-file="${customer}"]`).waitFor(); // and found by its new text
    await target.fill("#search", "");
    assert.equal(await target.evaluate(() => window.sameDocumentMarker), marker, "no page load happened");
    assert.equal(await target.getAttribute('#tree .tree-row[data-pointer="/related"] .tree-toggle', "aria-expanded"), "false", "folded branch stays folded");
    assert.match(await target.getAttribute('#tree .tree-row[data-pointer="/fields/5"]', "class"), /\btarget\b/, "marked node stays marked");
    assert.equal(await target.evaluate(() => document.getElementById("content").scrollTop), 120, "scroll position kept");
    assert.equal(await target.textContent("#live"), "Live");

    // A new file in data/ joins the list and the search without a reload.
    fs.writeFileSync(scratchFile("data", "zz_live.json"), JSON.stringify({ title: "Arrived live", note: "quokka" }));
    await target.locator(".doc-link-title", { hasText: "Arrived live" }).waitFor({ timeout: LIVE_MS + 1_000 });
    await target.fill("#search", "quokka");
    assert.equal(await target.locator("#search-results .result").first().getAttribute("href"), fieldHash("zz_live.json", "/note"));
    assert.equal(await target.evaluate(() => window.sameDocumentMarker), marker, "still no page load");
  } finally {
    fs.rmSync(scratchFile("data", "zz_live.json"), { force: true });
    fs.writeFileSync(file, original);
    touchLater(file, 2);
    await target.close();
  }
});

test("the map draws every document with an arrow for each reference, and follows the search", { timeout: TEST_TIMEOUT_MS }, async () => {
  const names = new Set(demo.map((entry) => entry.name));
  const texts = (value) => (typeof value === "string" ? [value]
    : value !== null && typeof value === "object" ? Object.values(value).flatMap(texts) : []);
  const expected = demo.flatMap(({ name, doc }) => [...new Set(texts(doc))]
    .filter((text) => names.has(text) && text !== name).map((to) => `${name} -> ${to}`)).sort();
  assert.ok(expected.length >= demo.length, "the demo refers between its documents");
  const target = await freshPage(base);
  try {
    await waitIndexed(target);
    await target.click("#map-link");
    await target.locator("#map-canvas .map-node").first().waitFor();
    const arrows = await target.locator("#map-canvas .map-edge").evaluateAll((paths) =>
      paths.map((p) => `${p.dataset.from} -> ${p.dataset.to}`).sort());
    assert.deepEqual(arrows, expected);
    const titles = await target.locator("#map-canvas .map-node .map-title").allTextContents();
    assert.deepEqual(titles.sort(), demo.map((entry) => entry.doc.title).sort());
    await shoot(target, "map.png");

    await target.fill("#search", "suspended");
    await target.waitForFunction(() => document.querySelectorAll("#map-canvas .map-node:not(.map-out)").length === 1);
    assert.equal(await target.locator("#map-canvas .map-edge:not(.map-out)").count(), 0);
    await target.locator(`#map-canvas .map-node[data-file="${customer}"]`).click();
    await target.locator("#doc-file", { hasText: customer }).waitFor();
  } finally {
    await target.close();
  }
});

test("the keyboard reaches the search, the list, the tabs and the tree; print shows the document alone", { timeout: TEST_TIMEOUT_MS }, async () => {
  const target = await freshPage(base);
  const focused = () => target.evaluate(() => {
    const el = document.activeElement;
    return el.dataset.file ?? el.id ?? el.textContent;
  });
  try {
    await waitIndexed(target);
    await target.locator("body").press("/");
    assert.equal(await focused(), "search");
    await target.keyboard.press("ArrowDown");
    assert.equal(await focused(), demo[0].name);
    await target.keyboard.press("j");
    await target.keyboard.press("j");
    await target.keyboard.press("k");
    assert.equal(await focused(), demo[1].name);
    await target.keyboard.press("Enter");
    await target.locator("#doc-file", { hasText: demo[1].name }).waitFor();
    // The tabs take keys once the document is shown (a hidden tab cannot have the focus).
    await target.locator("#doc-body").waitFor({ state: "visible" });

    await target.focus("#tab-rendered");
    await target.keyboard.press("ArrowRight");
    assert.equal(await target.getAttribute("#tab-tree", "aria-selected"), "true");
    await target.focus('#tree .tree-row[data-pointer=""] .tree-label');
    await target.keyboard.press("ArrowDown");
    const rows = await target.locator("#tree .tree-row").evaluateAll((all) => all.map((r) => r.dataset.pointer));
    assert.equal(await target.evaluate(() => document.activeElement.closest(".tree-row").dataset.pointer), rows[1]);
    await target.focus('#tree .tree-row[data-pointer="/fields"] .tree-label');
    await target.keyboard.press("ArrowLeft");
    assert.equal(await target.getAttribute('#tree .tree-row[data-pointer="/fields"] .tree-toggle', "aria-expanded"), "false");
    await target.keyboard.press("ArrowRight");
    await target.keyboard.press("ArrowRight");
    assert.equal(await target.evaluate(() => document.activeElement.closest(".tree-row").dataset.pointer), "/fields/0");
    await target.keyboard.press("ArrowLeft");
    await target.keyboard.press("ArrowLeft");
    assert.equal(await target.evaluate(() => document.activeElement.closest(".tree-row").dataset.pointer), "/fields");
    await target.keyboard.press("Escape");
    assert.equal(await focused(), "search");

    // The raw file is one link away.
    const raw = await target.getAttribute("#doc-raw", "href");
    assert.equal(raw, "data/" + demo[1].name);

    await target.emulateMedia({ media: "print" });
    for (const chrome of [".topbar", ".sidebar", ".tabs", ".tree-tools"]) {
      assert.equal(await target.locator(chrome).isVisible(), false, `${chrome} is not printed`);
    }
    assert.equal(await target.locator("#tree").isVisible(), true);
    await target.emulateMedia({ media: "screen" });
  } finally {
    await target.close();
  }
});

test("search: words in different fields, swapped letters, folding, unspaced script, one result per document, counts past one page", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const fixture = {
    title: "List vehicles", method: "GET", path: "/v2/vehicles",
    description: "Delivered to the depot in the Lange Straße or to the Café Noir.",
    notes: "配送ルートの一覧",
  };
  const many = Array.from({ length: 60 }, (_, i) => `zz_many_${String(i).padStart(2, "0")}.json`);
  fs.writeFileSync(scratchFile("data", "zz_vehicles.json"), JSON.stringify(fixture));
  for (const name of many) fs.writeFileSync(scratchFile("data", name), JSON.stringify({ title: "Many " + name, state: "quokkasettled" }));
  const target = await freshPage(base);
  try {
    await waitIndexed(target);
    const cases = [
      { query: "customer email", file: customer, place: "/fields/1/name" },
      { query: "GET /v2/vehicles", file: "zz_vehicles.json" },
      { query: "vehicel", file: "zz_vehicles.json", mark: "vehicles" },
      { query: "strasse depot", file: "zz_vehicles.json", mark: "straße" },
      { query: "cafe", file: "zz_vehicles.json", mark: "Café" },
      { query: "ルート", file: "zz_vehicles.json", mark: "ルート" },
      { query: "配送", file: "zz_vehicles.json", mark: "配送" },
    ];
    for (const { query, file, place, mark } of cases) {
      await target.fill("#search", query);
      const first = target.locator("#search-results > li").first();
      await first.locator(`.result[data-file="${file}"]`).waitFor().catch((cause) => {
        throw new Error(`"${query}" does not find ${file} first`, { cause });
      });
      if (place) assert.ok(await first.locator(`.result-place[href="${fieldHash(file, place)}"]`).count() === 1, `"${query}" lists ${place} under ${file}`);
      if (mark) {
        const marked = await first.locator("mark").allTextContents();
        assert.ok(marked.some((text) => text.toLowerCase() === mark.toLowerCase()), `"${query}" marks ${mark} (${marked})`);
      }
    }

    // A document's title is one result, not two.
    await target.fill("#search", "Customer");
    await target.locator(`#search-results .result[data-file="${customer}"]`).waitFor();
    assert.equal(await target.locator(`#search-results .result[data-file="${customer}"]`).count(), 1);
    assert.equal(await target.locator(`#search-results .result-place[href="${fieldHash(customer, "/title")}"]`).count(), 0);

    // Counts and the list cover every hit; the results come a page at a time.
    await target.fill("#search", "quokkasettled");
    await target.locator("#catalogue-status", { hasText: `60 results; 60 of ${demo.length + 61} documents` }).waitFor();
    // Only the rows near the view are in the page; each says how many there are.
    await target.locator("#list-heading").scrollIntoViewIfNeeded();
    assert.equal(await target.getAttribute("#doc-list > li", "aria-setsize"), "60");
    await target.locator(".sidebar").evaluate((sidebar) => { sidebar.scrollTop = 0; });
    assert.equal(await target.getAttribute("#search-results > li", "aria-setsize"), "50");
    await target.click("#show-more");
    await target.waitForFunction(() => document.querySelector("#search-results > li")?.getAttribute("aria-setsize") === "60");
    assert.equal(await target.locator("#show-more").isHidden(), true);
  } finally {
    await target.close();
    for (const name of ["zz_vehicles.json", ...many]) fs.rmSync(scratchFile("data", name), { force: true });
  }
});

test("names with % and odd addresses: links are encoded, what they cannot name is said", { timeout: TEST_TIMEOUT_MS }, async () => {
  const odd = "model_100% coverage.json";
  fs.writeFileSync(scratchFile("data", odd), JSON.stringify({ title: "Full coverage", description: "Every case.", related: [customer] }));
  fs.writeFileSync(scratchFile("data", "zz_refers.json"), JSON.stringify({ title: "Refers", related: [odd, "zz_nowhere.json"] }));
  const target = await freshPage(base + "#doc=zz_refers.json");
  try {
    // The template writes the name unencoded; the link still opens it.
    await target.locator("#rendered .def-related a", { hasText: odd }).click();
    await target.locator("#doc-title", { hasText: "Full coverage" }).waitFor();
    assert.equal(new URL(target.url()).hash, "#doc=" + encodeURIComponent(odd));
    assert.equal(await target.getAttribute(`.doc-link[data-file="${odd}"]`, "href"), "#doc=" + encodeURIComponent(odd));

    const notices = [
      { hash: "#doc=zz_refers.json", click: "zz_nowhere.json", where: "#doc-error", says: /zz_nowhere\.json could not be loaded: data\/zz_nowhere\.json answered 404/ },
      { hash: "#doc=model_100%%20coverage.json", where: "#welcome-notice", says: /The link “#doc=model_100%%20coverage\.json” cannot be decoded/ },
      { hash: "#doc=" + customer + "&at=/fields/%E0%A4%A", where: "#pointer-notice", says: /The pointer “\/fields\/%E0%A4%A” in the address cannot be decoded/ },
    ];
    for (const { hash, click, where, says } of notices) {
      await target.goto("about:blank");
      await openViewer(target, base + hash);
      if (click) await target.locator("#rendered .def-related a", { hasText: click }).click();
      await target.locator(where).waitFor();
      assert.match(await target.textContent(where), says, hash);
    }
  } finally {
    await target.close();
    fs.rmSync(scratchFile("data", odd));
    fs.rmSync(scratchFile("data", "zz_refers.json"));
  }
});

test("phones: at 390 and 768 px the page never scrolls sideways, the top bar fits and tables scroll in their box", { timeout: TEST_TIMEOUT_MS }, async () => {
  for (const width of [390, 768]) {
    const phone = await browser.newContext({ viewport: { width, height: 800 }, isMobile: width < 500, hasTouch: true });
    phone.setDefaultTimeout(STEP_TIMEOUT_MS);
    const target = watch(await phone.newPage());
    try {
      for (const hash of [fieldHash(customer), "#docs=format.md", "#map"]) {
        await openViewer(target, base + hash);
        if (hash === "#map") await target.locator("#map-canvas .map-node").first().waitFor();
        else await target.locator(hash.startsWith("#docs") ? "#docs-page table" : "#rendered .def-fields").first().waitFor();
        const sideways = await target.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.equal(sideways, 0, `${width} px, ${hash}: the page is ${sideways} px too wide`);
        for (const control of ["#reload", "#theme", "#map-link", "#live"]) {
          const box = await target.locator(control).boundingBox();
          assert.ok(box && box.x >= 0 && box.x + box.width <= width, `${width} px: ${control} is on screen (${JSON.stringify(box)})`);
        }
        for (const table of await target.locator("#rendered table, #docs-page table").all()) {
          if (!(await table.isVisible())) continue;
          const box = await table.boundingBox();
          assert.ok(box.x + box.width <= width, `${width} px, ${hash}: a table ends inside the screen`);
        }
      }
      if (width === 390) {
        await openViewer(target, base + fieldHash(customer));
        await target.locator("#rendered .def-fields").waitFor();
        await shoot(target, "phone.png");
      }
    } finally {
      await phone.close();
    }
  }
});

test("small things: the icon, the skip link, the Offline tooltip, the tab after a field link", { timeout: TEST_TIMEOUT_MS }, async () => {
  const missing = [];
  const target = watch(await context.newPage());
  target.on("response", (response) => { if (response.status() === 404) missing.push(response.url()); });
  try {
    await openViewer(target, base + fieldHash(customer, "/fields/1"));
    await target.locator("#tree .tree-row.target").waitFor();
    assert.equal((await target.request.get(base + "favicon.svg")).status(), 200);
    assert.deepEqual(missing, [], "nothing the page asked for is missing");

    // A field link shows the tree for its document; the next one opens in the reader's tab.
    assert.equal(await target.getAttribute("#tab-tree", "aria-selected"), "true");
    // The name shows as the document starts loading, the tab once it is shown.
    const order = demo.find((entry) => entry.name === "model_order.json");
    await target.click('.doc-link[data-file="model_order.json"]');
    await target.locator("#rendered .def-title", { hasText: order.doc.title }).waitFor();
    assert.equal(await target.getAttribute("#tab-rendered", "aria-selected"), "true");
    assert.equal(await target.locator("#panel-rendered").isVisible(), true);

    // The first Tab reaches the skip link, which moves the focus past the list.
    await target.goto("about:blank");
    await openViewer(target, base + fieldHash(customer));
    await target.keyboard.press("Tab");
    assert.equal(await target.evaluate(() => document.activeElement.id), "skip-link");
    await target.keyboard.press("Enter");
    assert.equal(await target.evaluate(() => document.activeElement.id), "content");
    assert.equal(new URL(target.url()).hash, fieldHash(customer), "the address still names the document");
  } finally {
    await target.close();
  }

  // Offline: through a proxy that goes away.
  const { proxy } = await startProxy(await freePort(), new URL(base).port);
  const proxied = watch(await context.newPage());
  try {
    await openViewer(proxied, `http://127.0.0.1:${proxy.address().port}/viewer/`);
    await stopProxy(proxy);
    await proxied.locator("#live", { hasText: "Offline" }).waitFor();
    const title = await proxied.getAttribute("#live", "title");
    assert.equal(title.match(/did not answer|no answer/gi)?.length, 1, `the tooltip says it once: ${title}`);
  } finally {
    await proxied.close();
  }
});

// The boxes of the map on screen: how many, how many wholly inside the
// canvas, and the height of the smallest on screen (50 units at scale 1).
async function mapBoxes(target) {
  await target.locator("#map-canvas .map-svg[data-ready]").waitFor();
  return target.evaluate(() => {
    const canvas = document.getElementById("map-canvas").getBoundingClientRect();
    const boxes = [...document.querySelectorAll("#map-canvas .map-node:not(.map-out) .map-box")].map((box) => box.getBoundingClientRect());
    const inside = boxes.filter((b) => b.left >= canvas.left - 0.5 && b.right <= canvas.right + 0.5 && b.top >= canvas.top - 0.5 && b.bottom <= canvas.bottom + 0.5);
    return { count: boxes.length, inside: inside.length, smallest: Math.min(...boxes.map((b) => b.height)) };
  });
}

// Fitted, at a scale whose titles read (about 10 px and more).
const READABLE_BOX_PX = 34;

test("maps start fitted, on a phone too, and print whole without their controls", { timeout: TEST_TIMEOUT_MS }, async () => {
  const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  phone.setDefaultTimeout(STEP_TIMEOUT_MS);
  try {
    const pages = [["desktop", await freshPage(base)], ["phone", watch(await phone.newPage())]];
    await openViewer(pages[1][1], base);
    for (const [label, target] of pages) {
      await waitIndexed(target);
      for (const [hash, count] of [["#map=model_order.json", 4], ["#map", demo.length]]) {
        await target.evaluate((to) => { location.hash = to; }, hash);
        await target.waitForFunction((n) => document.querySelectorAll("#map-canvas .map-svg[data-ready] .map-node").length === n, count);
        const boxes = await mapBoxes(target);
        assert.equal(boxes.inside, count, `${label} ${hash}: every box inside the canvas (${JSON.stringify(boxes)})`);
      }
      await target.click("#map-zoom-in");
      await target.click("#map-zoom-in");
      await target.emulateMedia({ media: "print" });
      assert.equal(await target.locator(".map-tools").isVisible(), false, `${label}: no controls printed`);
      // The print layout settles in the next frame.
      await target.waitForFunction((n) => {
        const svg = document.querySelector("#map-canvas .map-svg").getBoundingClientRect();
        const boxes = [...document.querySelectorAll("#map-canvas .map-box")].map((box) => box.getBoundingClientRect());
        return svg.height > 0 && boxes.filter((b) => b.left >= svg.left - 0.5 && b.right <= svg.right + 0.5 &&
          b.top >= svg.top - 0.5 && b.bottom <= svg.bottom + 0.5).length === n;
      }, demo.length).catch((cause) => { throw new Error(`${label}: the zoomed map does not print whole`, { cause }); });
      await target.emulateMedia({ media: "screen" });
      if (label === "phone") await shoot(target, "map-phone.png");
      await target.close();
    }
  } finally {
    await phone.close();
  }
});

test("the map at 300 documents: readable groups fitted in the first view, a group opens, zoom and Fit, the neighbourhood of one document", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const count = 300;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "defview-browser-300-"));
  writeGeneratedFolder(folder, count, options.example);
  const port = await freePort();
  const large = startServer(folder, port);
  const target = watch(await context.newPage());
  try {
    const root = `http://127.0.0.1:${port}/`;
    await waitUntilServing(large, root);
    await openViewer(target, root + "#map");
    const ready = target.locator("#map-canvas .map-svg[data-ready]");
    await ready.waitFor();
    const groups = await target.locator("#map-canvas .map-node.map-group").count();
    assert.ok(groups >= 2 && groups <= 40, `${groups} groups`);
    assert.equal(await target.locator("#map-canvas .map-node:not(.map-group)").count(), 0, "no single document is laid out");
    assert.match(await target.textContent("#map-status"), /300 documents .* too many to draw readably/);
    const first = await mapBoxes(target);
    assert.equal(first.inside, groups, `every group inside the first view (${JSON.stringify(first)})`);
    assert.ok(first.smallest >= READABLE_BOX_PX, `the groups read (${JSON.stringify(first)})`);
    assert.match(await target.locator("#map-canvas .map-group .map-file").first().textContent(), /^\d+ documents$/);
    await shoot(target, "map-groups.png");

    // Zoom by button, key and wheel; each changes the scale.
    const scale = () => target.locator("#map-canvas .map-svg").getAttribute("data-scale").then(Number);
    let before = await scale();
    await target.click("#map-zoom-in");
    assert.ok(await scale() > before, "+ zooms in");
    before = await scale();
    await target.focus("#map-canvas");
    await target.keyboard.press("-");
    assert.ok(await scale() < before, "- zooms out");
    before = await scale();
    const box = await target.locator("#map-canvas").boundingBox();
    await target.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await target.mouse.wheel(0, -300);
    await target.waitForFunction((old) => Number(document.querySelector("#map-canvas .map-svg").dataset.scale) > old, before);

    // Fit shows the whole drawing again.
    await target.click("#map-fit");
    assert.equal((await mapBoxes(target)).inside, groups, "Fit shows every group");

    // A group opens as a map of its documents: too many to read fitted as a
    // layered drawing, they are groups again, each readable, which together hold them all.
    const group = target.locator("#map-canvas .map-node.map-group").first();
    const members = Number((await group.locator(".map-file").textContent()).match(/^(\d+) documents/)[1]);
    await group.click();
    await target.locator("#map-heading", { hasText: /^Map of doc_\S+ to doc_\S+$/ }).waitFor();
    await target.locator("#map-canvas .map-svg[data-ready]").waitFor();
    const held = await target.locator("#map-canvas .map-node").evaluateAll((nodes) => nodes.reduce((sum, node) =>
      sum + (node.dataset.file ? 1 : Number(node.querySelector(".map-file").textContent.match(/^(\d+) documents/)[1])), 0));
    assert.equal(held, members);
    const opened = await mapBoxes(target);
    assert.ok(opened.inside === opened.count && opened.smallest >= READABLE_BOX_PX, `the opened group reads (${JSON.stringify(opened)})`);
    // A smaller group still opens as its documents, fitted.
    await target.locator("#map-canvas .map-node.map-group").first().click();
    await target.waitForFunction(() => document.querySelector("#map-canvas .map-svg[data-ready]") && !document.querySelector("#map-canvas .map-group"));
    const documents = await mapBoxes(target);
    assert.ok(documents.count >= 2 && documents.inside === documents.count, `the documents of a group, fitted (${JSON.stringify(documents)})`);

    // The neighbourhood of one document: what it names and what names it.
    const at = 10;
    const near = new Set([generatedName(at), ...generatedLinks(at, count)]);
    for (let i = 0; i < count; i++) if (generatedLinks(i, count).includes(generatedName(at))) near.add(generatedName(i));
    await openViewer(target, root + "#doc=" + generatedName(at));
    await target.click("#map-link");
    await target.locator("#map-canvas .map-svg[data-ready]").waitFor();
    const drawn = await target.locator("#map-canvas .map-node").evaluateAll((nodes) => nodes.map((n) => n.dataset.file).sort());
    assert.deepEqual(drawn, [...near].sort());
    assert.equal(await target.locator("#map-canvas .map-focus").getAttribute("data-file"), generatedName(at));
    await shoot(target, "map-neighbourhood.png");
    await target.click("#map-steps-2");
    await target.waitForFunction((n) => document.querySelectorAll("#map-canvas .map-svg[data-ready] .map-node").length > n, near.size);
  } finally {
    await target.close();
    await stopServer(large);
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("the list and the results at 1,000 documents hold only the rows near the view; keys, clicks, the mark and picking still work", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const count = 1000;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "defview-browser-list-"));
  writeGeneratedFolder(folder, count, options.example);
  const port = await freePort();
  const large = startServer(folder, port);
  const target = watch(await context.newPage());
  const rows = (list) => target.locator(`${list} > li`).evaluateAll((items) => items.map((item) => ({
    file: item.querySelector("a[data-file]")?.dataset.file, at: Number(item.getAttribute("aria-posinset")), of: Number(item.getAttribute("aria-setsize")) })));
  const focused = () => target.evaluate(() => document.activeElement?.dataset.file);
  const FEW = 60; // far fewer than the documents: the rows of about two screens
  try {
    const root = `http://127.0.0.1:${port}/`;
    await waitUntilServing(large, root);
    await openViewer(target, root);
    await target.locator("#catalogue-status", { hasText: `${count} documents.` }).waitFor();
    let listed = await rows("#doc-list");
    assert.ok(listed.length > 5 && listed.length < FEW, `${listed.length} rows in the page`);
    assert.deepEqual(listed[0], { file: generatedName(0), at: 1, of: count });

    // Scrolled to its end, the list shows its last rows, still few.
    await target.locator(".sidebar").evaluate((sidebar) => { sidebar.scrollTop = sidebar.scrollHeight; });
    await target.waitForFunction((name) => document.querySelector(`#doc-list a[data-file="${name}"]`), generatedName(count - 1));
    listed = await rows("#doc-list");
    assert.ok(listed.length < FEW, `${listed.length} rows at the end`);
    assert.deepEqual(listed.at(-1), { file: generatedName(count - 1), at: count, of: count });
    const last = await target.locator(`#doc-list a[data-file="${generatedName(count - 1)}"]`).boundingBox();
    assert.ok(last.y + last.height <= target.viewportSize().height, "the last row is in view");

    // A click opens a document; its row stays marked when drawn again.
    const chosen = generatedName(count - 3);
    await target.click(`#doc-list a[data-file="${chosen}"]`);
    await target.locator("#doc-file", { hasText: chosen }).waitFor();
    await target.locator(".sidebar").evaluate((sidebar) => { sidebar.scrollTop = 0; });
    await target.locator(`#doc-list a[data-file="${generatedName(0)}"]`).waitFor();
    assert.equal(await target.locator(`#doc-list a[data-file="${chosen}"]`).count(), 0, "the chosen row left the page");
    // Esc in the empty search box goes back to the open document's row.
    await target.focus("#search");
    await target.keyboard.press("Escape");
    assert.equal(await focused(), chosen);
    assert.equal(await target.getAttribute(`#doc-list a[data-file="${chosen}"]`, "aria-current"), "page");

    // The keys walk past the rows first drawn.
    await target.focus("#search");
    await target.keyboard.press("ArrowDown");
    assert.equal(await focused(), generatedName(0));
    for (let i = 0; i < 40; i++) await target.keyboard.press("j");
    // The focused link and its place in one look: the index may make the rows afresh between two.
    const walked = await target.evaluate(() => {
      const { top, bottom } = document.activeElement.getBoundingClientRect();
      return { file: document.activeElement.dataset.file, top, bottom };
    });
    assert.equal(walked.file, generatedName(40));
    assert.ok(walked.top >= 0 && walked.bottom <= target.viewportSize().height, "the focused row is in view");
    assert.ok((await rows("#doc-list")).length < FEW, "still few rows");
    // A new list while a row has the focus (here a document added on disk) keeps it on that row.
    fs.writeFileSync(path.join(folder, "data", "zz_added.json"), JSON.stringify({ title: "Added while walking" }));
    await target.locator("#catalogue-status", { hasText: `${count + 1} documents.` }).waitFor({ timeout: LIVE_MS + 1_000 });
    assert.equal(await focused(), generatedName(40), "the focus stays on its row when the list is made afresh");

    // The results: a page of them, a few in the page; the list narrows to every hit.
    await waitIndexed(target);
    await target.fill("#search", "warehouse");
    await target.locator("#search-results .result").first().waitFor();
    const status = await target.textContent("#catalogue-status");
    const [, total, documents] = status.match(new RegExp(`^(\\d+) results; (\\d+) of ${count + 1} documents`)).map(Number);
    assert.ok(total > 50, status);
    const results = await rows("#search-results");
    assert.ok(results.length < 50, `${results.length} results in the page`);
    assert.deepEqual([results[0].at, results[0].of], [1, 50]);
    await target.locator("#list-heading").scrollIntoViewIfNeeded();
    await target.locator("#doc-list > li").first().waitFor();
    assert.equal((await rows("#doc-list"))[0].of, documents);
    await target.locator(".sidebar").evaluate((sidebar) => { sidebar.scrollTop = 0; });
    assert.deepEqual(await axeViolations(target), [], "the lists at size");

    // Picking: the first pick stays marked when its row is drawn again, the second opens the comparison.
    const first = results[0].file;
    await target.click("#compare-pick");
    await target.click(`#search-results .result[data-file="${first}"]`);
    await target.locator(".sidebar").evaluate((sidebar) => { sidebar.scrollTop = sidebar.scrollHeight; });
    await target.waitForFunction((name) => !document.querySelector(`#search-results .result[data-file="${name}"]`), first);
    await target.locator(".sidebar").evaluate((sidebar) => { sidebar.scrollTop = 0; });
    await target.locator(`#search-results .result[data-file="${first}"].picked`).waitFor();
    const second = results[1].file;
    await target.click(`#search-results .result[data-file="${second}"]`);
    await target.waitForFunction((hash) => location.hash === hash, `#compare=${first}&with=${second}&q=warehouse`);
  } finally {
    await target.close();
    await stopServer(large);
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("a long read that loses the server part-way asks again and indexes every document", { timeout: TEST_TIMEOUT_MS }, async () => {
  const count = 300;
  const lost = generatedName(250);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "defview-browser-lost-"));
  writeGeneratedFolder(folder, count, options.example);
  const port = await freePort();
  const large = startServer(folder, port);
  // Chromium asks again by itself a few times within milliseconds; for a
  // second and a half from the first request, every one of them is cut.
  let cutUntil = null;
  const cut = (url) => url === "/viewer/data/" + lost && Date.now() < (cutUntil ??= Date.now() + 1500);
  const { proxy } = await startProxy(await freePort(), port, cut);
  const target = watch(await context.newPage());
  try {
    await waitUntilServing(large, `http://127.0.0.1:${port}/`);
    await openViewer(target, `http://127.0.0.1:${proxy.address().port}/viewer/`);
    await waitIndexed(target);
    const { title } = JSON.parse(fs.readFileSync(path.join(folder, "data", lost), "utf8"));
    await target.fill("#search", title);
    await target.locator(`#search-results .result[data-file="${lost}"]`).first().waitFor();
    assert.doesNotMatch(await target.textContent("#catalogue-status"), /Not searched/);
  } finally {
    await target.close();
    await stopProxy(proxy);
    await stopServer(large);
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// ---- what changed, comparisons, references ----

// The list items of the Changes panel, one line each, newest save first.
async function changeLines(target) {
  return target.locator("#changes .change-save").evaluateAll((saves) => saves.map((save) => ({
    heading: save.querySelector(".change-save-heading").textContent,
    changes: [...save.querySelectorAll(".change")].map((item) =>
      `${item.dataset.kind} ${item.querySelector(".change-at").dataset.at} ${item.querySelector(".change-at").getAttribute("href")}`),
  })));
}

// The marked rows of a tree: pointer and badge, sorted.
async function markedRows(target, scope) {
  return (await target.locator(`${scope} .tree-row:has(> .diff-badges)`).evaluateAll((rows) =>
    rows.map((row) => `${row.dataset.pointer} ${row.querySelector(":scope > .diff-badges").textContent}`))).sort();
}

test("a live save is compared with the version on screen: changes marked and listed, an unreadable save waited out", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const name = "zz_changes.json";
  const file = scratchFile("data", name);
  const field = (n) => ({ name: n, type: "string", required: false, description: `The ${n}.` });
  const first = { title: "Changes fixture", owner: "Team A", fields: ["id", "total", "state", "note"].map(field) };
  const write = (value) => fs.writeFileSync(file, typeof value === "string" ? value : JSON.stringify(value, null, 2));
  write(first);
  const target = await freshPage(base + fieldHash(name));
  try {
    await target.locator("#rendered .def-title", { hasText: first.title }).waitFor();
    assert.equal(await target.locator("#changes").isHidden(), true, "no changes before a save");

    // One save: a value changed, a member added, an array item removed and one moved.
    const second = { title: "Changes fixture v2", owner: "Team A", fields: [field("total"), field("note"), field("id")], deprecated: true };
    write(second);
    await openPanel(target, "#changes", { timeout: LIVE_MS + 1_000 });
    await target.locator("#changes .change-save").first().waitFor();
    const [save] = await changeLines(target);
    assert.match(save.heading, /^Saved at .+: 4 changes$/);
    assert.deepEqual(save.changes, [
      `changed /title ${fieldHash(name, "/title")}`,
      `removed /fields/2 ${fieldHash(name, "/fields")}`,
      `moved /fields/2 ${fieldHash(name, "/fields/2")}`,
      `added /deprecated ${fieldHash(name, "/deprecated")}`,
    ]);
    assert.match(await target.textContent("#changes .change-changed"), /"Changes fixture" → +"Changes fixture v2"/);
    await target.locator("#rendered .render-changed", { hasText: second.title }).waitFor();
    await target.click("#tab-tree");
    assert.deepEqual(await markedRows(target, "#tree"), ["/deprecated added", "/fields removed inside", "/fields/2 moved", "/title changed"]);
    assert.deepEqual(await axeViolations(target), [], "the marks and the panel");
    await shoot(target, "changes.png");

    // Two saves within one second: both listed, the newer first.
    let mtime = null;
    for (const owner of ["Team B", "Team C"]) {
      write({ ...second, owner });
      // The second save keeps the first one's time, as a save in the same second does.
      if (mtime) fs.utimesSync(file, mtime, mtime);
      else mtime = fs.statSync(file).mtime;
      await target.locator("#tree .tree-string", { hasText: JSON.stringify(owner) }).waitFor({ timeout: LIVE_MS + 1_000 });
    }
    const owners = (await changeLines(target)).slice(0, 2).map((entry) => entry.changes);
    assert.deepEqual(owners, [[`changed /owner ${fieldHash(name, "/owner")}`], [`changed /owner ${fieldHash(name, "/owner")}`]]);
    assert.match(await target.textContent("#changes .change-save:first-child"), /"Team B" → +"Team C"/);

    // A save that cannot be read keeps the last good version on screen; the
    // next good one is compared with that.
    write('{ "title": "half written", ');
    await target.locator("#doc-unreadable").waitFor({ timeout: LIVE_MS + 1_000 });
    assert.match(await target.textContent("#doc-unreadable"), /cannot be read \(invalid JSON at line 1, column 28: unexpected end of the file\)/);
    assert.match(await target.textContent("#changes .change-save:first-child .change-save-heading"), /could not be read$/);
    assert.equal(await target.locator("#doc-body").isHidden(), false);
    await target.locator("#tree .tree-string", { hasText: '"Team C"' }).waitFor();
    write({ ...second, owner: "Team D" });
    await target.locator("#doc-unreadable").waitFor({ state: "hidden", timeout: LIVE_MS + 1_000 });
    const [recovered] = await changeLines(target);
    assert.deepEqual(recovered.changes, [`changed /owner ${fieldHash(name, "/owner")}`]);
    assert.match(await target.textContent("#changes .change-save:first-child"), /"Team C" → +"Team D"/);
    assert.equal((await changeLines(target)).length, 5, "every save since the document was opened");

    // A change's link opens its node and keeps the list; Clear empties it.
    await target.locator('#changes .change-save:last-child .change-moved .change-at').click();
    await assertRowInView(target, "/fields/2", "the moved item");
    assert.equal((await changeLines(target)).length, 5, "the list stays while the document stays open");
    await target.click("#changes-clear");
    assert.equal(await target.locator("#changes").isHidden(), true);
  } finally {
    await target.close();
    fs.rmSync(file, { force: true });
  }
});

test("two documents picked from the list and the search are compared side by side", { timeout: TEST_TIMEOUT_MS }, async () => {
  const v1 = { title: "Order v1", version: "1", fields: [{ name: "id" }, { name: "total" }, { name: "note" }] };
  const v2 = { title: "Order v2", version: "2", fields: [{ name: "id" }, { name: "total", type: "integer" }], currency: "EUR" };
  fs.writeFileSync(scratchFile("data", "zz_order_v1.json"), JSON.stringify(v1));
  fs.writeFileSync(scratchFile("data", "zz_order_v2.json"), JSON.stringify(v2));
  const target = await freshPage(base);
  try {
    await waitIndexed(target);
    await target.click("#compare-pick");
    await target.keyboard.press("Escape"); // stops picking
    assert.equal(await target.locator("#compare-status").isHidden(), true);
    await target.click("#compare-pick");
    await target.click('#doc-list .doc-link[data-file="zz_order_v1.json"]');
    assert.match(await target.textContent("#compare-status"), /Picked zz_order_v1\.json/);
    await target.fill("#search", "Order v2");
    await target.locator('#search-results .result[data-file="zz_order_v2.json"]').first().click();
    await target.waitForFunction(() => location.hash.startsWith("#compare="));
    // The search text joins the address a moment later.
    await target.waitForFunction((hash) => location.hash === hash, "#compare=zz_order_v1.json&with=zz_order_v2.json&q=Order%20v2");
    await target.locator(".compare-summary").waitFor();
    assert.equal(await target.textContent(".compare-summary"), "5 changes: 2 changed, 2 added, 1 removed.");
    const side = (which) => `.compare-side[data-side="${which}"]`;
    assert.deepEqual(await markedRows(target, side("old")), ["/fields/2 removed", "/title changed", "/version changed"]);
    assert.deepEqual(await markedRows(target, side("new")), ["/currency added", "/fields removed inside", "/fields/1/type added",
      "/title changed", "/version changed"]);
    const links = await target.locator(".compare-list .change-at").evaluateAll((all) => all.map((a) => a.getAttribute("href")));
    assert.ok(links.includes(fieldHash("zz_order_v2.json", "/fields/1/type")), "an added node links into the second document");
    assert.ok(links.includes(fieldHash("zz_order_v1.json", "/fields/2")), "a removed node links into the first document");
    assert.deepEqual(await axeViolations(target), [], "the comparison");
    await shoot(target, "comparison.png");

    // Printed, each tree is whole, not cut to its scroll box.
    await target.setViewportSize({ width: 1280, height: 300 });
    const cut = () => target.locator(".compare-tree").evaluateAll((trees) => trees.filter((tree) => tree.scrollHeight > tree.clientHeight + 1).length);
    assert.ok(await cut() > 0, "on a low screen the trees scroll in their boxes");
    await target.emulateMedia({ media: "print" });
    assert.equal(await cut(), 0, "no tree is cut in print");
    await target.emulateMedia({ media: "screen" });
  } finally {
    await target.close();
    fs.rmSync(scratchFile("data", "zz_order_v1.json"), { force: true });
    fs.rmSync(scratchFile("data", "zz_order_v2.json"), { force: true });
  }
});

test("a second visit marks what is new, changed or gone since the first, lists a shown document's changes since then; Forget; refused storage", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const count = 40;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "defview-browser-visits-"));
  writeGeneratedFolder(folder, count, options.example);
  const data = (name) => path.join(folder, "data", name);
  const port = await freePort();
  const own = startServer(folder, port); // its own origin: a memory of its own
  const root = `http://127.0.0.1:${port}/`;
  const [shown, edited, added, removed, touched] = [generatedName(3), generatedName(10), generatedName(count), generatedName(20), generatedName(5)];
  const badges = (target) => target.locator("#doc-list .since-badge").evaluateAll((all) =>
    all.map((badge) => `${badge.closest("li").querySelector(".doc-link-file").textContent} ${badge.textContent}`).sort());
  let target = null;
  try {
    await waitUntilServing(own, root);
    target = watch(await context.newPage());
    await openViewer(target, root + fieldHash(shown));
    await target.waitForFunction((n) => document.body.dataset.remembered === String(n), count);
    await target.waitForFunction((name) => document.body.dataset.shownRemembered === name, shown);
    assert.match(await target.textContent("#since-status"), /^First visit from this browser/);
    assert.deepEqual(await badges(target), []);
    await target.close();

    // Between the visits: one shown document and one never shown edited, one
    // added, one removed, one saved again unchanged.
    const doc = JSON.parse(fs.readFileSync(data(shown), "utf8"));
    doc.fields[0].description = "Edited between the visits.";
    fs.writeFileSync(data(shown), JSON.stringify(doc, null, 2));
    fs.writeFileSync(data(edited), fs.readFileSync(data(edited), "utf8").replace('"title": "', '"title": "Edited '));
    fs.writeFileSync(data(added), JSON.stringify({ title: "Added between the visits" }));
    fs.rmSync(data(removed));
    touchLater(data(touched), 5);

    target = watch(await context.newPage());
    await openViewer(target, root);
    await target.locator("#since-status", { hasText: /^Since your last visit \(.+\): 2 changed, 1 new, 1 gone\.$/ }).waitFor();
    // The rows in view (the list draws only those) are marked.
    assert.deepEqual(await badges(target), [`${shown} changed`, `${edited} changed`]);
    assert.equal(await target.textContent("#since-filter"), "Since your last visit (4)");
    await target.click("#since-filter");
    assert.equal(await target.getAttribute("#since-filter", "aria-pressed"), "true");
    await target.locator(".doc-gone").waitFor();
    assert.deepEqual(await target.locator("#doc-list > li").evaluateAll((items) => items.map((item) =>
      `${item.querySelector(".doc-link-file").textContent} ${item.querySelector(".since-badge").textContent}`)),
    [`${shown} changed`, `${edited} changed`, `${added} new`, `${removed} gone`]);
    assert.deepEqual(await axeViolations(target), [], "the marks and the filter");
    await shoot(target, "since-last-visit.png");
    await target.click("#since-filter");
    await target.locator(".doc-gone").waitFor({ state: "detached" });

    // The document shown at the first visit lists its changes since then, linked and marked.
    await target.click(`#doc-list a[data-file="${shown}"]`);
    await target.locator("#changes-summary", { hasText: /^Since you last saw it, .+: 1 change$/ }).waitFor();
    await openPanel(target, "#changes");
    const [since] = await changeLines(target);
    assert.match(since.heading, /^Since you last saw it, .+: 1 change$/);
    assert.deepEqual(since.changes, [`changed /fields/0/description ${fieldHash(shown, "/fields/0/description")}`]);
    await target.click("#tab-tree");
    assert.deepEqual(await markedRows(target, "#tree"), ["/fields/0/description changed"]);
    // One never shown has no version to compare with.
    await target.click(`#doc-list a[data-file="${edited}"]`);
    await target.locator("#doc-file", { hasText: edited }).waitFor();
    await target.waitForFunction((name) => document.body.dataset.shownRemembered === name, edited);
    assert.equal(await target.locator("#changes").isHidden(), true);

    // Forget: the marks go, and nothing of this address is left in the browser.
    await target.click("#since-forget");
    await target.waitForFunction(() => document.body.dataset.forgotten === "true");
    assert.match(await target.textContent("#since-status"), /^Forgotten/);
    assert.deepEqual(await badges(target), []);
    const records = await target.evaluate(() => new Promise((resolve, reject) => {
      const request = indexedDB.open("defview-visits");
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const counted = request.result.transaction("memory").objectStore("memory").count();
        counted.onsuccess = () => resolve(counted.result);
      };
    }));
    assert.equal(records, 0);
    await target.close();
    target = watch(await context.newPage());
    await openViewer(target, root);
    await target.locator("#since-status", { hasText: /^First visit from this browser/ }).waitFor();
    await target.close();

    // A browser that keeps nothing: a quiet line, and the viewer works.
    target = watch(await context.newPage());
    await target.addInitScript(() => Object.defineProperty(window, "indexedDB", { value: undefined }));
    await openViewer(target, root + fieldHash(shown));
    await target.locator("#since-status", { hasText: "Not remembered for your next visit: the browser refused its storage" }).waitFor();
    await target.locator("#catalogue-status", { hasText: `${count} documents.` }).waitFor();
    await target.locator("#doc-file", { hasText: shown }).waitFor();
    assert.equal(await target.locator("#catalogue-error").isHidden(), true);
    assert.equal(await target.locator("#since-forget").isHidden(), true, "nothing to forget");
  } finally {
    await target?.close();
    await stopServer(own);
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("references into fields link to their node, broken ones are marked and listed, and the named document lists who names it", { timeout: TEST_TIMEOUT_MS }, async () => {
  const fixtures = {
    "zz_ref_target.json": { title: "Referenced", fields: [{ name: "id" }, { name: "total", type: "integer" }] },
    "zz_ref_a.json": { title: "Names it plainly", related: ["zz_ref_target.json"] },
    "zz_ref_b.json": { title: "Names a field by $ref", body: { $ref: "zz_ref_target.json#/fields/1" }, related: ["zz_ref_target.json#/fields/0"] },
    "zz_ref_c.json": { title: "Names it relatively, and breaks two", see: "./zz_ref_target.json#/title",
      gone: { $ref: "zz_ref_target.json#/fields/9" }, missing: "zz_ref_nothing.json" },
  };
  for (const [name, doc] of Object.entries(fixtures)) fs.writeFileSync(scratchFile("data", name), JSON.stringify(doc));
  const target = await freshPage(base + fieldHash("zz_ref_target.json"));
  try {
    await waitIndexed(target);
    await openPanel(target, "#named-by");
    const namedBy = target.locator("#named-by .named-by-link");
    await namedBy.first().waitFor();
    assert.deepEqual(await namedBy.evaluateAll((all) => all.map((a) => a.getAttribute("href"))), [
      fieldHash("zz_ref_a.json", "/related/0"), fieldHash("zz_ref_b.json", "/body/$ref"), fieldHash("zz_ref_b.json", "/related/0"),
      fieldHash("zz_ref_c.json", "/see"), fieldHash("zz_ref_c.json", "/gone/$ref"),
    ]);
    assert.match(await target.textContent("#named-by"), /Names a field by \$ref/);

    // A $ref with a pointer opens that node; so does the template's link of a reference into a field.
    await openViewer(target, base + fieldHash("zz_ref_b.json"));
    await target.click("#tab-rendered");
    assert.equal(await target.locator("#rendered .def-related a").getAttribute("href"), fieldHash("zz_ref_target.json", "/fields/0"));
    await target.click("#tab-tree");
    const link = target.locator('#tree .tree-row[data-pointer="/body/$ref"] a.tree-ref');
    assert.equal(await link.getAttribute("href"), fieldHash("zz_ref_target.json", "/fields/1"));
    await link.click();
    await target.locator("#doc-file", { hasText: "zz_ref_target.json" }).waitFor();
    await assertRowInView(target, "/fields/1", "the $ref's node");

    // The broken references are marked in the tree and listed under the document.
    await openViewer(target, base + fieldHash("zz_ref_c.json"));
    await waitIndexed(target);
    await target.click("#tab-tree");
    await openPanel(target, "#broken-refs");
    const broken = target.locator("#broken-refs .broken");
    await broken.nth(1).waitFor();
    assert.deepEqual(await broken.allTextContents(), [
      '/gone/$ref "zz_ref_target.json#/fields/9": zz_ref_target.json has no node at /fields/9',
      '/missing "zz_ref_nothing.json": there is no document zz_ref_nothing.json',
    ]);
    assert.deepEqual(await target.locator("#tree .tree-ref-broken").evaluateAll((all) => all.map((v) => v.closest(".tree-row").dataset.pointer)),
      ["/gone/$ref", "/missing"]);
    assert.equal(await target.locator('#tree .tree-row[data-pointer="/see"] a.tree-ref').getAttribute("href"), fieldHash("zz_ref_target.json", "/title"));

    // The map of the whole catalogue draws the references into fields too.
    await openViewer(target, base + "#map");
    await target.locator("#map-canvas .map-node").first().waitFor();
    const arrows = await target.locator("#map-canvas .map-edge").evaluateAll((paths) => paths.map((p) => `${p.dataset.from} -> ${p.dataset.to}`));
    for (const from of ["zz_ref_a.json", "zz_ref_b.json", "zz_ref_c.json"]) assert.ok(arrows.includes(`${from} -> zz_ref_target.json`), from);
  } finally {
    await target.close();
    for (const name of Object.keys(fixtures)) fs.rmSync(scratchFile("data", name), { force: true });
  }
});

test("Named by and Changes stand in a line each above the document, which starts on the first screen; opened, they list it all", { timeout: TEST_TIMEOUT_MS }, async () => {
  const name = "zz_fold_target.json";
  const namers = Array.from({ length: 12 }, (_, i) => `zz_fold_${String(i).padStart(2, "0")}.json`);
  const original = { title: "Much named", fields: [{ name: "id" }] };
  fs.writeFileSync(scratchFile("data", name), JSON.stringify(original));
  for (const namer of namers) fs.writeFileSync(scratchFile("data", namer), JSON.stringify({ title: `Namer ${namer}`, related: [name] }));
  const target = await freshPage(base + fieldHash(name));
  try {
    await waitIndexed(target);
    await target.locator("#named-by").waitFor();
    assert.match(await target.textContent("#named-by-summary"), /^12 places: Namer zz_fold_00\.json, Namer zz_fold_01\.json, /);
    fs.writeFileSync(scratchFile("data", name), JSON.stringify({ ...original, title: "Much named, saved" }));
    await target.locator("#changes").waitFor({ timeout: LIVE_MS + 1_000 });
    assert.match(await target.textContent("#changes-summary"), /^1 save · Saved at .+: 1 change$/);
    const top = (await target.locator("#doc-body").boundingBox()).y;
    assert.ok(top < target.viewportSize().height / 3, `the document starts at ${top} px`);
    await shoot(target, "doc-panels.png");

    await openPanel(target, "#named-by");
    assert.equal(await target.locator("#named-by .named-by-link").count(), namers.length);
    assert.equal(await target.locator("#named-by .named-by-link").last().isVisible(), true);
    assert.equal(await target.locator("#changes .change-save").isVisible(), false, "Changes stays closed");

    // Its neighbourhood, too tall to read in layers, reads fitted in a grid.
    await target.evaluate((hash) => { location.hash = hash; }, "#map=" + name);
    await target.waitForFunction((n) => document.querySelectorAll("#map-canvas .map-svg[data-ready] .map-node").length === n, namers.length + 1);
    const near = await mapBoxes(target);
    assert.ok(near.inside === near.count && near.smallest >= READABLE_BOX_PX, `the neighbourhood reads (${JSON.stringify(near)})`);
    assert.equal(await target.locator("#map-canvas .map-focus").getAttribute("data-file"), name);
  } finally {
    await target.close();
    for (const file of [name, ...namers]) fs.rmSync(scratchFile("data", file), { force: true });
  }
});

test("references opened in place: from this document or another, marked where they come from, a cycle refers back, followed live, hinted in the rendered view", { timeout: 2 * TEST_TIMEOUT_MS }, async () => {
  const fixtures = {
    "zz_inplace_a.json": {
      title: "In place A",
      definitions: { node: { title: "Node", description: "A node of the tree.", properties: { children: { items: { $ref: "#/definitions/node" } } } } },
      uses: { $ref: "zz_inplace_b.json#/fields/0" },
      related: ["zz_inplace_b.json#/fields/0"],
    },
    "zz_inplace_b.json": { title: "In place B", fields: [{ name: "id", description: "The id.", see: { $ref: "zz_inplace_a.json#/definitions/node" } }] },
  };
  const file = (name) => scratchFile("data", name);
  for (const [name, doc] of Object.entries(fixtures)) fs.writeFileSync(file(name), JSON.stringify(doc, null, 2));
  const a = "zz_inplace_a.json";
  const b = "zz_inplace_b.json";
  const target = await freshPage(base + fieldHash(a) + "&tab=tree");
  // The branch opened under the row of pointer in the tree of scope.
  const row = (scope, pointer) => target.locator(`${scope} .tree-row[data-pointer="${pointer}"]`).first();
  const opened = (scope, pointer) => row(scope, pointer).locator(":scope > .tree-inplace");
  const open = async (scope, pointer) => {
    await row(scope, pointer).locator(":scope > .tree-open-ref").click();
    await opened(scope, pointer).locator(".tree-inplace-head, .tree-inplace-note").first().waitFor();
  };
  try {
    await row("#tree", "/uses/$ref").waitFor();
    // Expand all opens the branches, never a reference.
    await target.click("#expand-all");
    await row("#tree", "/definitions/node/properties/children/items/$ref").waitFor();
    assert.equal(await target.locator("#tree .tree-inplace").count(), 0);

    // Into another document: its node under the reference, with a link to where it is.
    await open("#tree", "/uses/$ref");
    const fromB = opened("#tree", "/uses/$ref");
    assert.equal(await fromB.locator(".tree-inplace-head").textContent(), `from ${b}#/fields/0`);
    assert.equal(await fromB.locator(".tree-inplace-from").getAttribute("href"), fieldHash(b, "/fields/0"));
    await fromB.locator('.tree-row[data-pointer="/name"] .tree-string', { hasText: '"id"' }).waitFor();
    // On from there, back into this document: a node not open above opens ...
    await open(`#tree .tree-row[data-pointer="/uses/$ref"] > .tree-inplace`, "/see/$ref");
    const nodeInB = opened(`#tree .tree-row[data-pointer="/uses/$ref"] > .tree-inplace`, "/see/$ref");
    assert.equal(await nodeInB.locator(".tree-inplace-head").textContent(), `from ${a}#/definitions/node`);
    // ... and its own reference to itself refers back instead of opening again.
    const inner = `#tree .tree-row[data-pointer="/uses/$ref"] > .tree-inplace .tree-row[data-pointer="/see/$ref"] > .tree-inplace`;
    for (const branch of ["/properties", "/properties/children", "/properties/children/items"]) {
      const toggle = row(inner, branch).locator(":scope > .tree-toggle");
      if (await toggle.getAttribute("aria-expanded") === "false") await toggle.click();
    }
    await open(inner, "/properties/children/items/$ref");
    assert.equal(await opened(inner, "/properties/children/items/$ref").textContent(), `refers back to ${a}#/definitions/node, open above`);
    // The same in the document itself.
    await open("#tree", "/definitions/node/properties/children/items/$ref");
    assert.equal(await opened("#tree", "/definitions/node/properties/children/items/$ref").textContent(),
      `refers back to ${a}#/definitions/node, open above`);
    assert.deepEqual(await axeViolations(target), [], "branches opened in place");
    await shoot(target, "references-in-place.png");

    // The other document edited on disk: the branch from it follows.
    fs.writeFileSync(file(b), JSON.stringify({ ...fixtures[b], fields: [{ ...fixtures[b].fields[0], name: "identifier" }] }, null, 2));
    touchLater(file(b), 2);
    await fromB.locator('.tree-row[data-pointer="/name"] .tree-string', { hasText: '"identifier"' }).waitFor({ timeout: LIVE_MS + 1_000 });
    assert.equal(await opened("#tree", "/uses/$ref").count(), 1, "still open");
    // Close.
    await row("#tree", "/uses/$ref").locator(":scope > .tree-open-ref").click();
    assert.equal(await opened("#tree", "/uses/$ref").count(), 0);

    // The rendered view offers the referenced node's name and description.
    await target.click("#tab-rendered");
    const related = target.locator("#rendered .def-related a").first();
    await related.hover();
    await target.waitForFunction(() => document.querySelector("#rendered .def-related a")?.title);
    assert.equal(await related.getAttribute("title"), `identifier: The id. (${b}#/fields/0)`);
  } finally {
    await target.close();
    for (const name of Object.keys(fixtures)) fs.rmSync(file(name), { force: true });
  }
});

test("no page broke its Content-Security-Policy or threw", { timeout: TEST_TIMEOUT_MS }, async () => {
  assert.deepEqual(cspViolations, []);
  assert.deepEqual(pageErrors, []);
  assert.equal(server.exited, null, "the server is still running");
});

function ordered(list) {
  const [last] = list.slice(-1);
  const rest = list.slice(0, -1);
  if (options.order === "reverse") rest.reverse();
  else if (options.order === "shuffle") {
    for (let i = rest.length - 1; i > 0; i--) {
      const j = Math.floor(Math.random() * (i + 1));
      [rest[i], rest[j]] = [rest[j], rest[i]];
    }
  } else if (options.order !== "written") {
    throw new Error(`--order ${options.order}: use written, reverse or shuffle`);
  }
  return [...rest, last];
}

for (const [name, settings, body] of ordered(cases)) nodeTest(name, settings, body);
