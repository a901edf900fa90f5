// Keeps the index worker's documents true to the disk: on each tick of the
// page's live check (once a second while the tab is visible) it checks a
// batch of them, the one checked longest ago first, a few requests at a
// time, each conditional on the stamp of the document's last read, so that
// an unchanged file costs a 304. The open document is left to its view,
// which reads it every second and hands its new text to the index itself.
import { fetchStamped, describeFailure, HttpError, OfflineError } from "./net.js";
import { urls } from "./router.js";
import { newSchedule, follow, checked, stampOf, nextBatch } from "./revalidation.js";
import { REVALIDATIONS_PER_SECOND, REVALIDATIONS_IN_FLIGHT } from "./limits.js";
import { fingerprint } from "./fingerprint.js";

// take(name, { text } | { failure }) takes a document read whole into the
// index and gives true when the index changed, false when it did not, null
// when the document is to be read whole again at its next check. changed()
// is called after a batch that changed the index; busy() says that the list
// is being read anew, which makes the answers meanwhile void.
export function newRevalidator({ take, changed, busy }) {
  const schedule = newSchedule(REVALIDATIONS_PER_SECOND, performance.now());
  let running = false;

  // Gives whether the index changed. Throws OfflineError.
  async function check({ name, stamp }) {
    let answer;
    try {
      answer = await fetchStamped(urls.data(name), stamp);
    } catch (error) {
      if (error instanceof OfflineError) throw error;
      // Gone: the catalogue or the folder's listing drops it within a second.
      if (error instanceof HttpError && error.status === 404) answer = { unchanged: true };
      else answer = { failure: describeFailure(error) };
    }
    // Read meanwhile by the list or by its view: that read counts.
    if (busy() || stampOf(schedule, name) !== stamp) return false;
    if (answer.unchanged) {
      checked(schedule, name, stamp);
      return false;
    }
    if (answer.text !== undefined) {
      // A stamp that has not settled makes each check a whole read; the
      // fingerprint of the last one tells whether the text is the same, so
      // that a file whose time stays unsettled (set in the future) is not
      // taken into the index again at every check.
      answer.stamp.hash = fingerprint(answer.text);
      if (answer.stamp.hash === stamp.hash) {
        checked(schedule, name, answer.stamp);
        return false;
      }
    }
    const taken = take(name, answer);
    checked(schedule, name, taken === null ? null : answer.stamp);
    return taken === true;
  }

  return {
    // The names of the list (a Set).
    follow: (names) => follow(schedule, names),
    // A document read whole by the list (with its stamp) or by its view (none).
    read: (name, stamp) => checked(schedule, name, stamp),
    // skip: the names that their views read.
    async tick(skip) {
      if (running || busy()) return;
      running = true;
      try {
        const batch = nextBatch(schedule, performance.now(), new Set(skip));
        let next = 0;
        let offline = false;
        let any = false;
        const lane = async () => {
          while (next < batch.length && !offline) {
            try {
              if (await check(batch[next++])) any = true;
            } catch (error) {
              if (!(error instanceof OfflineError)) throw error;
              offline = true; // the rest stay first in line for the next tick
            }
          }
        };
        await Promise.all(Array.from({ length: Math.min(REVALIDATIONS_IN_FLIGHT, batch.length) }, lane));
        if (any && !busy()) changed();
      } finally {
        running = false;
      }
    },
  };
}
