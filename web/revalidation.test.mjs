import { test } from "node:test";
import assert from "node:assert/strict";
import { newSchedule, follow, checked, stampOf, nextBatch } from "./revalidation.js";
import { fetchStamped } from "./net.js";
import { newRevalidator } from "./revalidate.js";

const names = (batch) => batch.map((entry) => entry.name);

test("the schedule checks the one checked longest ago first, at most the rate allows", () => {
  const schedule = newSchedule(3, 0);
  follow(schedule, new Set(["a", "b", "c", "d", "e"]));
  assert.deepEqual(names(nextBatch(schedule, 0)), ["a", "b", "c"], "one second's worth at once");
  for (const name of ["a", "b", "c"]) checked(schedule, name, { lastModified: "x", settled: true });
  assert.deepEqual(names(nextBatch(schedule, 0)), [], "nothing more until time has passed");
  assert.deepEqual(names(nextBatch(schedule, 700)), ["d", "e"], "0.7 s gives two");
  checked(schedule, "e", null);
  assert.deepEqual(names(nextBatch(schedule, 60_000)), ["d", "a", "b"], "a long pause gives one second's worth, not more; d was not checked");
  assert.deepEqual(names(nextBatch(schedule, 61_000, new Set(["a"]))), ["d", "b", "c"], "a skipped one keeps its place");

  follow(schedule, new Set(["b", "d", "z"]));
  assert.deepEqual([...schedule.stamps.keys()], ["d", "b", "z"], "gone ones leave, new ones come last");
  assert.deepEqual(stampOf(schedule, "z"), { lastModified: null, settled: false }, "a new one is read whole");
  assert.deepEqual(stampOf(schedule, "e"), undefined);
  checked(schedule, "e", { lastModified: "x", settled: true });
  assert.equal(stampOf(schedule, "e"), undefined, "a read of one no longer listed is dropped");
});

test("a folder smaller than the rate has every document checked at each tick", () => {
  const schedule = newSchedule(300, 0);
  follow(schedule, new Set(["a", "b"]));
  for (const now of [0, 1000, 2000]) {
    const batch = nextBatch(schedule, now);
    assert.deepEqual(names(batch), ["a", "b"], `at ${now} ms`);
    for (const { name, stamp } of batch) checked(schedule, name, stamp);
  }
});

// A stand-in for the server's /data/: each file's text and modification
// time in whole seconds, answered as defview answers (Last-Modified, 304 for
// If-Modified-Since not older than the file), with the server's clock.
function fakeServer() {
  const files = new Map();
  const server = { files, now: 1_000_000, seen: [], offline: false };
  const date = (seconds) => new Date(seconds * 1000).toUTCString();
  globalThis.fetch = async (url, { headers = {} } = {}) => {
    const name = decodeURIComponent(String(url).replace(/^data\//, ""));
    server.seen.push({ name, since: headers["If-Modified-Since"] ?? null });
    if (server.offline) throw new TypeError("Failed to fetch");
    const file = files.get(name);
    if (!file) return new Response("404 Not Found", { status: 404 });
    const head = { "Last-Modified": date(file.mtime), Date: date(server.now) };
    const since = headers["If-Modified-Since"];
    if (since && file.mtime <= Date.parse(since) / 1000) return new Response(null, { status: 304, headers: head });
    return new Response(file.text, { status: 200, headers: head });
  };
  return server;
}

test("fetchStamped: a settled stamp asks conditionally, one that has not settled reads whole", async () => {
  const server = fakeServer();
  server.files.set("a.json", { text: "one", mtime: server.now - 1 });
  const first = await fetchStamped("data/a.json");
  assert.equal(first.text, "one");
  assert.equal(first.stamp.settled, false, "saved a second before the server's clock");
  // A second save in the same second keeps the time; the stamp has not settled, so it is read whole.
  server.files.set("a.json", { text: "two", mtime: server.now - 1 });
  server.now += 5;
  const second = await fetchStamped("data/a.json", first.stamp);
  assert.equal(second.text, "two");
  assert.equal(server.seen.at(-1).since, null);
  assert.equal(second.stamp.settled, true);
  assert.deepEqual(await fetchStamped("data/a.json", second.stamp), { unchanged: true });
  assert.notEqual(server.seen.at(-1).since, null, "asked with If-Modified-Since");
  // Replaced by a file with an older time: the server says 304, its Last-Modified tells otherwise.
  server.files.set("a.json", { text: "old copy", mtime: server.now - 100 });
  assert.equal((await fetchStamped("data/a.json", second.stamp)).text, "old copy");
});

test("the revalidator takes in only what changed, leaves what others read, and waits out the server", async () => {
  const server = fakeServer();
  const taken = [];
  let changes = 0;
  let busy = false;
  let answer = true;
  const revalidator = newRevalidator({
    take: (name, read) => { taken.push([name, read.text ?? read.failure]); return answer; },
    changed: () => changes++,
    busy: () => busy,
  });
  const old = server.now - 100;
  for (const name of ["a.json", "b.json", "c.json"]) server.files.set(name, { text: name, mtime: old });
  revalidator.follow(new Set(server.files.keys()));
  for (const name of server.files.keys()) revalidator.read(name, (await fetchStamped("data/" + name)).stamp);

  const tick = async (skip = []) => {
    taken.length = 0;
    server.seen.length = 0;
    changes = 0;
    await revalidator.tick(skip);
    return { taken: [...taken], asked: server.seen.map((s) => s.name).sort(), changes };
  };
  assert.deepEqual(await tick(), { taken: [], asked: ["a.json", "b.json", "c.json"], changes: 0 }, "unchanged: 304s only");

  server.files.set("b.json", { text: "b edited", mtime: server.now });
  assert.deepEqual(await tick(["a.json"]), { taken: [["b.json", "b edited"]], asked: ["b.json", "c.json"], changes: 1 }, "the open one is skipped");
  assert.deepEqual((await tick()).taken, [], "read whole again while its time has not settled, the same text is not taken again");
  server.now += 5;
  assert.deepEqual(await tick(), { taken: [], asked: ["a.json", "b.json", "c.json"], changes: 0 }, "settled: 304s only again");

  server.files.set("c.json", { text: "c edited", mtime: server.now });
  revalidator.read("c.json", null); // its view read it meanwhile
  answer = null; // kept, to be read whole next time
  assert.deepEqual((await tick()).taken, [["c.json", "c edited"]]);
  answer = true;
  assert.deepEqual((await tick()).taken, [["c.json", "c edited"]], "read whole again and taken");

  server.files.set("a.json", { text: "a edited", mtime: server.now + 10 });
  busy = true;
  assert.deepEqual((await tick()).asked, [], "nothing while the list is read anew");
  busy = false;
  server.offline = true;
  assert.deepEqual((await tick()).changes, 0);
  server.offline = false;
  assert.deepEqual((await tick()).taken, [["a.json", "a edited"]], "what the server did not answer is asked again");

  server.files.delete("b.json");
  server.files.set("c.json", { text: "c again", mtime: server.now + 20 });
  assert.deepEqual((await tick()).taken.map(([name]) => name), ["c.json"], "a file gone is left to the listing");
});
