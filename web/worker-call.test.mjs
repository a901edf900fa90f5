import { test } from "node:test";
import assert from "node:assert/strict";
import { callWorker, workerOnDemand } from "./worker-call.js";

// A worker that the test speaks for: answer() is a message from it, crash()
// an error it did not catch, garble() a message that could not be read.
function fakeWorker() {
  const worker = {
    sent: [],
    prevented: 0,
    ended: false,
    terminate: () => { worker.ended = true; },
    postMessage(message) {
      if (message.unsendable) throw new Error("could not be cloned");
      worker.sent.push(message);
    },
    answer: (data) => worker.onmessage({ data }),
    crash: (message) => worker.onerror({ message, preventDefault: () => worker.prevented++ }),
    garble: () => worker.onmessageerror({}),
  };
  return worker;
}

const outcome = (promise) => promise.then((value) => ({ value }), (error) => ({ error: error.message }));

// Each case: what happens, given the fake worker and call(message), and how
// every call made ends, in the order made.
const cases = [
  {
    name: "answers settle their own calls, in any order",
    run(worker, call) {
      call({ n: "a" });
      call({ n: "b" });
      worker.answer({ id: 2, changes: ["b"] });
      worker.answer({ id: 1, changes: ["a"] });
    },
    outcomes: [{ value: { id: 1, changes: ["a"] } }, { value: { id: 2, changes: ["b"] } }],
  },
  {
    name: "an error answer rejects its call alone",
    run(worker, call) {
      call({});
      call({});
      worker.answer({ id: 1, error: "Unexpected token" });
      worker.answer({ id: 2, done: true });
    },
    outcomes: [{ error: "Unexpected token" }, { value: { id: 2, done: true } }],
  },
  {
    name: "an error the worker did not catch rejects every waiting call and every later one",
    run(worker, call) {
      call({});
      call({});
      worker.crash("Uncaught TypeError: x is null");
      worker.answer({ id: 1, late: true });
      call({});
    },
    outcomes: Array(3).fill({ error: "the test worker failed: Uncaught TypeError: x is null" }),
    failures: 1, prevented: 1, sent: 2,
  },
  {
    name: "a message that cannot be read fails the worker too, once",
    run(worker, call) {
      call({});
      worker.garble();
      worker.garble();
      call({});
    },
    outcomes: Array(2).fill({ error: "the test worker failed: it sent a message that could not be read" }),
    failures: 1, sent: 1,
  },
  {
    name: "news without an id is pushed and settles nothing; an answer nobody waits for is dropped",
    run(worker, call) {
      call({});
      worker.answer({ type: "progress", read: 1 });
      worker.answer({ id: 7, stray: true });
      worker.answer({ type: "ready" });
      worker.answer({ id: 1, results: [] });
    },
    outcomes: [{ value: { id: 1, results: [] } }],
    pushes: [{ type: "progress", read: 1 }, { type: "ready" }],
  },
  {
    name: "a message that cannot be sent fails its call alone",
    run(worker, call) {
      call({ unsendable: true });
      call({ n: 2 });
      worker.answer({ id: 2, ok: true });
    },
    outcomes: [{ error: "could not be cloned" }, { value: { id: 2, ok: true } }],
    sent: 1,
  },
];

test("calls into a worker: ids, answers, errors and the worker's own news", async () => {
  for (const expected of cases) {
    const worker = fakeWorker();
    const pushes = [];
    let failures = 0;
    const calls = callWorker(worker, { name: "the test worker", onPush: (data) => pushes.push(data), onFailure: () => failures++ });
    const made = [];
    expected.run(worker, (message) => made.push(outcome(calls.call(message))));
    assert.deepEqual(await Promise.all(made), expected.outcomes, expected.name);
    assert.deepEqual(pushes, expected.pushes ?? [], expected.name);
    assert.equal(failures, expected.failures ?? 0, expected.name);
    assert.equal(worker.prevented, expected.prevented ?? 0, expected.name);
    if (expected.sent !== undefined) assert.equal(worker.sent.length, expected.sent, expected.name);
    assert.equal(new Set(worker.sent.map((message) => message.id)).size, worker.sent.length, expected.name);
  }
});

test("a worker on demand is made at the first call, and again after it failed", async () => {
  const made = [];
  const worker = workerOnDemand(() => made[made.push(fakeWorker()) - 1], { name: "the test worker" });
  assert.equal(made.length, 0);
  const first = outcome(worker.call({ n: 1 }));
  const second = outcome(worker.call({ n: 2 }));
  made[0].answer({ id: 1, ok: 1 });
  made[0].crash("Uncaught RangeError");
  assert.deepEqual([await first, await second], [{ value: { id: 1, ok: 1 } }, { error: "the test worker failed: Uncaught RangeError" }]);
  assert.equal(made[0].ended, true);
  const third = outcome(worker.call({ n: 3 }));
  assert.equal(made.length, 2);
  made[1].answer({ id: 1, ok: 3 });
  assert.deepEqual(await third, { value: { id: 1, ok: 3 } });
  assert.equal(made[1].ended, false);
});
