// A page loaded again while this program's own run is under way, and the recovery notice of a run
// killed before it: on a library of a few hundred pairs, whose last opening left a killed run with
// two photos in the trash, the notice shows, and stays through a reload; the run is then held
// (QUENDRY_AUTOMATION_RUN_GATE) while the page's process is killed. The page comes back showing
// the run under way, with the notice and no refusal of a recovery check, then the run's report;
// the notice still opens its report (and the plan screen built again after it offers no spent
// plan), and once dismissed it stays gone on a reload. One program start for all of it.
import assert from "node:assert/strict";
import { existsSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  freshFolders,
  linesOf,
  makeManyPairsLibrary,
  pageProcess,
  pollUntil,
  reconnect,
  screenshot,
  screenshotsAt,
  startRunningApp,
  windowSize,
} from "../harness.js";
import { fileRecord, removalPlan, runKilledAt } from "../killed_runs.js";
import {
  bodyText,
  buildPlanPreview,
  click,
  clickWhenShown,
  confirmPlan,
  hasButton,
  openPastedPath,
  waitForElement,
  waitForText,
  waitForTextGone,
} from "../page_actions.js";

const PAIRS = 200;
const NOTICE = "2 photo(s) of the interrupted run are in the Trash — restore any you want to keep from the Trash.";

// The banners that show now, by their text.
const banners = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll(".banner")].map((b) => ({
      text: b.innerText,
      alarm: b.classList.contains("banner-alarm"),
      stopped: b.classList.contains("page-stopped"),
    })),
  );

// Error banners other than the notice that the page had stopped, which a kill rightly shows.
const errorBanners = async (browser) => (await banners(browser)).filter((b) => b.alarm && !b.stopped).map((b) => b.text);

// Presses a button inside the banner whose text holds `title`, once it shows enabled ("View
// recovery report" is disabled while a run is under way).
async function clickInBanner(browser, title, label) {
  await pollUntil(
    () =>
      browser.execute(
        (title, label) => {
          const banner = [...document.querySelectorAll(".banner")].find((b) => b.innerText.includes(title));
          const button = banner && [...banner.querySelectorAll("button")].find((b) => b.textContent === label && !b.disabled);
          button?.click();
          return Boolean(button);
        },
        title,
        label,
      ),
    { what: `an enabled "${label}" in the banner "${title}"` },
  );
}

// Both sizes the screens are looked at: a laptop's (the test's window), and the window's own.
const screenshots = (browser, name) =>
  screenshotsAt(browser, name, [
    [1366, 720],
    [1280, 840],
  ]);

// Waits until the page loaded again has rebuilt its screen.
const restored = (browser) => waitForElement(browser, ".app-main:not([hidden])", { timeout: 60_000 });

describe("a page loaded again during its own run", () => {
  let app;
  let library;
  let gate;
  let removals;
  before(async () => {
    const folders = freshFolders("page-during-run");
    library = makeManyPairsLibrary(folders, PAIRS);
    // A run of the library's last opening, killed after both its photos reached the trash and
    // before its end was recorded: the next report names the run and the two photos.
    const pairs = [0, 1].map((n) => {
      const name = `photo-${String(n).padStart(4, "0")}`;
      return [fileRecord(library, `${name}.bmp`), fileRecord(library, `${name} copy.bmp`)];
    });
    runKilledAt(folders, library, removalPlan("run-killed", pairs), "before_run_end_recorded");
    gate = path.join(folders.HOME, "run-gate");
    app = await startRunningApp({
      label: "page-during-run",
      folders,
      // Every stop of the page is answered by a reload, however soon after another.
      env: { QUENDRY_AUTOMATION_RUN_GATE: gate, QUENDRY_AUTOMATION_PAGE_RESTART_MS: "0" },
    });
    await windowSize(app.browser, 1366, 720);
    await openPastedPath(app.browser, library);
    await waitForText(app.browser, NOTICE, 60_000);
    // A few pictures may look alike enough to share a group: most pairs are groups of their own.
    await pollUntil(() => bodyText(app.browser), {
      what: "the review of the pairs",
      until: (text) => Number(/([\d,]+) duplicate groups/.exec(text)?.[1]?.replace(/,/g, "") ?? 0) > (PAIRS - 2) * 0.9,
      timeout: 180_000,
    });
  });
  after(async () => {
    rmSync(gate, { force: true });
    if (app) assert.equal(await app.end(), 0);
  });

  it("a reload keeps the recovery notice, and it opens the report", async () => {
    await app.browser.refresh();
    await restored(app.browser);
    await waitForText(app.browser, "duplicate groups", 60_000);
    await waitForText(app.browser, NOTICE);
    await screenshots(app.browser, "recovery-notice-after-reload");
    await clickInBanner(app.browser, "Previous run recovered", "View recovery report");
    await waitForText(app.browser, "Recovery report");
    await waitForText(app.browser, "photo-0000 copy.bmp");
    await clickWhenShown(app.browser, "Back");
    await waitForText(app.browser, "duplicate groups");
  });

  it("killed during the run, the page shows the run under way and then its report, with no error", async () => {
    const { browser } = app;
    await buildPlanPreview(browser);
    const planned = await pollUntil(() => bodyText(browser), {
      what: "the plan's total",
      until: (text) => /([\d,]+) file\(s\), /.test(text),
      timeout: 120_000,
    });
    removals = /([\d,]+) file\(s\), /.exec(planned)[1];
    assert.ok(Number(removals.replace(/,/g, "")) > (PAIRS - 2) * 0.9, `${removals} removals planned`);
    await confirmPlan(browser);
    await pollUntil(() => hasButton(browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    writeFileSync(gate, "");
    await click(browser, "Execute confirmed plan");
    // The run holds the library's lease and waits at the gate.
    await pollUntil(() => existsSync(`${gate}.held`), { what: "the run held at its gate", timeout: 60_000 });

    process.kill(await pageProcess(app), "SIGKILL");
    await pollUntil(() => linesOf(app, "[shell] the page stopped (crashed); loading it again"), {
      what: "the program's word that it loads the page again",
      until: (lines) => lines.length === 1,
    });
    const again = await reconnect(app);
    await restored(again);
    await waitForText(again, "Executing…", 60_000);
    assert.deepEqual(await errorBanners(again), []);
    await screenshots(again, "page-after-kill-during-run");

    rmSync(gate);
    await waitForText(again, `${removals} trashed · 0 skipped · 0 failed`, 180_000);
    // The page's recovery check, had it been made during the run, was answered long before.
    assert.deepEqual(await errorBanners(again), []);
    // The notice shown before the kill is shown after it.
    await waitForText(again, NOTICE);
    await screenshot(again, "run-report-after-kill");
  });

  it("after the run the notice still opens its report; dismissed, it stays gone on a reload", async () => {
    const browser = app.browser;
    await clickInBanner(browser, "Previous run recovered", "View recovery report");
    await waitForText(browser, "photo-0001 copy.bmp");
    await clickWhenShown(browser, "Back");
    // The plan screen is built again, its run over: its spent plan is not offered.
    await waitForText(browser, "Build plan preview");
    assert.equal(await hasButton(browser, "Execute confirmed plan"), false);
    await clickInBanner(browser, "Previous run recovered", "Dismiss");
    await waitForTextGone(browser, "Previous run recovered");
    await browser.refresh();
    await restored(browser);
    // The plan screen it was left on, rebuilt; the notice would have come back with it.
    await waitForText(browser, "Plan preview", 60_000);
    assert.ok(!(await bodyText(browser)).includes("Previous run recovered"), "the dismissed notice came back");
  });
});
