// The order in which the documents of the index are checked against the
// disk, and how many may be asked for now: the one checked longest ago
// first, at a bounded rate. It asks for nothing itself; the caller reads the
// documents and tells it what each read found.
//
// A stamp is what net.js's fetchStamped() gave with a document's last whole
// read ({ lastModified, settled }, and the text's hash when a check read it);
// a document that no answer stamped yet is read whole at its next check.

const unstamped = () => ({ lastModified: null, settled: false });

// perSecond: requests at most in a second; now: a clock in milliseconds.
export function newSchedule(perSecond, now) {
  // name -> stamp, in the order of the checks: the one checked longest ago first.
  return { perSecond, tokens: perSecond, at: now, stamps: new Map() };
}

// The documents of the list (a Set): those no longer listed go, and new ones
// join last, unstamped, until their first read stamps them.
export function follow(schedule, names) {
  for (const name of schedule.stamps.keys()) if (!names.has(name)) schedule.stamps.delete(name);
  for (const name of names) if (!schedule.stamps.has(name)) schedule.stamps.set(name, unstamped());
}

// A document was read or checked just now: it goes last, with the stamp of
// that read (null: none, so it is read whole next time).
export function checked(schedule, name, stamp) {
  if (!schedule.stamps.has(name)) return; // no longer listed
  schedule.stamps.delete(name);
  schedule.stamps.set(name, stamp ?? unstamped());
}

export function stampOf(schedule, name) {
  return schedule.stamps.get(name);
}

// The documents to check now, each { name, stamp }, the one checked longest
// ago first, leaving out those named in skip (a Set): as many as the rate has
// allowed since the last batch, at most one second's worth.
export function nextBatch(schedule, now, skip = new Set()) {
  schedule.tokens = Math.min(schedule.perSecond, schedule.tokens + ((now - schedule.at) * schedule.perSecond) / 1000);
  schedule.at = now;
  const room = Math.floor(schedule.tokens);
  const batch = [];
  for (const [name, stamp] of schedule.stamps) {
    if (batch.length >= room) break;
    if (!skip.has(name)) batch.push({ name, stamp });
  }
  schedule.tokens -= batch.length;
  return batch;
}
