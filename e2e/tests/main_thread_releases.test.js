// Every GTK, GDK, WebKit and JavaScriptCore object the program holds for an answer is let go on its
// main thread, whichever side lets go last: each worker that posts a page's answer is held until
// the main loop has run the posted work and let it go (the order in which the worker is the last
// to let go), while the release check watches every release. Through the real bridge and page: an
// asynchronous command (the verification of the identical groups, and the run itself), a
// call_outcome answered when its call ends (a page loaded again during a run held at its gate),
// the page's own update check and one asked again.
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

// The log's lines of one kind: the holds ("held <command>"), the holds the main loop never ended,
// and the releases off the main thread, each with its backtrace.
function readLog(log) {
  const text = existsSync(log) ? readFileSync(log, "utf8") : "";
  const lines = text.split("\n");
  return {
    text,
    held: lines.filter((l) => l.startsWith("held ")).map((l) => l.slice("held ".length)),
    timedOut: lines.filter((l) => l.startsWith("hold timed out ")),
    releases: text.split(/^(?=released off the main thread)/m).filter((r) => r.startsWith("released off the main thread")),
  };
}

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
      what: "the holds of every kind of answer",
      until: (s) => ["promote_all", "execute_plan", "call_outcome", "shell:update_check"].every((c) => s.held.includes(c)),
    });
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
