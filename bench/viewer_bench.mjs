// What the viewer's benchmarks share: a free loopback port, defview started in
// a folder and waited for, Chromium through playwright-core with the same
// options everywhere, and the median of a few runs.
import { createRequire } from "node:module";
import { spawn } from "node:child_process";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve, reject) => probe.once("error", reject).listen(0, "127.0.0.1", resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// Serves `folder` with the server binary and the site, on its own cores when
// `cpus` (a taskset list) is given; settles once the catalogue answers.
export async function startServer({ binary, site, folder, port, cpus }) {
  const args = ["-static", path.resolve(site), "-docs", "docs", "-p", String(port)];
  const [command, commandArgs] = cpus
    ? ["taskset", ["-c", cpus, path.resolve(binary), ...args]]
    : [path.resolve(binary), args];
  const server = spawn(command, commandArgs, { cwd: folder, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}/`;
  for (let tries = 0; ; tries++) {
    try {
      await fetch(base + "api/view");
      return { server, base };
    } catch {
      if (tries > 100) throw new Error("the server did not start");
      await sleep(50);
    }
  }
}

export const chromiumExecutable = () => process.env.CHROMIUM ?? "/usr/bin/chromium";

// playwright-core's Chromium, from the viewer's own packages.
export function playwrightChromium() {
  return createRequire(path.join(repo, "web", "package.json"))("playwright-core").chromium;
}

// How every benchmark launches it: headless, without the background traffic
// that this machine's closed network refuses, sandboxed unless run as root.
export const launchOptions = () => ({
  executablePath: chromiumExecutable(),
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
