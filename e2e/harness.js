// Starts the real program under WebKitWebDriver for one test environment (its own folders,
// LANG=en_US.UTF-8, TZ=UTC) and ends everything it started, by PID.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { remote } from "webdriverio";
import { bmp24 } from "./bmp.js";

export { bmp24 };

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
  const exited = () => (driver.exitCode !== null ? `exited with ${driver.exitCode}` : null);
  await pollUntil(async () => exited() ?? (await fetch(`http://127.0.0.1:${port}/status`)).status, {
    what: "WebKitWebDriver's status answer",
    until: (status) => status === 200 || exited() !== null,
    timeout: 60_000,
  });
  if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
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

// The processes below `root` (its children, theirs and so on), from /proc: {pid, ppid, comm}, the
// name as the kernel keeps it (cut to 15 characters). One that ended meanwhile, or ended and is
// not yet reaped, is left out.
export function processesUnder(root) {
  const all = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const [state, ppid] = stat.slice(close + 2).split(" ");
      // A process killed but not yet reaped by its parent (a zombie) runs no more.
      if (state === "Z") continue;
      all.push({ pid: Number(entry), ppid: Number(ppid), comm: stat.slice(stat.indexOf("(") + 1, close) });
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => all.filter((p) => p.ppid === pid).flatMap((p) => [p, ...below(p.pid)]);
  return below(root);
}

// Kills the process `pid` outright; one that ended meanwhile is left be.
function kill(pid) {
  try {
    process.kill(pid, "SIGKILL");
  } catch {
    // gone already
  }
}

// An X display of the test's own (Xvfb picks a free number), for a test that types keys or
// clicks with xdotool: on the display the other test files share, another program's window may
// hold the keyboard's focus while the keys are sent. Answers {env, stop, windows, allWindows, name,
// pointerAway, key, type, screenshot}:
// `env` names the display for the program; the others act on that display.
export async function privateDisplay() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    server.on("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it took clients`)));
  });
  const exited = new Promise((resolve) => server.on("exit", resolve));
  const env = { DISPLAY: `:${number}` };
  const onDisplay = () => ({ ...process.env, ...env });
  return {
    env,
    stop: async () => {
      server.kill("SIGTERM");
      await exited;
    },
    // The shown windows of the process `pid` titled with the product's name (or `title`).
    windows: (pid, title = "Quendry Photo Cleaner") => {
      try {
        // --all: the process's windows that have the title, not those that have either.
        return execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(pid), "--name", `^${title}$`], {
          encoding: "utf8",
          env: onDisplay(),
        })
          .trim()
          .split("\n")
          .filter(Boolean);
      } catch {
        return []; // xdotool answers 1 when it finds none
      }
    },
    // The name (the title) of the window `window`.
    name: (window) =>
      execFileSync("xdotool", ["getwindowname", window], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], env: onDisplay() }).replace(/\n$/, ""),
    // The shown windows of the process `pid`, whatever their names.
    allWindows: (pid) => {
      try {
        return execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(pid), "--name", ""], { encoding: "utf8", env: onDisplay() })
          .trim()
          .split("\n")
          .filter(Boolean);
      } catch {
        return [];
      }
    },
    // Gives the window the keyboard's focus and presses `key` there. The key goes to the focus, not
    // to the window by its id: a window that closes on the key's press (a message box) is gone
    // before the release, which sent to it would fail and leave the key held down, repeating into
    // whatever window comes next.
    key: (window, key) => {
      execFileSync("xdotool", ["windowfocus", "--sync", window, "key", key], { stdio: "pipe", env: onDisplay() });
    },
    // Moves the pointer to the display's last pixel, off every window, so that nothing opens or
    // lights up under it (a tooltip window over the page, a row of a path's completions) while
    // keys are sent.
    pointerAway: () => {
      execFileSync("xdotool", ["mousemove", "1399", "999"], { stdio: "pipe", env: onDisplay() });
    },
    // Gives the window the keyboard's focus and types `text` into it, as keys.
    type: (window, text) => {
      execFileSync("xdotool", ["windowfocus", "--sync", window, "type", "--window", window, "--delay", "20", text], { stdio: "pipe", env: onDisplay() });
    },
    // The whole display as artifacts/NAME.png: what the page's own screenshot cannot show.
    screenshot: (name) => {
      mkdirSync(artifacts, { recursive: true });
      execFileSync(path.join(path.dirname(program), "x11_screenshot"), [path.join(artifacts, `${name}.png`)], { env: onDisplay() });
    },
  };
}

// The release check, a library preloaded into the program: it writes each GTK, GDK, WebKit or
// JavaScriptCore object let go off the main thread to its log (tools/release_check).
export const releaseCheck = path.join(path.dirname(program), "..", "lib", "libquendry_release_check.so");

// The environment that watches a program's releases into `log`: the release check preloaded
// (it writes "watching <pid>" there as it starts), and each worker's post to the main loop held
// until the main loop has let the work go (the order that leaves the worker the last to let go),
// each hold written to the same log as "held <pid> <kind> [<name>]".
export function releaseWatch(log) {
  if (!existsSync(releaseCheck)) throw new Error(`the release check is not built: ${releaseCheck}`);
  return { LD_PRELOAD: releaseCheck, QUENDRY_RELEASE_CHECK_LOG: log, QUENDRY_AUTOMATION_ANSWER_HOLD: log };
}

// The environment the program runs in: the test's folders, English, UTC, watched into the stage's
// release log when scripts/e2e.sh names one (QUENDRY_E2E_RELEASE_LOG), then `env`.
function programEnvironment(folders, env) {
  const stageLog = process.env.QUENDRY_E2E_RELEASE_LOG;
  return { ...process.env, ...folders, LANG: "en_US.UTF-8", TZ: "UTC", ...(stageLog ? releaseWatch(stageLog) : {}), ...env };
}

// What the processes started through it write to standard output and error, in one text.
// `start` answers the process and a promise of its exit code (or the signal that ended it).
function outputOf() {
  let text = "";
  return {
    start(command, args, env) {
      const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
      child.stdout.on("data", (d) => (text += d));
      child.stderr.on("data", (d) => (text += d));
      return [child, new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)))];
    },
    text: () => text,
  };
}

// A run that did not end cleanly leaves what `who` wrote in the log beside the failing test.
function noteEnd(label, code, who, output) {
  if (code !== 0) console.error(`[e2e] ${label ?? "the program"} ended with ${code}; ${who} wrote:\n${output.text()}`);
}

// Starts a driver for one environment and a session on the program; answers {browser, end}.
// `end` deletes the session and resolves with the program's exit code as the driver saw it.
// `wrap` is a command prefix the driver (and so the program) is started under; it must end by
// exec-ing its arguments, so that the driver keeps the PID that is ended.
export async function startApp({ label, env = {}, folders = freshFolders(label), wrap = [] } = {}) {
  const port = await freePort();
  const exitFile = path.join(folders.HOME, "exit-code");
  // A program started before on the same home left its code here: `end` waits for this one's.
  rmSync(exitFile, { force: true });
  const output = outputOf();
  const [command, ...args] = [...wrap, "WebKitWebDriver", `--port=${port}`, "--host=127.0.0.1"];
  const [driver, driverExit] = output.start(
    command,
    args,
    programEnvironment(folders, { QUENDRY_BIN: program, QUENDRY_EXIT_FILE: exitFile, ...env }),
  );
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
      // The program writes its exit code when it ends; a missing one is answered as null.
      const ended = await pollUntil(() => existsSync(exitFile), { what: `the program's exit code in ${exitFile}`, timeout: 30_000 }).catch(
        () => false,
      );
      // A program that did not end (a window of its own still open, say) is ended here, with all
      // it started: left behind, it would outlive the test and hold the run open.
      if (!ended) for (const { pid } of processesUnder(driver.pid)) kill(pid);
      driver.kill("SIGTERM");
      await driverExit;
      const code = existsSync(exitFile) ? Number(readFileSync(exitFile, "utf8")) : null;
      // The program's standard error reaches us through the driver's.
      noteEnd(label, code, "the driver and the program", output);
      return code;
    };
    return { browser, folders, end, output: output.text, driverPid: driver.pid };
  } catch (error) {
    driver.kill("SIGKILL");
    throw new Error(`${error.message}\n${output.text()}`);
  }
}

// Whether something listens on a loopback port.
function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

// Starts the program itself (not through the driver) with its remote inspector on a loopback
// port, and a driver that drives it there. A WebDriver session ends when the page's web process
// dies ("session deleted because of page crash"), while the program goes on: `session()` opens a
// new one on the same program, on the page it shows then. Answers {browser, session, pid, output,
// end}; `end` closes the window through the session and answers the program's exit code.
export async function startRunningApp({ label, env = {}, folders = freshFolders(label) } = {}) {
  const [inspector, port] = [await freePort(), await freePort()];
  const programEnv = programEnvironment(folders, { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, ...env });
  const output = outputOf();
  const [app, appExit] = output.start(program, ["--automation"], programEnv);
  const [driver, driverExit] = output.start(
    "WebKitWebDriver",
    [`--port=${port}`, "--host=127.0.0.1", `--target=127.0.0.1:${inspector}`],
    programEnv,
  );
  let browser = null;
  const session = async () => {
    if (browser) await browser.deleteSession().catch(() => {});
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      logLevel: "silent",
      capabilities: { "wdio:enforceWebDriverClassic": true, "webkitgtk:browserOptions": {} },
    });
    return browser;
  };
  try {
    await pollUntil(() => listening(inspector), { what: `the program's inspector on port ${inspector}`, timeout: 60_000 });
    await waitForDriver(port, driver);
    await session();
  } catch (error) {
    app.kill("SIGKILL");
    driver.kill("SIGKILL");
    throw new Error(`${error.message}\n${output.text()}`);
  }
  const end = async () => {
    // Closing the window ends the program as a person's closing does.
    if (browser) await browser.closeWindow().catch(() => {});
    const code = await Promise.race([appExit, new Promise((r) => setTimeout(() => r("still running"), 30_000))]);
    if (code === "still running") app.kill("SIGKILL");
    driver.kill("SIGTERM");
    await driverExit;
    noteEnd(label, code, "it and the driver", output);
    return code;
  };
  return { get browser() { return browser; }, session, pid: app.pid, folders, output: output.text, end };
}

// The program's page processes: its children named WebKitWebProcess, cut to 15 characters by the kernel.
export const pageProcesses = (app) => processesUnder(app.pid).filter((p) => p.ppid === app.pid && p.comm === "WebKitWebProces");

// The program's page process, once there is one other than `not`.
export const pageProcess = (app, not = null) =>
  pollUntil(() => pageProcesses(app).find((p) => p.pid !== not)?.pid ?? null, {
    what: "the program's WebKitWebProcess",
    until: (pid) => pid !== null,
  });

// Lines of the program's standard error that begin with `prefix`.
export const linesOf = (app, prefix) =>
  app
    .output()
    .split("\n")
    .filter((line) => line.startsWith(prefix));

// A new session on the page the program shows now; the page may still be loading.
export const reconnect = (app) => pollUntil(() => app.session(), { what: "a new WebDriver session on the program", timeout: 60_000, interval: 250 });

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

// What a wait saw, short enough for an error message.
function shown(seen) {
  const text = typeof seen === "string" ? seen : JSON.stringify(seen);
  if (text === undefined) return String(seen);
  return text.length > 600 ? `${text.slice(0, 300)} … ${text.slice(-300)}` : text;
}

// The one wait of the end-to-end tests and benches: calls `look` (a short call answering what is
// there now) until `until` holds for what it answered, up to one deadline, and answers that. A
// look that throws counts as seen and is tried again. On timeout it throws with what it waited
// for and what it saw last.
export async function pollUntil(look, { what, until = Boolean, timeout = 30_000, interval = 50, show = shown }) {
  const deadline = Date.now() + timeout;
  let seen = "nothing yet";
  for (;;) {
    try {
      seen = await look();
      if (until(seen)) return seen;
    } catch (error) {
      seen = `an error: ${error.message}`;
    }
    if (Date.now() >= deadline) {
      throw new Error(`waited ${timeout / 1000} s for ${what}; last saw: ${show(seen)}`);
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Runs `start` in the page (a function of `args` answering a promise) and answers what the
// promise resolves to. The script call itself ends within 2 s; a promise still pending then is
// kept in the page and polled for up to `timeout`, so no call nears the driver's script timeout.
// (An answer with a top-level "error" member reads as the driver's own error: hence "failure".)
export async function settleInPage(browser, what, start, args = [], { timeout = 30_000 } = {}) {
  const script = `
    const done = arguments[arguments.length - 1];
    const jobs = (window.__e2e_jobs ??= new Map());
    const id = (window.__e2e_job = (window.__e2e_job ?? 0) + 1);
    let answered = false;
    const finish = (outcome) => {
      if (answered) jobs.set(id, outcome);
      else {
        answered = true;
        done({ id, outcome });
      }
    };
    Promise.resolve()
      .then(() => (${start.toString()})(...arguments[0]))
      .then((value) => finish({ value }), (failure) => finish({ failure: String(failure) }));
    setTimeout(() => {
      if (!answered) {
        answered = true;
        done({ id, outcome: null });
      }
    }, 2000);`;
  const first = await browser.executeAsync(script, args);
  const outcome =
    first.outcome ??
    (await pollUntil(
      () =>
        browser.execute((id) => {
          const outcome = window.__e2e_jobs.get(id) ?? null;
          if (outcome !== null) window.__e2e_jobs.delete(id);
          return outcome;
        }, first.id),
      { what, until: (o) => o !== null, timeout, show: () => "still pending" },
    ));
  if (outcome.failure !== undefined) throw new Error(`${what} failed in the page: ${outcome.failure}`);
  return outcome.value;
}

// Waits for the first recorded event that is not scan progress; answers every event so far.
export async function waitForScanEnd(browser, timeout = 120_000) {
  return pollUntil(() => browser.execute(() => window.__e2e_events), {
    what: "the scan's end (an event other than scan-progress)",
    until: (seen) => seen.some((e) => e.name !== "scan-progress"),
    timeout,
    show: (seen) => (Array.isArray(seen) ? `${seen.length} events, the last ${shown(seen.at(-1))}` : shown(seen)),
  });
}

// Natural sizes of images loaded from `sources`, or "error" for one that failed.
export async function imageSizes(browser, sources) {
  return settleInPage(
    browser,
    `the images ${sources.join(", ")}`,
    (sources) => {
      const load = (src) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
          img.onerror = () => resolve("error");
          img.src = src;
        });
      return Promise.all(sources.map(load));
    },
    [sources],
    { timeout: 60_000 },
  );
}

// Two animation frames: what the last change painted is on screen after them. Software rendering
// on a busy machine can take many seconds for one frame of a fresh view.
export async function painted(browser) {
  await settleInPage(
    browser,
    "two animation frames",
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))),
    [],
    { timeout: 120_000 },
  );
}

export async function screenshot(browser, name) {
  mkdirSync(artifacts, { recursive: true });
  // The snapshot shows what the last change painted, not the frame before.
  await painted(browser);
  writeFileSync(path.join(artifacts, `${name}.png`), await browser.takeScreenshot(), "base64");
}

// Sets the window to width × height and waits until the page's viewport has followed it: the
// driver may answer before the page is laid out at the new size.
export async function windowSize(browser, width, height) {
  await browser.setWindowSize(width, height);
  await pollUntil(() => browser.execute(() => [window.innerWidth, window.innerHeight]), {
    what: `a ${width} × ${height} window`,
    until: ([w, h]) => w <= width && h <= height && w > width - 40 && h > height - 80,
  });
}

// The screen at each size in turn, as NAME-WIDTHxHEIGHT, then the window back at the first size.
// The first is the test's own: the screen as the test left it (scrolled where it showed something)
// is shot before a resize moves it.
export async function screenshotsAt(browser, name, sizes) {
  for (const [width, height] of sizes) {
    await windowSize(browser, width, height);
    await screenshot(browser, `${name}-${width}x${height}`);
  }
  await windowSize(browser, ...sizes[0]);
}

// Calls a command through the bridge from the page and answers the parsed envelope.
export async function invoke(browser, cmd, args, { timeout = 60_000 } = {}) {
  const text = await settleInPage(
    browser,
    `the reply to ${cmd}`,
    (cmd, args) =>
      fetch("/bridge", { method: "POST", body: JSON.stringify({ cmd, args }) })
        .then((response) => response.text())
        .then((text) => text, (e) => JSON.stringify({ t: "rejected", e: String(e) })),
    [cmd, args],
    { timeout },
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

/**
 * `count` byte-identical pairs of small photos in HOME/library, each pair a picture of its own
 * (a 64 x 48 BMP of 8 x 6 coloured blocks): `count` groups, and a plan of `count` removals.
 */
export function makeManyPairsLibrary(folders, count) {
  const library = path.join(folders.HOME, "library");
  mkdirSync(library);
  for (let n = 0; n < count; n += 1) {
    const bmp = blocksBmp(7919 * (n + 1));
    const name = `photo-${String(n).padStart(4, "0")}`;
    writeFileSync(path.join(library, `${name}.bmp`), bmp);
    writeFileSync(path.join(library, `${name} copy.bmp`), bmp);
  }
  return library;
}

/** A BMP of 8 x 6 coloured blocks chosen by `seed`, 64 x 48 unless said (a multiple of 8 x 6). */
export function blocksBmp(seed, width = 64, height = 48) {
  const row = width * 3;
  const [across, down] = [width / 8, height / 6];
  const blocks = [];
  for (let i = 0; i < 8 * 6; i += 1) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    blocks.push([seed & 0xff, (seed >>> 8) & 0xff, (seed >>> 16) & 0xff]);
  }
  const pixels = Buffer.alloc(row * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const colour = blocks[Math.floor(y / down) * 8 + Math.floor(x / across)];
      // Bottom-up rows, blue-green-red.
      const at = (height - 1 - y) * row + x * 3;
      pixels[at] = colour[2];
      pixels[at + 1] = colour[1];
      pixels[at + 2] = colour[0];
    }
  }
  return bmp24(width, height, pixels);
}

/**
 * Two photos in HOME/library/photos, "sea.bmp" and "dune.bmp" (64 x 48), each with a byte-identical
 * copy in backup/ and a copy at half its size (32 x 24) in small/: they look the same, so the check
 * byte for byte finds each group not all identical.
 */
export function makeCopiesLibrary(folders) {
  const library = path.join(folders.HOME, "library");
  for (const folder of ["photos", "backup", "small"]) mkdirSync(path.join(library, folder), { recursive: true });
  for (const [name, seed] of [
    ["sea", 77],
    ["dune", 4242],
  ]) {
    writeFileSync(path.join(library, "photos", `${name}.bmp`), blocksBmp(seed));
    writeFileSync(path.join(library, "backup", `${name}.bmp`), blocksBmp(seed));
    writeFileSync(path.join(library, "small", `${name}.bmp`), blocksBmp(seed, 32, 24));
  }
  return library;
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
