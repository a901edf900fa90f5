import { test } from "node:test";
import assert from "node:assert/strict";
import { newStore } from "./store.js";

test("a follower hears once per change of a part it follows, after every part is set", () => {
  const store = newStore({ files: [], links: null, indexing: null });
  const heard = [];
  store.subscribe("files", (state, changed) => heard.push(["files", state.files.length, changed]));
  store.subscribe(["links", "indexing"], (state, changed) => heard.push(["map", state.links, state.indexing, state.files.length, changed]));
  const files = [{ fileName: "a.json" }];
  const steps = [
    [() => store.set({ files, indexing: { read: 0, total: 1 } }), [["files", 1, ["files", "indexing"]], ["map", null, { read: 0, total: 1 }, 1, ["files", "indexing"]]]],
    [() => store.set({ files }), []],                                  // the same value is no change
    [() => store.set({ indexing: null, links: [["a.json", "b.json"]] }), [["map", [["a.json", "b.json"]], null, 1, ["indexing", "links"]]]],
    [() => store.update("files", (old) => [...old, { fileName: "b.json" }]), [["files", 2, ["files"]]]],
  ];
  for (const [step, expected] of steps) {
    heard.length = 0;
    step();
    assert.deepEqual(heard, expected);
  }
  assert.equal(store.get("files").length, 2);
});

test("a follower that stops hears no more, and the others still do", () => {
  const store = newStore({ source: "none" });
  const heard = [];
  const stop = store.subscribe("source", ({ source }) => heard.push("first " + source));
  store.subscribe("source", ({ source }) => heard.push("second " + source));
  store.set({ source: "catalogue" });
  stop();
  store.set({ source: "listing" });
  assert.deepEqual(heard, ["first catalogue", "second catalogue", "second listing"]);
});
