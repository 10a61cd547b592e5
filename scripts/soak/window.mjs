// The soak of the real window: the program as a person runs it, driven only by X events on a
// private display, cycle after cycle (folder chooser held open, scan, review, reading, back to the
// picker), restarted after each death, until the time is up. Usage: scripts/soak-window.sh.
import { appendFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { makeLibraries } from "./libraries.mjs";
import { ProgramRun } from "./program.mjs";
import { readPng } from "./png.mjs";
import { chooseFolderButton, compareButton, inspectorOrderRow, reviewShown } from "./screens.mjs";
import { startDisplay } from "./x_display.mjs";

const root = path.resolve(import.meta.dirname, "../..");
const TITLE = "Quendry Photo Cleaner";
const CHOOSER_TITLE = "Choose a library folder";
const SCREEN = { width: 1366, height: 720 };
const TOP_FRAMES = 16; // enough to reach from the fault down to the main loop's dispatch

const { values: options } = parseArgs({
  options: {
    minutes: { type: "string", default: "60" },
    seed: { type: "string" },
    out: { type: "string" },
    bin: { type: "string", default: path.join(root, "build/bin/quendry") },
    "no-gdb": { type: "boolean", default: false },
  },
});
const minutes = Number(options.minutes);
if (!(minutes > 0)) throw new Error(`--minutes wants a positive number, not ${options.minutes}`);
const seed = options.seed !== undefined ? Number(options.seed) : Math.floor(Math.random() * 1e6);
if (!Number.isInteger(seed) || seed < 0) throw new Error(`--seed wants a whole number, not ${options.seed}`);
const binary = path.resolve(options.bin);
const screenshotTool = path.join(path.dirname(binary), "x11_screenshot");
const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 15);
const runFolder = path.resolve(options.out ?? path.join(root, "build/soak", `${stamp}-seed${seed}`));
const shots = path.join(runFolder, "shots");
mkdirSync(shots, { recursive: true });

// mulberry32: every duration, library and review action comes from the seed.
let state = seed >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = Math.imul(state ^ (state >>> 15), 1 | state);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const between = (low, high) => low + random() * (high - low);
const whole = (low, high) => Math.floor(between(low, high + 1));
const pick = (list) => list[Math.floor(random() * list.length)];

const started = Date.now();
let deadline = started + minutes * 60_000;
const clock = (ms = Date.now() - started) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}m${String(s % 60).padStart(2, "0")}s`;
};
const logFile = path.join(runFolder, "soak.log");
/** A line in soak.log, and on the terminal unless `quiet`. */
function log(text, { quiet = false } = {}) {
  const line = `[${clock()}] ${text}`;
  appendFileSync(logFile, `${line}\n`);
  if (!quiet) console.log(line);
}
const note = (text) => log(text, { quiet: true });

// How a step can end other than as planned.
class Died extends Error {}
class TimeUp extends Error {}
class Stuck extends Error {}

let display = null;
let program = null;
let main = null; // the program's main window
let runs = 0;
const deaths = [];
const otherEnds = [];
let cycles = 0;
let stuck = 0;
let stuckRestarts = 0;

function check() {
  if (program && !program.alive()) throw new Died("the program ended");
  if (Date.now() >= deadline) throw new TimeUp("the time is up");
}

/** Waits `ms`, looking every quarter second whether the program still runs and time is left. */
async function pause(ms) {
  const until = Date.now() + ms;
  for (;;) {
    check();
    const left = until - Date.now();
    if (left <= 0) return;
    await new Promise((r) => setTimeout(r, Math.min(250, left)));
  }
}

/**
 * Calls `look` until it answers something other than null, false or undefined, for up to
 * `seconds`; answers that. A look that throws counts as not yet. Ends in Stuck, naming `what`.
 */
async function waitFor(what, look, seconds, interval = 500) {
  const until = Date.now() + seconds * 1000;
  let last = "nothing yet";
  for (;;) {
    check();
    try {
      const seen = look();
      if (seen !== null && seen !== false && seen !== undefined) return seen;
      last = String(seen);
    } catch (error) {
      last = `an error: ${error.message}`;
    }
    if (Date.now() >= until) throw new Stuck(`waited ${seconds} s for ${what}; last saw ${last}`);
    await pause(interval);
  }
}

let shotCount = 0;
/** The screen as a PNG; with `name`, kept under shots/ as that name, else a scratch file. */
function screenshot(name = null) {
  const file = name ? path.join(shots, `${name}.png`) : path.join(runFolder, "look.png");
  display.screenshot(screenshotTool, file);
  if (name) shotCount += 1;
  return file;
}
const look = () => readPng(screenshot());

/** The other windows titled with the product's name: the program's message boxes. */
const messageBoxes = () => display.windowsTitled(TITLE).filter((w) => w !== main);

// ---- the program -----------------------------------------------------------------------------

const home = path.join(runFolder, "home");
const folders = {
  HOME: home,
  XDG_DATA_HOME: path.join(home, ".local/share"),
  XDG_CACHE_HOME: path.join(home, ".cache"),
  XDG_STATE_HOME: path.join(home, ".local/state"),
  XDG_CONFIG_HOME: path.join(home, ".config"),
};

/** Starts the program and waits for its window, placed to fill the screen, and the picker. */
async function startProgram() {
  runs += 1;
  program = new ProgramRun({ n: runs, binary, folder: runFolder, display: display.name, folders, useGdb: !options["no-gdb"] });
  log(`start ${runs}: ${options["no-gdb"] ? "" : "under gdb, "}output in ${path.relative(runFolder, program.logFile)}`);
  main = null;
  main = await waitFor(
    `the program's window "${TITLE}"`,
    () => display.windowsTitled(TITLE).find((w) => (display.geometry(w)?.width ?? 0) >= 800) ?? null,
    180,
  );
  display.place(main, 0, 0, SCREEN.width, SCREEN.height);
  await waitFor("the picker's Choose folder… button", () => chooseFolderButton(look()), 120);
  note(`window ${main} shows the picker (program pid ${program.programPid()})`);
}

/** What tells deaths apart: the signal and the top frames of the main and the faulting thread. */
const signature = (d) => [d.signal, ...d.mainFrames.slice(0, TOP_FRAMES), "|", ...d.crashFrames.slice(0, 8)].join("\n");

/** After the program ended on its own: what it died of, kept and told; then it is cleaned up. */
async function recordEnd() {
  const run = program;
  program = null;
  try {
    // Under gdb the stopped window still shows its last frame.
    screenshot(`run-${String(run.n).padStart(2, "0")}-end`);
  } catch (error) {
    note(`no screenshot of the end of run ${run.n}: ${error.message.split("\n")[0]}`);
  }
  const waited = await Promise.race([run.ended.then(() => true), new Promise((r) => setTimeout(() => r(false), 300_000))]);
  if (!waited) log(`run ${run.n}: gdb did not end within 300 s of the stop; killed`);
  if (!waited) await run.stop("gdb hung");
  run.reap();
  const outcome = run.outcome();
  // Under gdb the death is when gdb stopped the program, not when it had written the backtraces.
  const at = run.stoppedAt ?? run.endedAt ?? Date.now();
  if (outcome.signal) {
    const death = { n: deaths.length + 1, run: run.n, signal: outcome.signal, at: at - started, up: at - run.startedAt, ...outcome };
    deaths.push(death);
    const file = path.join(runFolder, `death-${String(death.n).padStart(2, "0")}.txt`);
    writeFileSync(file, `${death.signal} at ${clock(death.at)} into the soak, program run ${death.run} up ${clock(death.up)}\n\n${outcome.backtrace}\n`);
    const same = deaths.find((d) => signature(d) === signature(death));
    log(`DEATH ${death.n}: ${death.signal}, program run ${run.n} up ${clock(death.up)}; backtraces in ${path.basename(file)}`);
    if (same !== death) log(`    the same top frames as death ${same.n}`);
    else for (const frame of death.mainFrames.slice(0, TOP_FRAMES)) log(`    main thread ${frame}`);
  } else {
    otherEnds.push({ run: run.n, at: at - started, code: outcome.code });
    log(`run ${run.n} ended by itself with exit code ${outcome.code}`);
  }
}

// ---- one cycle ---------------------------------------------------------------------------------

let libraries = [];

/** Waits for the review screen after a chosen folder, answering the program's questions OK. */
async function awaitReview(cycle) {
  let answered = 0;
  return waitFor(
    "the review screen (its plan bar) after the scan",
    () => {
      const boxes = messageBoxes();
      if (boxes.length > 0) {
        if (answered === 0) screenshot(`cycle-${cycle}-question`);
        answered += 1;
        note(`a message box of the program (${boxes[0]}): answered with Return (OK)`);
        display.key(boxes[0], "Return");
        return null;
      }
      return reviewShown(look()) || null;
    },
    240,
    700,
  );
}

/** Opens the chooser from the picker, holds it open, and chooses `library` in it. */
async function chooseLibrary(cycle, library) {
  const button = await waitFor("the picker's Choose folder… button", () => chooseFolderButton(look()), 60);
  display.click(button.x, button.y);
  const chooser = await waitFor(`the chooser window "${CHOOSER_TITLE}"`, () => display.windowsTitled(CHOOSER_TITLE)[0] ?? null, 60);
  // Left as GTK makes it, it is taller than the screen and its buttons are off it.
  display.place(chooser, 233, 60, 900, 600);
  const hold = between(12, 25);
  log(`cycle ${cycle}: chooser ${chooser} open; held ${hold.toFixed(1)} s, then ${path.basename(library)}`);
  await pause(1500);
  screenshot(`cycle-${cycle}-a-chooser`);
  await pause(hold * 1000 - 1500);
  display.key(chooser, "ctrl+l");
  display.type(chooser, library);
  // The location bar completes a folder's name inline (a "/", or the one folder inside): the
  // completion is selected text, which Delete takes away before the path is chosen.
  await pause(1200);
  display.key(chooser, "Delete");
  if (random() < 0.7) {
    note("Open by Enter");
    display.key(chooser, "Return");
  } else {
    const g = display.geometry(chooser);
    note(`Open by its button at (${g.x + g.width - 50}, ${g.y + g.height - 24})`);
    display.click(g.x + g.width - 50, g.y + g.height - 24);
  }
  await waitFor("the chooser to close after Open", () => display.windowsTitled(CHOOSER_TITLE).length === 0, 20);
}

function rememberedFirst() {
  try {
    const file = path.join(folders.XDG_DATA_HOME, "dev.brevalith.app", "remembered-libraries.json");
    return JSON.parse(readFileSync(file, "utf8"))[0]?.root ?? null;
  } catch {
    return null;
  }
}

async function cycle(n) {
  const library = libraries[(n - 1) % libraries.length];
  await chooseLibrary(n, library);
  await awaitReview(n);
  cycles += 1;
  const remembered = rememberedFirst();
  log(`cycle ${n}: review shows (cycles so far: ${cycles})${remembered === library ? "" : `; the last remembered library is ${remembered}, not ${library}`}`);
  screenshot(`cycle-${n}-b-review`);
  await review(n, between(50, 100));
  const reading = between(15, 25);
  note(`reading ${reading.toFixed(1)} s without input`);
  display.pointerAway();
  await pause(reading * 1000);
  display.click(290, 24); // the library chip in the header: "Change"
  await waitFor("the picker after Change", () => chooseFolderButton(look()), 60);
  note(`cycle ${n}: back at the picker`);
}

// ---- the review --------------------------------------------------------------------------------

const LIST = { x: 380, y: 450 };
const INSPECTOR = { x: 1050, y: 450 };
const key = (...keys) => display.key(main, ...keys);
/** A click somewhere that takes no input (the review's heading), which leaves any field. */
const clickNowhere = () => display.click(470, 72);

const ACTIONS = [
  [14, "next groups (j)", async () => {
    for (let i = whole(1, 4); i > 0; i -= 1) {
      key("j");
      await pause(between(300, 1200));
    }
  }],
  [6, "previous groups (k)", async () => {
    for (let i = whole(1, 3); i > 0; i -= 1) {
      key("k");
      await pause(between(300, 1200));
    }
  }],
  [2, "next unresolved (Enter)", async () => key("Return")],
  [8, "scroll the list", async () => display.wheel(LIST.x, LIST.y, whole(2, 10), random() < 0.7)],
  [8, "scroll the inspector", async () => display.wheel(INSPECTOR.x, INSPECTOR.y, whole(2, 8), random() < 0.6)],
  [6, "mark then undo", async () => {
    key("j");
    await pause(800);
    key(String(whole(1, 2)));
    await pause(between(1000, 3000));
    key("z");
    if (random() < 0.4) {
      await pause(between(500, 1500));
      key("shift+z");
      await pause(between(500, 1500));
      key("z");
    }
  }],
  [3, "dismiss then undismiss", async () => {
    // Undo takes back marks only: D brings the group back, or the library's groups would
    // all be dismissed after an hour.
    key("d");
    await pause(between(1000, 3000));
    key("shift+d");
  }],
  [5, "compare view", async (cycle) => {
    display.wheel(INSPECTOR.x, INSPECTOR.y, 10, false);
    await pause(600);
    let row = inspectorOrderRow(look());
    if (row === null) {
      key("j");
      await pause(1500);
      row = inspectorOrderRow(look());
    }
    if (row === null) return "no group open";
    const { x, y } = compareButton(row);
    display.click(x, y);
    display.pointerAway();
    await pause(1500);
    const opened = inspectorOrderRow(look()) !== row;
    if (cycle <= 3) screenshot(`cycle-${cycle}-compare`);
    await pause(between(2000, 6000));
    key("Escape");
    await pause(800);
    return opened ? "opened and closed" : "did not open";
  }],
  [4, "help", async (cycle) => {
    key("question");
    await pause(1500);
    if (cycle <= 3) screenshot(`cycle-${cycle}-help`);
    await pause(between(1000, 5000));
    key("Escape");
  }],
  [3, "focus mode", async () => {
    key("f");
    await pause(between(2000, 6000));
    key("Escape");
  }],
  [5, "a view (Ctrl+1–4)", async () => {
    const mode = whole(1, 4);
    key(`ctrl+${mode}`);
    await pause(between(2000, 6000));
    if (mode === 4 || random() < 0.3) key(`ctrl+${pick([1, 2, 3])}`);
  }],
  [4, "a filter chip", async (cycle) => {
    // From the search field, Tab walks the filters in their order, whatever their wrapping:
    // size (1), folder (2), then the Tier chips All, Verified, Similar (3–5) and the Marks chips
    // All, Marked, Unmarked, Promoted, Unpromoted, Dismissed (6–11).
    const tabs = pick([4, 5, 7, 8, 9, 10, 11]);
    display.click(110, 173);
    key(...Array(tabs).fill("Tab"), "space");
    await pause(1500);
    if (cycle <= 3) screenshot(`cycle-${cycle}-filter`);
    await pause(between(500, 4500));
    display.click(110, 173);
    key(...Array(tabs <= 5 ? 3 : 6).fill("Tab"), "space"); // the group's "All" again
    await pause(500);
    clickNowhere();
  }],
  [3, "search paths", async (cycle) => {
    display.click(110, 173);
    display.type(main, pick(["backup", "IMG_10", "small", "beach", "DCIM", "trip", "2023"]));
    await pause(1500);
    if (cycle <= 3) screenshot(`cycle-${cycle}-search`);
    await pause(between(500, 3500));
    key("ctrl+a", "BackSpace");
    await pause(800);
    clickNowhere();
  }],
  [3, "the Removals tab and back", async () => {
    display.click(134, 72);
    await pause(between(2000, 5000));
    display.click(50, 72);
  }],
  [1, "Verify all identical", async () => display.click(1100, 72)],
  [6, "a pause", async () => pause(between(2000, 6000))],
];
const totalWeight = ACTIONS.reduce((sum, [weight]) => sum + weight, 0);

/** `seconds` of review: actions chosen by weight, with a person's pauses between them. */
async function review(cycle, seconds) {
  const until = Date.now() + seconds * 1000;
  note(`cycle ${cycle}: ${seconds.toFixed(1)} s of review`);
  const lateShot = Date.now() + between(0.3, 0.9) * seconds * 1000;
  let shotTaken = false;
  let count = 0;
  while (Date.now() < until) {
    let roll = random() * totalWeight;
    const [, name, act] = ACTIONS.find(([weight]) => (roll -= weight) < 0);
    const result = await act(cycle);
    count += 1;
    note(`  ${name}${typeof result === "string" ? `: ${result}` : ""}`);
    if (!shotTaken && Date.now() >= lateShot) {
      screenshot(`cycle-${cycle}-c-review-later`);
      shotTaken = true;
    }
    if (random() < 0.5) display.pointerAway();
    await pause(between(400, 3000));
  }
  key("Escape"); // whatever overlay an action left open
  note(`cycle ${cycle}: ${count} review actions`);
}

// ---- after a step that did not come -------------------------------------------------------------

/** Back to the picker from wherever the window is: the chooser cancelled, overlays closed. */
async function recover() {
  for (const chooser of display.windowsTitled(CHOOSER_TITLE)) display.key(chooser, "Escape");
  for (const box of messageBoxes()) display.key(box, "Escape");
  await pause(1000);
  key("Escape");
  await pause(500);
  key("Escape");
  await pause(1000);
  if (chooseFolderButton(look())) return true;
  display.click(290, 24);
  await pause(3000);
  return Boolean(chooseFolderButton(look()));
}

// ---- the soak ----------------------------------------------------------------------------------

function summary() {
  const when = deaths.map((d) => clock(d.at)).join(", ");
  const signals = [...new Set(deaths.map((d) => d.signal))].join("/");
  const elapsed = (Date.now() - started) / 60_000;
  const lines = [
    `soak: ${elapsed.toFixed(0)} min, ${cycles} cycles, ${deaths.length} death${deaths.length === 1 ? "" : "s"}${
      deaths.length ? ` (${signals} at ${when})` : ""
    }, seed ${seed}`,
    `  program started ${runs} time(s); ${stuck} step(s) not seen in time, ${stuckRestarts} restart(s) for that; ` +
      `${otherEnds.length} exit(s) without a signal; ${shotCount} screenshots kept`,
  ];
  // Deaths with the same signal and the same top frames are told once, with their times.
  const kinds = new Map();
  for (const d of deaths) {
    if (!kinds.has(signature(d))) kinds.set(signature(d), []);
    kinds.get(signature(d)).push(d);
  }
  for (const same of kinds.values()) {
    const [d] = same;
    const which = same.map((e) => `${e.n} at ${clock(e.at)} (run ${e.run}, up ${clock(e.up)})`).join(", ");
    lines.push(`  death${same.length > 1 ? "s" : ""} ${which}: ${d.signal}, main thread:`);
    for (const frame of d.mainFrames.slice(0, TOP_FRAMES)) lines.push(`      ${frame}`);
    if (d.crashFrames.length) {
      lines.push("    the thread that took the signal:");
      for (const frame of d.crashFrames.slice(0, 8)) lines.push(`      ${frame}`);
    }
  }
  lines.push(`  artifacts: ${runFolder}`);
  return lines.join("\n");
}

async function soak() {
  log(`soak of ${binary} for ${minutes} min, seed ${seed}, in ${runFolder}`);
  display = await startDisplay(SCREEN.width, SCREEN.height, log);
  libraries = makeLibraries(home, random, path.join(path.dirname(binary), "quendry-dev"), log);
  for (const dir of Object.values(folders)) mkdirSync(dir, { recursive: true });
  log(`libraries: ${libraries.map((l) => path.relative(home, l)).join(", ")}`);
  let n = 0;
  let stuckInRow = 0;
  while (Date.now() < deadline) {
    try {
      if (!program) await startProgram();
      n += 1;
      await cycle(n);
      stuckInRow = 0;
    } catch (error) {
      if (error instanceof TimeUp) break;
      if (program && !program.alive()) {
        await recordEnd();
        continue;
      }
      stuck += 1;
      stuckInRow += 1;
      log(`cycle ${n}: ${error instanceof Stuck ? "" : "failed: "}${error.message}`);
      try {
        screenshot(`stuck-${stuck}`);
        if (stuckInRow < 3 && (await recover())) continue;
      } catch (inner) {
        if (inner instanceof TimeUp) break;
        if (program && !program.alive()) {
          await recordEnd();
          continue;
        }
      }
      if (program) {
        log(`restarting the program after ${stuckInRow} step(s) in a row not seen`);
        stuckRestarts += 1;
        await program.stop("stuck");
        program = null;
        stuckInRow = 0;
      }
    }
  }
}

async function end() {
  if (program) {
    if (!program.alive()) await recordEnd();
    else await program.stop("time up");
  }
  if (display) await display.stop();
  rmSync(path.join(home, "Pictures"), { recursive: true, force: true });
  rmSync(path.join(runFolder, "look.png"), { force: true });
  const text = summary();
  appendFileSync(logFile, `${text}\n`);
  console.log(text);
}

// Ctrl+C ends the soak as its time would: the program and the display go, the summary comes.
process.on("SIGINT", () => {
  deadline = Date.now();
});
process.on("SIGTERM", () => {
  deadline = Date.now();
});

if (!existsSync(binary)) throw new Error(`no program at ${binary}: build it first (make build)`);
try {
  await soak();
} catch (error) {
  log(`the soak itself failed: ${error.stack}`);
  process.exitCode = 1;
} finally {
  await end();
}
