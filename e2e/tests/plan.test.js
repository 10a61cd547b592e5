// The plan screen in the real program: on the demo library, and the whole road on a real library
// (build, confirm, execute into the trash, copy to a folder, export), a keep rule's plan and run
// over byte copies and half-size copies, a run refused because a planned photo moved away (the
// screen after it at a laptop's size), and the recovery report of a
// run killed half-way (its table at a laptop's size, a photo given a new name, the focus back on
// what opened it), with the person's word on unresolved files given by keyboard alone and refused
// beside its button while the library's folder is away.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import {
  freshFolders,
  invoke,
  makeCopiesLibrary,
  makeManyPairsLibrary,
  makePairsLibrary,
  pollUntil,
  screenshot,
  windowSize,
} from "../harness.js";
import { emptyTrash, fileId, fileRecord, removalPlan, runKilledAt } from "../killed_runs.js";
import { openApps } from "../open_apps.js";
import {
  bodyText,
  buildPlanPreview,
  choose,
  click,
  clickWhenShown,
  confirmPlan,
  hasButton,
  openPastedPath,
  waitForElement,
  scanDemoLibrary,
  verifyAllIdentical,
  waitForText,
  waitForTextGone,
} from "../page_actions.js";

const { open, close } = openApps();

function makeLibrary(folders) {
  return makePairsLibrary(folders);
}

async function scanLibrary(browser, library) {
  await openPastedPath(browser, library);
  await waitForText(browser, "2 duplicate groups", 120_000);
}

describe("plan screen", () => {
  it("on the demo library: the screen, its refusal or plan, and back to the kept review", async () => {
    const app = await open("plan-demo");
    await scanDemoLibrary(app.browser);
    await clickWhenShown(app.browser, "Plan preview");
    await waitForText(app.browser, "Trash-only removals.");
    await waitForText(app.browser, "Groups with decisions");
    await click(app.browser, "Build plan preview");
    const shown = await pollUntil(
      () =>
        app.browser.execute(() => ({
          text: document.body.innerText,
          // Not "error": an answer with that member reads as the driver's own error.
          refusal: document.querySelector(".error-block")?.innerText ?? null,
        })),
      {
        what: "a plan or an error",
        until: (seen) => seen.text.includes("never permanently deleted") || seen.refusal !== null,
        show: (seen) => (seen.refusal ?? seen.text ?? String(seen)).slice(-600),
      },
    );
    if (shown.refusal === null) {
      assert.match(shown.text, /plan digest: [0-9a-f]{16}…/);
    } else {
      assert.match(shown.refusal, /^(NothingExecutable|PlanRefused)/);
    }
    await screenshot(app.browser, "plan-demo");
    await click(app.browser, "← Back to review");
    await waitForText(app.browser, "50,000 duplicate groups");
    await close(app);
  });

  it("on a real library: build, confirm, execute into the trash, back to a rebuilt review", async () => {
    const folders = freshFolders("plan-real");
    const library = makeLibrary(folders);
    const app = await open("plan-real", { folders });
    await scanLibrary(app.browser, library);
    await buildPlanPreview(app.browser);
    await waitForText(app.browser, "— to the OS Trash (recoverable), never permanently deleted");
    const text = await bodyText(app.browser);
    assert.match(text, /2 file\(s\), [\d.]+ [KM]?B — to the OS Trash/);
    assert.match(text, /plan digest: [0-9a-f]{16}…/);
    await screenshot(app.browser, "plan-before-execution");

    await confirmPlan(app.browser);
    await pollUntil(() => hasButton(app.browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    assert.equal(await app.browser.execute(() => document.querySelector(".acknowledge input").disabled), true);
    await click(app.browser, "Execute confirmed plan");
    await waitForText(app.browser, "2 trashed · 0 skipped · 0 failed", 120_000);
    await waitForText(app.browser, "2 copies are in the Trash, and every one of them is still there if you want it.");
    await pollUntil(() => bodyText(app.browser), { what: "the space won back", until: (text) => /\d[\d.]* [KM]?B back\./.test(text) });
    await screenshot(app.browser, "plan-after-execution");

    const trash = path.join(folders.XDG_DATA_HOME, "Trash");
    // The start-up trash self-check leaves its own probe files there too.
    const photos = (names) => names.filter((f) => !f.startsWith("brevalith-trash-check-"));
    const trashed = photos(readdirSync(path.join(trash, "files"))).sort();
    assert.equal(trashed.length, 2, trashed.join(", "));
    const named = photos(readdirSync(path.join(trash, "info"))).map((f) => readFileSync(path.join(trash, "info", f), "utf8"));
    assert.equal(named.length, 2);
    for (const info of named) assert.match(info, /^Path=.*library\/(sea|hill)( copy)?\.webp$/m);
    const left = readdirSync(library).sort();
    assert.equal(left.length, 2, left.join(", "));

    await click(app.browser, "← Back to review");
    await waitForText(app.browser, "duplicate groups");
    await close(app);
  });

  it("a keep rule's plan and run move the copies it chose: byte copies and half-size copies alike", async () => {
    const folders = freshFolders("plan-rule");
    const library = makeCopiesLibrary(folders);
    const app = await open("plan-rule", { folders });
    const { browser } = app;
    await windowSize(browser, 1366, 720);
    await scanLibrary(browser, library);
    // Neither group is all identical: nothing is pre-marked, and the rule marks both.
    await verifyAllIdentical(browser);
    // Keep the largest of each group: the rule removes one of the two full-size photos and the
    // half-size copy.
    await clickWhenShown(browser, "Rules");
    await choose(browser, "Add a keep preference", "Largest");
    await click(browser, "Preview");
    await clickWhenShown(browser, "Apply these marks");
    await waitForElement(browser, "[aria-label='Rule preview']", { gone: true });
    await clickWhenShown(browser, "Plan preview");
    await clickWhenShown(browser, "Build plan preview");
    await waitForText(browser, "4 file(s), 22.7 KB — to the OS Trash (recoverable), never permanently deleted", 120_000);
    const text = await bodyText(browser);
    for (const name of ["sea", "dune"]) assert.match(text, new RegExp(`small/${name}\\.bmp \\(2\\.3 KB, human\\)`));
    assert.equal(text.match(/ KB, human\)/g)?.length, 4, text);
    assert.doesNotMatch(text, /, auto\)/);
    assert.match(text, /I reviewed this plan; move the listed files to the Trash\./);
    await screenshot(browser, "plan-rule-1366x720");

    await confirmPlan(browser);
    await clickWhenShown(browser, "Execute confirmed plan");
    await waitForText(browser, "4 trashed · 0 skipped · 0 failed", 120_000);
    await waitForText(browser, "4 copies are in the Trash, and every one of them is still there if you want it.");
    await waitForText(browser, "22.7 KB back.");
    await screenshot(browser, "plan-rule-run-report-1366x720");
    // One full-size photo of each stays; the half-size copies went to the trash with the others.
    assert.deepEqual(readdirSync(path.join(library, "small")), []);
    const kept = [...readdirSync(path.join(library, "photos")), ...readdirSync(path.join(library, "backup"))].sort();
    assert.deepEqual(kept, ["dune.bmp", "sea.bmp"]);
    await close(app);
  });

  it("a photo moved away before Execute: the true refusal, and the screen stays usable at 1366x720", async () => {
    const folders = freshFolders("plan-moved");
    const library = makeLibrary(folders);
    const app = await open("plan-moved", { folders });
    const { browser } = app;
    await windowSize(browser, 1366, 720);
    await scanLibrary(browser, library);
    await buildPlanPreview(browser);
    await waitForText(browser, "2 file(s), ", 120_000);
    await confirmPlan(browser);
    await pollUntil(() => hasButton(browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    // A row reads "{path} ({size}, {decision})": the first planned photo goes to another folder.
    const row = await browser.execute(() => document.querySelector(".plan-removal").title);
    const moved = row.slice(0, row.lastIndexOf(" ("));
    const elsewhere = path.join(folders.HOME, "elsewhere");
    mkdirSync(elsewhere);
    renameSync(moved, path.join(elsewhere, path.basename(moved)));
    await click(browser, "Execute confirmed plan");
    await waitForText(
      browser,
      `PlanRefused: ${moved} is no longer there — it was moved or removed after the plan was built; build the plan again — nothing was touched`,
      120_000,
    );
    // The error and both buttons stand in the window, and nothing lies over them.
    const seen = await browser.execute(() => {
      const shown = (element) => {
        const box = element.getBoundingClientRect();
        const inside = box.top >= 0 && box.left >= 0 && box.bottom <= window.innerHeight && box.right <= window.innerWidth;
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return inside && hit !== null && element.contains(hit);
      };
      const button = (label) => [...document.querySelectorAll("button")].find((b) => b.textContent.includes(label));
      // Not "error": an answer with that member reads as the driver's own error.
      return {
        refusal: shown(document.querySelector(".error-block")),
        build: shown(button("Build plan preview")),
        back: shown(button("← Back to review")),
        plan: document.querySelector(".plan-body") !== null,
      };
    });
    await screenshot(browser, "plan-refused-moved-1366x720");
    assert.deepEqual(seen, { refusal: true, build: true, back: true, plan: false });
    assert.equal(readdirSync(library).length, 3);

    // Built again, the plan leaves out the group of the photo that moved, and runs.
    await click(browser, "Build plan preview");
    await waitForText(browser, "1 file(s), ", 120_000);
    await waitForText(browser, "This plan covers 1 of 2 marked groups. 1 was left out:");
    await confirmPlan(browser);
    await clickWhenShown(browser, "Execute confirmed plan");
    await waitForText(browser, "1 trashed · 0 skipped · 0 failed", 120_000);
    assert.equal(readdirSync(library).length, 2);
    assert.ok(existsSync(path.join(elsewhere, path.basename(moved))));
    await click(browser, "← Back to review");
    await waitForText(browser, "duplicate groups");
    await close(app);
  });

  it("a run of hundreds of removals: its report opens at its top, the plan above it scrolled or not", async () => {
    const folders = freshFolders("plan-large");
    const pairs = 300;
    const library = makeManyPairsLibrary(folders, pairs);
    const app = await open("plan-large", { folders });
    await openPastedPath(app.browser, library);
    // A few pictures may look alike enough to share a group: most pairs are groups of their own.
    await pollUntil(() => bodyText(app.browser), {
      what: "the review of the pairs",
      until: (text) => Number(/([\d,]+) duplicate groups/.exec(text)?.[1]?.replace(/,/g, "") ?? 0) > pairs * 0.9,
      timeout: 180_000,
    });
    await buildPlanPreview(app.browser);
    const planned = await pollUntil(() => bodyText(app.browser), {
      what: "the plan's total",
      until: (text) => /([\d,]+) file\(s\), /.test(text),
      timeout: 120_000,
    });
    const removals = /([\d,]+) file\(s\), /.exec(planned)[1];
    assert.ok(Number(removals.replace(/,/g, "")) > pairs * 0.9, `${removals} removals planned`);
    await confirmPlan(app.browser);
    await pollUntil(() => hasButton(app.browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    // The person scrolled down the plan to its execute button, at its end.
    const scrolled = await app.browser.execute(() => {
      const main = document.querySelector(".app-main");
      main.scrollTop = main.scrollHeight;
      return main.scrollTop;
    });
    assert.ok(scrolled > 0, "the plan is longer than the window");
    await click(app.browser, "Execute confirmed plan");
    await waitForText(app.browser, `${removals} trashed · 0 skipped · 0 failed`, 180_000);
    await pollUntil(() => bodyText(app.browser), { what: "the space won back", until: (text) => /\d[\d.]* [KM]?B back\./.test(text) });
    const seen = await app.browser.execute(() => {
      const main = document.querySelector(".app-main").getBoundingClientRect();
      const report = document.querySelector(".run-report");
      const headline = document.querySelector(".finish-freed").getBoundingClientRect();
      const heading = report.querySelector("h2").getBoundingClientRect();
      return {
        report_top: report.getBoundingClientRect().top - main.top,
        headline_in_view: headline.top >= main.top && headline.bottom <= main.bottom,
        heading_in_view: heading.top >= main.top && heading.bottom <= main.bottom,
        focused: document.activeElement === report,
      };
    });
    // Its top is at the top of the screen's area (or below it, when the page ends before), not
    // above it, and its headline and heading are in view.
    assert.deepEqual(
      { ...seen, report_top: Math.round(seen.report_top) >= 0 },
      { report_top: true, headline_in_view: true, heading_in_view: true, focused: true },
    );
    await screenshot(app.browser, "plan-large-run-report");
    await close(app);
  });

  it("on a real library: copy to a folder (answered, cancelled, failed) and the JSON export", async () => {
    const folders = freshFolders("plan-copy");
    const library = makeLibrary(folders);
    const destination = path.join(folders.HOME, "copies");
    mkdirSync(destination);
    const app = await open("plan-copy", { folders, env: { QUENDRY_AUTOMATION_FOLDER: destination } });
    await scanLibrary(app.browser, library);
    await buildPlanPreview(app.browser);
    await confirmPlan(app.browser);
    await clickWhenShown(app.browser, "Copy to a folder instead…");
    await waitForText(app.browser, "Copied to a folder", 120_000);
    await waitForText(app.browser, "2 copied");
    assert.ok(await hasButton(app.browser, "Execute confirmed plan"));
    const copies = readdirSync(destination, { recursive: true }).filter((f) => f.endsWith(".webp"));
    assert.equal(copies.length, 2, copies.join(", "));
    for (const copy of copies) {
      const original = path.join(library, path.basename(copy));
      assert.ok(existsSync(original), `${original} stays in place`);
      assert.deepEqual(readFileSync(path.join(destination, copy)), readFileSync(original));
    }
    await screenshot(app.browser, "plan-copy-report");

    await click(app.browser, "JSON");
    await waitForText(app.browser, "JSON audit evidence");
    // A real press: the page may write to the clipboard only in answer to one, not to a script's click.
    await (await app.browser.$("button=Copy to clipboard")).click();
    // The button itself says so ("Copied to a folder" is on the screen below already).
    await pollUntil(() => app.browser.execute(() => document.querySelector(".export-viewer button.primary")?.textContent ?? null), {
      what: "the export viewer's button saying Copied",
      until: (text) => text === "Copied",
    });
    await click(app.browser, "Close");
    await close(app);

    for (const [answer, expected] of [
      ["cancel", null],
      ["fail", "ExecutionFailed"],
    ]) {
      const again = await open(`plan-copy-${answer}`, { folders, env: { QUENDRY_AUTOMATION_FOLDER: answer } });
      await scanLibrary(again.browser, library);
      await buildPlanPreview(again.browser);
      await confirmPlan(again.browser);
      await clickWhenShown(again.browser, "Copy to a folder instead…");
      // The button reads "Copying…" until the attempt has ended; then its outcome shows.
      await pollUntil(() => hasButton(again.browser, "Copy to a folder instead…"), { what: `the ${answer}ed copy to end` });
      const error = await again.browser.execute(() => document.querySelector(".error-block")?.innerText ?? null);
      if (expected === null) assert.equal(error, null);
      else assert.match(error ?? "", /ExecutionFailed.*the folder picker is unavailable on this system/s);
      assert.ok(await hasButton(again.browser, "Execute confirmed plan"));
      await close(again);
    }
  });
});

describe("recovery screen", () => {
  it("a removal run killed half-way is reported before the scan, with its table", async () => {
    const folders = freshFolders("recovery");
    const library = makeLibrary(folders);
    const app = await open("recovery", { folders });
    await waitForText(app.browser, "Choose a library");
    assert.equal((await invoke(app.browser, "select_library", { root: library })).t, "ok");
    assert.equal((await invoke(app.browser, "recovery_report", {})).t, "ok");
    await close(app);

    // A plan of the two copies, journalled and then killed before anything moved.
    // Each file under its own identity: the plan check refuses a removal that is its survivor.
    const file = (name) => ({ path: path.join(library, name), file_id: fileId(path.join(library, name)), content_hash: "0".repeat(64), size_bytes: 1, mtime_ns: 1 });
    const plan = removalPlan(
      "run-e2e",
      ["sea", "hill"].map((name) => [file(`${name}.webp`), file(`${name} copy.webp`)]),
    );
    runKilledAt(folders, library, plan, "after_plan_journalled");
    // A second run killed with "hill copy" in the trash and still under its safety link; then the
    // trash is emptied and another file takes its name: the report gives it a name beside that file.
    runKilledAt(folders, library, removalPlan("run-renamed", [[fileRecord(library, "hill.webp"), fileRecord(library, "hill copy.webp")]]), "before_safety_link_removed");
    emptyTrash(folders);
    writeFileSync(path.join(library, "hill copy.webp"), "another file");

    const again = await open("recovery-after", { folders });
    const { browser } = again;
    await browser.setWindowSize(1366, 720);
    await openPastedPath(browser, library);
    await waitForText(browser, "Previous run recovered", 60_000);
    await clickWhenShown(browser, "View recovery report");
    await waitForText(browser, "Previous run state found for this library.");
    const heads = await browser.execute(() => [...document.querySelectorAll(".recovery-card th")].map((th) => th.textContent));
    assert.deepEqual(heads, ["Path", "Was", "Now", "Detail", "Run"]);
    assert.match(await bodyText(browser), /run-e2e/);
    // Every file name in the Path column on one line, whole; the renamed photo says where it is now.
    const cells = await browser.execute(() =>
      [...document.querySelectorAll(".recovery-table tbody tr")].map((row) => {
        const names = [...row.querySelectorAll("td:first-child .path-name")];
        return {
          names: names.map((name) => name.textContent),
          lines: names.map((name) => Math.round(name.getBoundingClientRect().height / parseFloat(getComputedStyle(name).lineHeight))),
          clipped: names.map((name) => name.scrollWidth > name.clientWidth),
          now: row.querySelector(".recovery-now")?.textContent ?? null,
        };
      }),
    );
    // The two copies of the first run, never touched, and the renamed one of the second.
    assert.equal(cells.length, 3, JSON.stringify(cells));
    for (const cell of cells) {
      assert.deepEqual(cell.lines, cell.names.map(() => 1), JSON.stringify(cell));
      assert.deepEqual(cell.clipped, cell.names.map(() => false), JSON.stringify(cell));
    }
    // The table fits the card: no column (the details, the run) is pushed out of sight.
    const table = await browser.execute(() => {
      const frame = document.querySelector(".recovery-table");
      return { scroll: frame.scrollWidth, client: frame.clientWidth };
    });
    assert.ok(table.scroll <= table.client, JSON.stringify(table));
    const renamed = cells.filter((cell) => cell.now !== null);
    assert.deepEqual(renamed.map((cell) => cell.names), [["hill copy.webp", "hill copy (recovered).webp"]]);
    assert.equal(renamed[0].now, `now at ${path.join(library, "hill copy (recovered).webp")}`);
    assert.ok(readFileSync(path.join(library, "hill copy (recovered).webp")).equals(readFileSync(path.join(library, "hill.webp"))));
    await screenshot(browser, "recovery-screen-1366x720");
    await browser.setWindowSize(1400, 1000);
    await screenshot(browser, "recovery-screen");

    // Back: the focus goes to the banner's button that opened the report.
    await click(browser, "Back");
    await waitForTextGone(browser, "Previous run state found");
    await focusIs(browser, (e) => e.text === "View recovery report" && e.banner, "the focus on the banner's View recovery report");
    await close(again);
  });

  it("a run killed after its last item, its trash emptied since, is reported as the disk shows it", async () => {
    const folders = freshFolders("stopped");
    const library = makeLibrary(folders);
    const file = (name) => fileRecord(library, name);
    const plan = removalPlan(
      "run-stopped",
      ["sea", "hill"].map((name) => [file(`${name}.webp`), file(`${name} copy.webp`)]),
    );
    // Both copies moved and recorded; killed before the run's result went back.
    runKilledAt(folders, library, plan, "before_run_end_recorded");
    emptyTrash(folders);

    const app = await open("stopped-after", { folders });
    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "A run stopped before its result was shown.", 60_000);
    const banner = await bodyText(app.browser);
    assert.match(banner, /2 photo\(s\) the interrupted run moved to the Trash are no longer there/);
    assert.doesNotMatch(banner, /are in the Trash/);
    await clickWhenShown(app.browser, "View recovery report");
    await waitForText(app.browser, "Moved to the Trash by the interrupted run, and no longer there");
    const screen = await bodyText(app.browser);
    assert.match(screen, /This run stopped before its result was shown/);
    assert.match(screen, /2 trashed · 0 skipped · 0 failed/);
    assert.match(screen, /sea copy\.webp/);
    await screenshot(app.browser, "recovery-stopped-run");
    await app.browser.setWindowSize(1366, 720);
    await screenshot(app.browser, "recovery-stopped-run-1366x720");
    await click(app.browser, "Back");
    await waitForTextGone(app.browser, "Previous run state found");
    await close(app);
  });

  it("a photo the disk cannot account for is checked by the person, and the library scans again", async () => {
    const folders = freshFolders("unresolved");
    const library = makeLibrary(folders);
    const plan = removalPlan("run-emptied", [[fileRecord(library, "sea.webp"), fileRecord(library, "sea copy.webp")]]);
    // Killed once the copy is in the trash and before that was recorded; then the trash is emptied.
    runKilledAt(folders, library, plan, "after_os_trash_before_record");
    emptyTrash(folders);

    const app = await open("unresolved-after", { folders });
    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "1 item(s) are indeterminate", 60_000);
    await clickWhenShown(app.browser, "View recovery report");
    await waitForText(app.browser, "Files still unresolved");
    assert.match(await bodyText(app.browser), /sea copy\.webp/);
    await screenshot(app.browser, "recovery-unresolved");
    await clickWhenShown(app.browser, "I have checked this file");
    await waitForText(app.browser, "Stop treating this file as unresolved?");
    await screenshot(app.browser, "recovery-confirm-checked");
    assert.match(
      await app.browser.execute(() => document.querySelector("[role=dialog]").innerText),
      /It moves nothing\. If the file has turned up in its folder or the Trash, the report says so; otherwise it is recorded as checked by you\./,
    );

    // The library's folder is away (its disk unplugged, or the folder moved): the word is refused
    // beside the button that asked, not above the warning, and the focus stays on that button.
    const away = `${library}-away`;
    renameSync(library, away);
    await app.browser.execute(() => document.querySelector("[role=dialog] .button.primary").click());
    await waitForElement(app.browser, ".word-refusal");
    for (const [width, height] of [
      [1366, 720],
      [1400, 1000],
    ]) {
      await app.browser.setWindowSize(width, height);
      const placed = await app.browser.execute(() => {
        const button = [...document.querySelectorAll(".recovery-files button")].find((b) => b.textContent === "I have checked this file");
        const refusal = document.querySelector(".word-refusal");
        const warning = document.querySelector(".recovery-warning");
        const box = refusal.getBoundingClientRect();
        return {
          text: refusal.textContent,
          gap: box.top - button.getBoundingClientRect().bottom,
          in_window: box.top >= 0 && box.bottom <= window.innerHeight,
          same_row: button.closest("li") === refusal.closest("li"),
          focused: document.activeElement === button,
          border: parseFloat(getComputedStyle(refusal).borderTopWidth),
          text_colour: getComputedStyle(refusal.querySelector("p")).color,
          warning_colour: getComputedStyle(warning).color,
        };
      });
      assert.equal(placed.text, `the library folder ${library} is not there — connect its disk or put the folder back, then try again`);
      assert.ok(placed.same_row && placed.gap >= 0 && placed.gap <= 24, JSON.stringify(placed));
      assert.ok(placed.in_window && placed.focused, JSON.stringify(placed));
      assert.ok(placed.border > 0 && placed.text_colour !== placed.warning_colour, JSON.stringify(placed));
      await screenshot(app.browser, `recovery-refused-missing-library-${width}x${height}`);
    }
    assert.match(await bodyText(app.browser), /Files still unresolved/);

    // The folder back: the same button, and the word goes through.
    renameSync(away, library);
    await clickWhenShown(app.browser, "I have checked this file");
    await waitForText(app.browser, "Stop treating this file as unresolved?");
    await app.browser.execute(() => document.querySelector("[role=dialog] .button.primary").click());
    await waitForText(app.browser, "Nothing in this library is unresolved any more");
    await waitForElement(app.browser, ".word-refusal", { gone: true });
    await click(app.browser, "Back");
    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "duplicate group", 120_000);
    await close(app);
  });

  it("by keyboard alone: the word file by file, the focus on the next file, then all of them at once", async () => {
    const folders = freshFolders("recovery-keys");
    const library = path.join(folders.HOME, "library");
    mkdirSync(library);
    // Not photos: the run checks identities and bytes, and nothing here is scanned.
    const bytes = Buffer.from("the same bytes in every file\n");
    const names = Array.from({ length: 10 }, (_, i) => `copy ${String(i).padStart(2, "0")}.jpg`);
    for (const name of ["keep.jpg", ...names]) writeFileSync(path.join(library, name), bytes);
    // More files than a screen holds: each in a run of its own, killed once it is in the trash
    // and before that was recorded; then the trash is emptied.
    for (const [i, name] of names.entries()) {
      const plan = removalPlan(`run-${i}`, [[fileRecord(library, "keep.jpg"), fileRecord(library, name)]]);
      runKilledAt(folders, library, plan, "after_os_trash_before_record");
    }
    emptyTrash(folders);

    const app = await open("recovery-keys", { folders });
    const { browser } = app;
    await browser.setWindowSize(1366, 720);
    await openPastedPath(browser, library);
    await waitForText(browser, `${names.length} item(s) are indeterminate`, 60_000);
    await tabTo(browser, (e) => e.text === "View recovery report");
    await browser.keys(["Enter"]);
    await waitForText(browser, "Files still unresolved");
    // The report opens at its top, its title with the focus, however far down the button that
    // opened it was.
    await focusIs(browser, (e) => e.text === "Recovery report", "the focus on the report's title");
    assert.equal(await browser.execute(() => document.querySelector(".app-main").scrollTop), 0);

    // A long list: the button for all of them stands above it too, inside the window.
    const all = await browser.execute(() =>
      [...document.querySelectorAll("button")]
        .filter((b) => b.textContent === "I have checked all of them")
        .map((b) => b.getBoundingClientRect())
        .map((r) => r.top >= 0 && r.bottom <= window.innerHeight),
    );
    assert.deepEqual(all, [true, false]);
    for (const [width, height] of [
      [1280, 840],
      [1400, 1000],
      [1366, 720],
    ]) {
      await browser.setWindowSize(width, height);
      await screenshot(browser, `recovery-keys-${width}x${height}`);
    }

    // One file: Enter opens the question on Cancel, Escape closes it with nothing sent and the
    // focus back on the file's button.
    const first = `I have checked this file: ${names[0]}`;
    await tabTo(browser, (e) => e.label === first);
    await browser.keys(["Enter"]);
    await waitForElement(browser, "[role=dialog]");
    await focusIs(browser, (e) => e.text === "Cancel", "the focus on Cancel");
    await screenshot(browser, "recovery-keys-confirm-one");
    await browser.keys(["Escape"]);
    await waitForElement(browser, "[role=dialog]", { gone: true });
    await focusIs(browser, (e) => e.label === first, `the focus back on "${first}"`);
    const indeterminate = () =>
      browser.execute(() => document.querySelectorAll("[aria-label='Recovery summary'] .accounting-figure")[1].textContent);
    assert.equal(await indeterminate(), String(names.length));

    // Again, confirmed: the focus goes on to the next file's button.
    await browser.keys(["Enter"]);
    await waitForElement(browser, "[role=dialog]");
    await focusIs(browser, (e) => e.text === "Cancel", "the focus on Cancel");
    await browser.keys(["Tab"]);
    await focusIs(browser, (e) => e.text === "I have checked this file", "the focus on the confirming button");
    await browser.keys(["Enter"]);
    await waitForElement(browser, "[role=dialog]", { gone: true });
    await focusIs(browser, (e) => e.label === `I have checked this file: ${names[1]}`, "the focus on the next file's button");
    await waitForText(browser, "No longer unresolved");
    await screenshot(browser, "recovery-keys-after-one");

    // All the others: the list of their paths scrolls from the keyboard.
    await tabTo(browser, (e) => e.text === "I have checked all of them");
    await browser.keys(["Enter"]);
    await waitForText(browser, `Stop treating these ${names.length - 1} files as unresolved?`);
    await browser.keys(["Tab"]);
    await browser.keys(["Tab"]);
    await focusIs(browser, (e) => e.label === `The ${names.length - 1} files`, "the focus on the list of paths");
    const scrolled = () => browser.execute(() => document.querySelector("[role=dialog] [role=region]").scrollTop);
    assert.equal(await scrolled(), 0);
    await browser.keys(["End"]);
    await pollUntil(scrolled, { what: "the list of paths to scroll", until: (top) => top > 0 });
    const clipped = await browser.execute(() =>
      [...document.querySelectorAll("[role=dialog] button")].filter((b) => b.getBoundingClientRect().bottom > window.innerHeight).map((b) => b.textContent),
    );
    assert.deepEqual(clipped, []);
    await screenshot(browser, "recovery-keys-confirm-all");
    await browser.keys(["Tab"]);
    await browser.keys(["Tab"]);
    await focusIs(browser, (e) => e.text === "I have checked all of them", "the focus on the confirming button");
    await browser.keys(["Enter"]);
    await waitForText(browser, "Nothing in this library is unresolved any more");
    await focusIs(browser, (e) => e.label === "Recovery summary", "the focus on the summary");
    assert.equal(await indeterminate(), "0");
    await screenshot(browser, "recovery-keys-none-left");
    await close(app);
  });
});

/** What has the focus: its accessible label, if any, its text, and whether it is in a banner. */
const activeElement = (browser) =>
  browser.execute(() => ({
    label: document.activeElement?.getAttribute("aria-label") ?? null,
    text: document.activeElement?.textContent?.trim() ?? "",
    banner: document.activeElement?.closest(".banner") != null,
  }));

// The focus moves after the element shows or goes: wait for it rather than read it once.
const focusIs = (browser, matches, what) => pollUntil(() => activeElement(browser), { what, until: matches });

/** Presses Tab until the focus is on an element that `matches` (at most `most` times). */
async function tabTo(browser, matches, most = 60) {
  for (let i = 0; i < most; i += 1) {
    await browser.keys(["Tab"]);
    if (matches(await activeElement(browser))) return;
  }
  assert.fail(`no element reached by ${most} Tabs matched; the last: ${JSON.stringify(await activeElement(browser))}`);
}

// A disk of its own for the program (a small btrfs image) in a mount namespace of the driver's:
// the photos are copied into a subvolume made below its top, which is not mounted on its own, so
// that its trash is one the Trash of GLib desktops does not list. Arguments: the mount point, the
// folder whose photos go on it, and, for a run killed there before the program starts, the node
// program, kill_run.js and the name of the photo that run keeps (its copy goes; "-" for no such
// run); then the command.
const NESTED_SUBVOLUME = String.raw`
disk=$1 photos=$2 node=$3 killer=$4 kept=$5; shift 5
library="$disk/users/ann/photos"
truncate -s 128M "$disk.img" && mkfs.btrfs -q -f "$disk.img" &&
mount -o loop "$disk.img" "$disk" && chmod 755 "$disk" &&
mkdir "$disk/users" && btrfs -q subvolume create "$disk/users/ann" &&
cp -a "$photos" "$library" &&
{ [ "$kept" = - ] || "$node" "$killer" "$library" "$kept.webp" "$kept copy.webp" after_os_trash_before_record; } &&
exec "$@"
`;

const canMountBtrfs =
  process.getuid?.() === 0 && ["/usr/sbin/mkfs.btrfs", "/sbin/mkfs.btrfs"].some((p) => existsSync(p)) && existsSync("/dev/loop-control");
const needsBtrfs = canMountBtrfs ? false : "needs root, loop devices and mkfs.btrfs to mount a btrfs image";

/** The program on a library of two pairs in a nested btrfs subvolume; `kept`: the name of the
 * photo a run killed there before the start keeps (its copy went to the subvolume's trash). */
async function openOnNestedSubvolume(label, kept = "-") {
  const folders = freshFolders(label);
  const staged = makePairsLibrary(folders);
  const disk = path.join(folders.HOME, "disk");
  mkdirSync(disk);
  const killer = path.join(import.meta.dirname, "..", "kill_run.js");
  const wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", NESTED_SUBVOLUME, "sh", disk, staged, process.execPath, killer, kept];
  const app = await open(label, { folders, wrap });
  return { app, library: path.join(disk, "users", "ann", "photos"), trash: path.join(disk, "users", "ann", ".Trash-0") };
}

const NOT_SHOWN = "the Trash of GNOME and other GLib desktops does not show";

describe("a library in a btrfs subvolume that is not mounted on its own", () => {
  it("names the trash folder GLib desktops do not list before Execute and after the run, at 1366 × 720", { skip: needsBtrfs }, async () => {
    const { app, library, trash } = await openOnNestedSubvolume("unlisted-trash");
    const { browser } = app;
    await windowSize(browser, 1366, 720);
    await scanLibrary(browser, library);
    await buildPlanPreview(browser);
    await waitForElement(browser, ".plan-body .unlisted-trash-note", { timeout: 120_000 });
    const before = await browser.execute(() => {
      const note = document.querySelector(".plan-body .unlisted-trash-note");
      note.scrollIntoView({ block: "center" });
      return { note: note.innerText, total: document.querySelector(".plan-total b").innerText };
    });
    assert.ok(before.note.startsWith(`2 file(s) of this plan will go to ${trash}, a trash folder that ${NOT_SHOWN}.`), before.note);
    assert.ok(before.note.includes(`move ${trash}/files/<name> to ${path.dirname(trash)}/ followed by the text after "Path=" in ${trash}/info/<name>.trashinfo`), before.note);
    assert.ok(before.note.includes(`Deleting files from ${trash}/files frees their space`), before.note);
    await screenshot(browser, "plan-unlisted-trash-1366x720");

    await confirmPlan(browser);
    await pollUntil(() => hasButton(browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    await click(browser, "Execute confirmed plan");
    await waitForText(browser, "2 trashed · 0 skipped · 0 failed", 120_000);
    const banner = await browser.execute(() => document.querySelector(".finish-banner")?.innerText ?? null);
    assert.ok(banner, "no finish banner");
    assert.ok(banner.includes("2 copies are in a trash folder, and every one of them is still there if you want it."), banner);
    assert.ok(banner.includes(`2 file(s) went to ${trash}, a trash folder that ${NOT_SHOWN}.`), banner);
    // The space won back, counted up to the plan's total.
    const freed = before.total.split(", ")[1];
    await pollUntil(() => bodyText(browser), { what: `${freed} back`, until: (text) => text.includes(`${freed} back.`) });
    await screenshot(browser, "plan-unlisted-trash-run-1366x720");
    await close(app);
  });

  it("names it in the recovery notice and report of a run killed after its photo went there", { skip: needsBtrfs }, async () => {
    const { app, library, trash } = await openOnNestedSubvolume("unlisted-trash-killed", "sea");
    const { browser } = app;
    await windowSize(browser, 1366, 720);
    await openPastedPath(browser, library);
    await waitForElement(browser, ".banner .unlisted-trash-words", { timeout: 120_000 });
    const banner = await browser.execute(() => document.querySelector(".banner .unlisted-trash-words").innerText);
    assert.ok(banner.startsWith(`1 photo(s) of the interrupted run are in ${trash}, a trash folder that ${NOT_SHOWN}.`), banner);
    assert.ok(banner.includes(`move ${trash}/files/<name> to ${path.dirname(trash)}/ followed by`), banner);
    assert.ok(!(await bodyText(browser)).includes("are in the Trash — restore any"));
    await screenshot(browser, "recovery-unlisted-trash-banner-1366x720");
    await clickWhenShown(browser, "View recovery report");
    await waitForText(browser, "Photos the interrupted run moved to the trash");
    const section = await browser.execute(() => {
      const found = document.querySelector('[aria-label="Photos moved to the trash"]');
      found.scrollIntoView({ block: "center" });
      return found.innerText;
    });
    assert.ok(section.includes(`1 photo(s) of the interrupted run are in ${trash}`), section);
    assert.ok(section.includes(path.join(library, "sea copy.webp")), section);
    assert.ok(section.includes(`in ${trash}`), section);
    await screenshot(browser, "recovery-unlisted-trash-report-1366x720");
    await close(app);
  });
});

// A disk of its own for the program (a small ext4 image) in a mount namespace of the driver's. With
// "kill": the photos are copied onto it and a run is killed there once its photo's move to the
// trash at the disk's top is recorded; then the library's folder is bind-mounted at another place
// and the disk unmounted, so that the library is reached only through that bind, from which the
// disk's top (where its trash is) cannot be reached. With "again": the disk mounted back beside the
// bind, as at the next start after the person plugged it in. Arguments: the disk's mount point, the
// bind's, the folder whose photos go on it, the node program, kill_run.js, the name of the photo
// the run keeps (its copy goes) and the step; then the command.
const BIND_OF_A_DISK_FOLDER = String.raw`
disk=$1 bind=$2 photos=$3 node=$4 killer=$5 kept=$6 step=$7; shift 7
if [ "$step" = kill ]; then
  truncate -s 96M "$disk.img" && mkfs.ext4 -q -F -m 0 "$disk.img" &&
  mount -o loop "$disk.img" "$disk" && chmod 755 "$disk" && cp -a "$photos" "$disk/photos" &&
  "$node" "$killer" "$disk/photos" "$kept.webp" "$kept copy.webp" after_trashed_recorded &&
  mount --bind "$disk/photos" "$bind" && umount "$disk" || exit 1
else
  mount -o loop "$disk.img" "$disk" && mount --bind "$disk/photos" "$bind" || exit 1
fi
exec "$@"
`;

const canMountExt4 =
  process.getuid?.() === 0 && ["/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"].some((p) => existsSync(p)) && existsSync("/dev/loop-control");

describe("a library reached through a bind mount of its folder alone", () => {
  it(
    "names a photo a killed run recorded in the disk's trash as out of reach, never gone, and in the trash once the disk is back, at 1366 × 720",
    { skip: canMountExt4 ? false : "needs root, loop devices and mkfs.ext4 to mount an ext4 image" },
    async () => {
      const folders = freshFolders("trash-out-of-reach");
      const staged = makePairsLibrary(folders);
      const disk = path.join(folders.HOME, "disk");
      const bind = path.join(folders.HOME, "photos");
      mkdirSync(disk);
      mkdirSync(bind);
      const killer = path.join(import.meta.dirname, "..", "kill_run.js");
      const wrap = (step) => ["unshare", "--mount", "--propagation", "private", "sh", "-c", BIND_OF_A_DISK_FOLDER, "sh", disk, bind, staged, process.execPath, killer, "sea", step];
      const noticeText = (browser) =>
        browser.execute(() => [...document.querySelectorAll(".banner")].find((b) => b.textContent.includes("Previous run recovered"))?.innerText ?? null);

      let app = await open("trash-out-of-reach", { folders, wrap: wrap("kill") });
      let { browser } = app;
      await windowSize(browser, 1366, 720);
      await openPastedPath(browser, bind);
      await waitForText(browser, "in a trash Quendry can't reach from here", 120_000);
      const notice = await noticeText(browser);
      assert.ok(notice.includes("1 photo(s) the interrupted run moved to the trash may still be there, in a trash Quendry can't reach from here"), notice);
      assert.ok(notice.includes("the recovery report names the trash folder they may be in"), notice);
      for (const untrue of ["no longer there", "gone", "emptied", "indeterminate"]) assert.ok(!notice.includes(untrue), notice);
      await screenshot(browser, "recovery-trash-out-of-reach-banner-1366x720");
      await clickWhenShown(browser, "View recovery report");
      await waitForText(browser, "Moved to the trash by the interrupted run, in a trash Quendry can't reach from here");
      const section = await browser.execute(() => {
        const found = document.querySelector('[aria-label="Photos in a trash out of reach"]');
        found.scrollIntoView({ block: "center" });
        return found.innerText;
      });
      assert.ok(section.includes(path.join(bind, "sea copy.webp")), section);
      assert.ok(section.includes(`${bind} shows only a folder of its disk`), section);
      assert.ok(section.includes("the folder .Trash-0 (or .Trash/0) at the top of that disk"), section);
      const report = await bodyText(browser);
      for (const untrue of ["no longer there", "is gone", "they are gone", "Files still unresolved"]) assert.ok(!report.includes(untrue), report);
      await screenshot(browser, "recovery-trash-out-of-reach-report-1366x720");
      await close(app);

      // The disk is back beside the bind: the photo is named in its trash, and nothing is out of reach.
      app = await open("trash-out-of-reach-again", { folders, wrap: wrap("again") });
      browser = app.browser;
      await windowSize(browser, 1366, 720);
      await openPastedPath(browser, bind);
      await waitForText(browser, "1 photo(s) of the interrupted run are in the Trash", 120_000);
      const found = await noticeText(browser);
      assert.ok(!found.includes("can't reach"), found);
      await screenshot(browser, "recovery-trash-out-of-reach-found-1366x720");
      await close(app);
    },
  );
});
