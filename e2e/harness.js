// Starts the real program under WebKitWebDriver for one test environment (its own folders,
// LANG=en_US.UTF-8, TZ=UTC) and ends everything it started, by PID.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { remote } from "webdriverio";

const root = path.resolve(import.meta.dirname, "..");
export const program = process.env.QUENDRY_BIN ?? path.join(root, "build/bin/quendry");
export const artifacts = process.env.QUENDRY_E2E_ARTIFACTS ?? path.join(root, "build/e2e-artifacts");

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port, driver) {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not answer within 30 s");
}

// Homes made by this process, removed when it exits (QUENDRY_E2E_KEEP=1 keeps them to look at).
const homes = [];
process.on("exit", () => {
  if (process.env.QUENDRY_E2E_KEEP === "1") return;
  for (const home of homes) {
    try {
      rmSync(home, { recursive: true, force: true });
    } catch {
      // a program still writing there; e2e.sh removes the whole temporary folder after the run
    }
  }
});

// A fresh home for the program: settings, cache and state folders of its own.
export function freshFolders(label) {
  const home = mkdtempSync(path.join(tmpdir(), `quendry-e2e-${label}-`));
  homes.push(home);
  const folders = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_CONFIG_HOME: path.join(home, "config"),
  };
  for (const dir of Object.values(folders)) mkdirSync(dir, { recursive: true });
  return folders;
}

// Starts a driver for one environment and a session on the program; answers {browser, end}.
// `end` deletes the session and resolves with the program's exit code as the driver saw it.
export async function startApp({ label, env = {}, folders = freshFolders(label) } = {}) {
  const port = await freePort();
  const exitFile = path.join(folders.HOME, "exit-code");
  const driverEnv = {
    ...process.env,
    ...folders,
    LANG: "en_US.UTF-8",
    TZ: "UTC",
    QUENDRY_BIN: program,
    QUENDRY_EXIT_FILE: exitFile,
    ...env,
  };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: driverEnv,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  driver.stdout.on("data", (d) => (output += d));
  driver.stderr.on("data", (d) => (output += d));
  const driverExit = new Promise((resolve) => driver.on("exit", (code) => resolve(code)));
  try {
    await waitForDriver(port, driver);
    const browser = await remote({
      hostname: "127.0.0.1",
      port,
      logLevel: "warn",
      capabilities: {
        "wdio:enforceWebDriverClassic": true,
        "webkitgtk:browserOptions": {
          binary: path.join(import.meta.dirname, "record-exit.sh"),
          args: ["--automation"],
        },
      },
    });
    // Deletes the session and answers the program's exit code.
    const end = async () => {
      await browser.deleteSession();
      const deadline = Date.now() + 30_000;
      while (!existsSync(exitFile) && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 50));
      }
      driver.kill("SIGTERM");
      await driverExit;
      return existsSync(exitFile) ? Number(readFileSync(exitFile, "utf8")) : null;
    };
    return { browser, folders, end, output: () => output, driverPid: driver.pid };
  } catch (error) {
    driver.kill("SIGKILL");
    throw new Error(`${error.message}\n${output}`);
  }
}

// Records the page's events from now on in window.__e2e_events, keeping any page handler.
export async function recordEvents(browser) {
  await browser.execute(() => {
    window.__e2e_events = [];
    const previous = window.__quendry_event;
    window.__quendry_event = (name, payload) => {
      window.__e2e_events.push({ name, payload });
      if (typeof previous === "function") previous(name, payload);
    };
  });
}

// Waits for the first recorded event that is not scan progress; answers every event so far.
export async function waitForScanEnd(browser) {
  return browser.executeAsync((done) => {
    const deadline = Date.now() + 120_000;
    const poll = () => {
      const seen = window.__e2e_events;
      if (seen.some((e) => e.name !== "scan-progress") || Date.now() > deadline) done(seen);
      else setTimeout(poll, 20);
    };
    poll();
  });
}

// Natural sizes of images loaded from `sources`, or "error" for one that failed.
export async function imageSizes(browser, sources) {
  return browser.executeAsync((sources, done) => {
    const load = (src) =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
        img.onerror = () => resolve("error");
        img.src = src;
      });
    Promise.all(sources.map(load)).then(done);
  }, sources);
}

export async function screenshot(browser, name) {
  mkdirSync(artifacts, { recursive: true });
  // Two animation frames: the snapshot then shows what the last change painted, not the frame before.
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  writeFileSync(path.join(artifacts, `${name}.png`), await browser.takeScreenshot(), "base64");
}

// Calls a command through the bridge from the page and answers the parsed envelope.
export async function invoke(browser, cmd, args) {
  const text = await browser.executeAsync(
    (cmd, args, done) => {
      window.webkit.messageHandlers.quendry
        .postMessage({ cmd, args })
        .then(done, (e) => done(JSON.stringify({ t: "rejected", e: String(e) })));
    },
    cmd,
    args,
  );
  return JSON.parse(text);
}

// A 4000 x 3000 picture of coloured blocks (a picture with detail, as photos have), written as
// PPM and encoded by cwebp.
export function makePhoto(file, seed = 12345) {
  const width = 4000,
    height = 3000;
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const pixels = Buffer.alloc(width * height * 3);
  const blocks = [];
  for (let i = 0; i < 40 * 30; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    blocks.push([seed & 0xff, (seed >>> 8) & 0xff, (seed >>> 16) & 0xff]);
  }
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const colour = blocks[Math.floor(y / 100) * 40 + Math.floor(x / 100)];
      const at = (y * width + x) * 3;
      pixels[at] = colour[0];
      pixels[at + 1] = colour[1];
      pixels[at + 2] = colour[2];
    }
  }
  const ppm = `${file}.ppm`;
  writeFileSync(ppm, Buffer.concat([header, pixels]));
  execFileSync("cwebp", ["-quiet", "-q", "80", ppm, "-o", file]);
}

/** Two byte-identical pairs of 4000 x 3000 photos in HOME/library (on the settings' file system). */
export function makePairsLibrary(folders) {
  const library = path.join(folders.HOME, "library");
  mkdirSync(library);
  for (const [name, seed] of [
    ["sea", 11],
    ["hill", 29],
  ]) {
    const photo = path.join(folders.HOME, `${name}.webp`);
    makePhoto(photo, seed);
    copyFileSync(photo, path.join(library, `${name}.webp`));
    copyFileSync(photo, path.join(library, `${name} copy.webp`));
  }
  return library;
}
