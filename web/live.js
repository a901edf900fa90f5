// Live refresh: while the tab is visible, check() runs once a second; the
// top bar says Live, Paused (the tab is hidden) or Offline (the server did
// not answer).
import { OfflineError, describeFailure } from "./net.js";
import { POLL_MS } from "./limits.js";
import { $ } from "./view.js";

const LIVE_TITLE = "Changes on disk show up within two seconds while this tab is visible";

function setLive(state, title = LIVE_TITLE) {
  const live = $("live");
  live.textContent = state;
  live.dataset.state = state === "Live" ? "live" : "off";
  live.title = title;
}

export function startLive(check) {
  let running = false;
  const poll = async () => {
    if (running || document.visibilityState !== "visible") return;
    running = true;
    try {
      await check();
      setLive("Live");
    } catch (error) {
      if (!(error instanceof OfflineError)) throw error;
      setLive("Offline", "The server did not answer; what is shown is what it last sent. " + describeFailure(error).replace(/^no answer from the server: /, "Cause: "));
    } finally {
      running = false;
    }
  };
  setLive(document.visibilityState === "visible" ? "Live" : "Paused");
  setInterval(poll, POLL_MS);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") poll();
    else setLive("Paused", "Paused while this tab is hidden");
  });
}
