// Calls into a Web Worker as promises. Each call carries an id and the
// worker answers it with the same id: { id, error } rejects the call, any
// other answer resolves it with the answer. A message without an id is the
// worker's own news (progress, a fault it caught) and goes to onPush.
//
// A worker that fails (an error it did not catch, or a message that cannot
// be read) answers nothing more: every call still waiting is rejected, and
// so is every later call, with the same error; onFailure(why) hears it once.
// The worker is left as it is: the caller ends it, or makes another.
export function callWorker(worker, { name = "the worker", onPush = () => {}, onFailure = () => {} } = {}) {
  const waiting = new Map(); // id -> { resolve, reject }
  let nextId = 0;
  let failure = null;

  function fail(why) {
    if (failure) return;
    failure = new Error(`${name} failed: ${why}`);
    for (const call of waiting.values()) call.reject(failure);
    waiting.clear();
    onFailure(why);
  }

  worker.onmessage = ({ data }) => {
    if (data?.id === undefined) {
      onPush(data);
      return;
    }
    const call = waiting.get(data.id);
    if (!call) return; // answered after its caller gave up
    waiting.delete(data.id);
    if (data.error !== undefined) call.reject(new Error(data.error));
    else call.resolve(data);
  };
  // Handled here, the error is not reported again as the page's own.
  worker.onerror = (event) => {
    event.preventDefault();
    fail(event.message || "an error it did not catch");
  };
  worker.onmessageerror = () => fail("it sent a message that could not be read");

  // message: an object, sent with its id added.
  function call(message, transfer = []) {
    if (failure) return Promise.reject(failure);
    const id = ++nextId;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      try {
        worker.postMessage({ ...message, id }, transfer);
      } catch (error) { // a message that cannot be sent fails this call alone
        waiting.delete(id);
        reject(error);
      }
    });
  }

  return { call };
}

// A worker made by make() on the first call, and made again by the call
// after it failed; the failed one is ended.
export function workerOnDemand(make, { name } = {}) {
  let current = null; // { thread, calls }
  function call(message, transfer) {
    if (!current) {
      const thread = make();
      const calls = callWorker(thread, {
        name,
        onFailure() {
          thread.terminate();
          if (current?.thread === thread) current = null;
        },
      });
      current = { thread, calls };
    }
    return current.calls.call(message, transfer);
  }
  return { call };
}
