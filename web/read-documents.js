// Reads data documents, many at a time, and hands each text or failure on
// as it arrives: in the reader worker for a long list, in the index worker
// itself for a few.
import { fetchStamped, describeFailure, OfflineError } from "./net.js";
import { PARALLEL_FETCHES } from "./limits.js";
import { urls } from "./router.js";

// take({ fileName, text, stamp } | { fileName, failure }) hears each
// document of names; the stamp is what fetchStamped() needs to ask later
// whether the file changed. Fails with OfflineError when the server does not
// answer; no further document is then asked for.
export async function readEach(names, take) {
  let next = 0;
  let offline = null;
  const lane = async () => {
    while (next < names.length && !offline) {
      const fileName = names[next++];
      let answer;
      try {
        const { text, stamp } = await fetchStamped(urls.data(fileName));
        answer = { fileName, text, stamp };
      } catch (error) {
        if (!(error instanceof OfflineError)) answer = { fileName, failure: describeFailure(error) };
        else offline ??= error;
      }
      if (answer && !offline) take(answer);
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL_FETCHES, names.length) }, lane));
  if (offline) throw offline;
}
