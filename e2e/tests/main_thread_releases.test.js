// Every GTK, GDK, WebKit and JavaScriptCore object the program holds for the page is let go on its
// main thread, whichever side lets go last: each worker that posts to the main loop is held until
// the main loop has run the posted work and let it go (the order in which the worker is the last
// to let go), while the release check watches every release. Through the real bridge and page: an
// asynchronous command (the verification of the identical groups, and the run itself), a
// call_outcome answered when its call ends (a page loaded again during a run held at its gate),
// the page's own update check and one asked again; the scan's events and the thumbnails rendered
// on the render pool; and what the workers let go last, deleted on the main loop.
import assert from "node:assert/strict";
import { appendFileSync, existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { freshFolders, invoke, makeManyPairsLibrary, pollUntil, releaseWatch, screenshot, startApp, windowSize } from "../harness.js";
import {
  bodyText,
  buildPlanPreview,
  click,
  confirmPlan,
  hasButton,
  openPastedPath,
  waitForElement,
  waitForText,
} from "../page_actions.js";

const PAIRS = 3;

// The log's lines of one kind: the processes the release check watched ("watching <pid>"), the
// holds ("held <pid> <kind> [<name>]", kept as "<kind> [<name>]" by process), the holds the main
// loop never ended, and the releases off the main thread, each with its backtrace.
function readLog(log) {
  const text = existsSync(log) ? readFileSync(log, "utf8") : "";
  const lines = text.split("\n");
  const watching = lines.filter((l) => l.startsWith("watching ")).map((l) => l.split(" ")[1]);
  const held = new Map();
  for (const line of lines.filter((l) => l.startsWith("held "))) {
    const [, pid, ...what] = line.split(" ");
    held.set(pid, [...(held.get(pid) ?? []), what.join(" ")]);
  }
  return {
    text,
    watching,
    // The holds of the one program the log watched, none while it watched none or several.
    held: watching.length === 1 ? (held.get(watching[0]) ?? []) : [],
    timedOut: lines.filter((l) => l.startsWith("hold timed out ")),
    releases: text.split(/^(?=released off the main thread)/m).filter((r) => r.startsWith("released off the main thread")),
  };
}

// The holds the test needs of its program: each kind of answer the page is given from a worker,
// the scan's final event, a thumbnail rendered on the render pool, and a pending answer that a
// worker let go last, deleted on the main loop.
const NEEDED_HOLDS = [
  "answer promote_all",
  "answer execute_plan",
  "answer call_outcome",
  "answer shell:update_check",
  "event scan-complete",
  "image thumb",
  "delete",
];

describe("objects let go on the main thread", () => {
  let app;
  let folders;
  let log;
  let gate;
  before(async () => {
    folders = freshFolders("releases");
    log = path.join(folders.HOME, "releases.log");
    gate = path.join(folders.HOME, "run-gate");
    app = await startApp({ label: "releases", folders, env: { ...releaseWatch(log), QUENDRY_AUTOMATION_RUN_GATE: gate } });
    await windowSize(app.browser, 1366, 720);
  });
  after(async () => {
    rmSync(gate, { force: true });
    if (app) assert.equal(await app.end(), 0);
    // The stage's own check (scripts/e2e.sh) reads this program's holds and releases too.
    const stageLog = process.env.QUENDRY_E2E_RELEASE_LOG;
    if (stageLog && existsSync(log)) appendFileSync(stageLog, readFileSync(log));
  });

  it("an asynchronous command, a call_outcome answered when its call ends, and update checks", async () => {
    const { browser } = app;
    const library = makeManyPairsLibrary(folders, PAIRS);
    await openPastedPath(browser, library);
    await waitForText(browser, `${PAIRS} duplicate groups`, 120_000);
    await buildPlanPreview(browser);
    await waitForText(browser, "never permanently deleted", 120_000);
    await confirmPlan(browser);
    await pollUntil(() => hasButton(browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    writeFileSync(gate, "");
    await click(browser, "Execute confirmed plan");
    await pollUntil(() => existsSync(`${gate}.held`), { what: "the run held at its gate", timeout: 60_000 });

    // The page loaded again asks for the run's answer, which comes when the run ends; the first
    // page, whose call it was, is gone by then.
    await browser.refresh();
    await waitForElement(browser, ".app-main:not([hidden])", { timeout: 60_000 });
    await waitForText(browser, "Executing…", 60_000);
    rmSync(gate);
    await waitForText(browser, `${PAIRS * 2 - PAIRS} trashed · 0 skipped · 0 failed`, 120_000);
    await screenshot(browser, "releases-run-report");

    const check = await invoke(browser, "shell:update_check", {});
    assert.notEqual(check.t, undefined, JSON.stringify(check));

    const seen = await pollUntil(() => readLog(log), {
      what: "the holds of every kind of post",
      until: (s) => NEEDED_HOLDS.every((what) => s.held.includes(what)),
    });
    assert.equal(seen.watching.length, 1, `the release check watched one program; the log:\n${seen.text}`);
    assert.deepEqual(seen.timedOut, []);
    assert.equal(seen.releases.length, 0, `released off the main thread; the log:\n${seen.text}`);
    assert.match(await bodyText(browser), /trashed/);
  });

  it("after the program has closed, the log holds no release off the main thread", async () => {
    const code = await app.end();
    app = null;
    assert.equal(code, 0);
    const seen = readLog(log);
    assert.deepEqual(seen.timedOut, []);
    assert.equal(seen.releases.length, 0, `released off the main thread; the log:\n${seen.text}`);
  });
});
