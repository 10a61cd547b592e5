// Screens that hold whatever the names, in the real program at 1366 × 720, in one program start:
// a review whose folder has a 200-character name (every select and caption fits its pane), the
// Series view of copies in two folders, and a recovery report of three copies that differ only in
// a folder (each row shows the folder that tells it apart; a copy of a row holds the whole path).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { withCaptureTime } from "../exif.js";
import { freshFolders, makePhoto, pollUntil, screenshotsAt, settleInPage, windowSize } from "../harness.js";
import { fileId, runKilledAt } from "../killed_runs.js";
import { openApps } from "../open_apps.js";
import { click, clickWhenShown, openPastedPath, type, waitForCount, waitForElement, waitForText } from "../page_actions.js";

const { open, close } = openApps();

/** One folder name of exactly `length` characters, in readable words. */
function longName(length) {
  let name = "";
  for (let i = 0; name.length < length; i += 1) name += `holiday photos ${2010 + (i % 10)} family `;
  return name.slice(0, length).trimEnd().padEnd(length, "x");
}

/** A library whose one duplicate group has a copy in a folder with a 200-character name. */
function longFolderLibrary(folders) {
  const library = path.join(folders.HOME, "Pictures", "long-names");
  const long = path.join(library, longName(200));
  mkdirSync(long, { recursive: true });
  const photo = path.join(folders.HOME, "sea.webp");
  makePhoto(photo, 21);
  copyFileSync(photo, path.join(library, "IMG_0100.webp"));
  copyFileSync(photo, path.join(long, "IMG_0100.webp"));
  return { library, long };
}

/** Two frames of a burst a second apart, each with its copy: in "p/2023 Trip" and in "p/backup". */
function seriesLibrary(folders) {
  const library = path.join(folders.HOME, "Pictures", "series");
  const base = path.join(folders.HOME, "burst.webp");
  makePhoto(base, 4242);
  [92, 84].forEach((quality, i) => {
    const frame = path.join(folders.HOME, `burst${i}.webp`);
    execFileSync("cwebp", ["-quiet", "-q", String(quality), `${base}.ppm`, "-o", frame]);
    for (const folder of ["2023 Trip", "backup"]) {
      mkdirSync(path.join(library, "p", folder), { recursive: true });
      withCaptureTime(frame, path.join(library, "p", folder, `IMG_000${i + 1}.webp`), `2024:06:01 09:05:0${7 + i}`);
    }
  });
  return library;
}

/** Three copies of one photo in backup1, backup2 and backup3, and a plan that removes them, run
 * until it was journalled and killed there: the next open reports the three. */
function recoveryLibrary(folders) {
  const library = path.join(folders.HOME, "Pictures", "Photos");
  mkdirSync(library, { recursive: true });
  const photo = path.join(folders.HOME, "hill.webp");
  makePhoto(photo, 77);
  const file = (at) => ({ path: at, file_id: fileId(at), content_hash: "0".repeat(64), size_bytes: 1, mtime_ns: 1 });
  copyFileSync(photo, path.join(library, "IMG_1027.webp"));
  const copies = ["backup1", "backup2", "backup3"].map((folder) => {
    mkdirSync(path.join(library, folder));
    const at = path.join(library, folder, "IMG_1027.webp");
    copyFileSync(photo, at);
    return at;
  });
  const plan = {
    run_id: "run-backups",
    groups: [
      {
        group_id: "g1",
        tier: "verified",
        survivor: file(path.join(library, "IMG_1027.webp")),
        survivor_reason: "marked Keep",
        removals: copies.map((at) => ({ ...file(at), decided_by_human: true })),
      },
    ],
  };
  runKilledAt(folders, library, plan, "after_plan_journalled");
  return { library, copies };
}

/** The elements matching `selector` whose box reaches past the box of `within` (or the window). */
function pastTheirPane(browser, selector, within) {
  return browser.execute(
    (selector, within) =>
      [...document.querySelectorAll(selector)]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => {
          const pane = e.closest(within)?.getBoundingClientRect() ?? { left: 0, right: window.innerWidth };
          const box = e.getBoundingClientRect();
          return { text: (e.getAttribute("aria-label") ?? e.textContent).slice(0, 60), box: [box.left, box.right], pane: [pane.left, pane.right] };
        })
        .filter(({ box, pane }) => box[0] < pane[0] - 1 || box[1] > pane[1] + 1 || box[1] > window.innerWidth + 1),
    selector,
    within,
  );
}

/** What each path in `selector` shows (the mark before its folders, its folders, its name), whether
 * a line of it is cut, its tooltip and its text. */
function shownPaths(browser, selector) {
  return browser.execute(
    (selector) =>
      [...document.querySelectorAll(selector)].map((shown) => {
        const folder = shown.querySelector(".path-given-up + span") ?? shown.querySelector(".path-line > span");
        const boxes = shown.classList.contains("path-apart-lines") ? [...shown.querySelectorAll(".path-apart-row")] : [shown];
        return {
          mark: getComputedStyle(folder, "::before").content,
          folder: folder.textContent,
          name: shown.querySelector(".path-name").textContent,
          cut: boxes.some((box) => box.scrollWidth > box.clientWidth + 1),
          title: shown.title,
          text: shown.textContent,
        };
      }),
    selector,
  );
}

/** The screen at the test's 1366 × 720, then at full size, then back. */
const screenshots = (browser, name) =>
  screenshotsAt(browser, name, [
    [1366, 720],
    [1400, 1000],
  ]);

describe("screens that hold whatever the names", () => {
  it("a 200-character folder name, the Series view of two folders, a recovery report of three backups", async () => {
    const folders = freshFolders("long-names");
    const longLibrary = longFolderLibrary(folders);
    const series = seriesLibrary(folders);
    const recovery = recoveryLibrary(folders);
    const app = await open("long-names", { folders });
    const { browser } = app;
    await windowSize(browser, 1366, 720);

    // The review: the folder filter and every select or caption stay inside the list pane.
    await openPastedPath(browser, longLibrary.library);
    await waitForText(browser, "1 duplicate group", 120_000);
    const options = await pollUntil(
      () => browser.execute(() => [...document.querySelectorAll('select[aria-label="Folder"] option')].map((o) => o.textContent)),
      { what: "the folder rollup in the folder filter", until: (texts) => texts.length === 3 },
    );
    assert.ok(options.every((text) => text.length <= 80), JSON.stringify(options));
    assert.ok(options.some((text) => text.startsWith("…/") || text.includes("…")), JSON.stringify(options));
    // The heading can come before the list's rows: the first one is clicked once it is drawn.
    await pollUntil(
      () =>
        browser.execute(() => {
          const row = document.querySelector(".review-list-pane .list-row");
          row?.click();
          return row !== null;
        }),
      { what: "the group's row in the list, to open it" },
    );
    await waitForElement(browser, ".inspector .path-cut, .inspector .path");
    const listPane = ".review-list-pane";
    assert.deepEqual(await pastTheirPane(browser, `${listPane} select, ${listPane} .stats, ${listPane} .filters, ${listPane} p`, listPane), []);
    assert.deepEqual(await pastTheirPane(browser, ".inspector *", ".review-inspector-pane"), []);
    assert.deepEqual(await pastTheirPane(browser, "select, .review-heading, .review-notes p", "body"), []);
    const select = await browser.execute(() => {
      const box = document.querySelector('select[aria-label="Folder"]').getBoundingClientRect();
      const pane = document.querySelector(".review-list-pane").getBoundingClientRect();
      return { select: box.width, pane: pane.width };
    });
    assert.ok(select.select < select.pane, JSON.stringify(select));
    await screenshots(browser, "long-folder-review");

    // The folder typed by its name alone is the one inside the library; its role's chip and the
    // toast that names it fit the window.
    await clickWhenShown(browser, "Folders");
    await type(browser, 'input[aria-label="Folder path"]', path.basename(longLibrary.long));
    await click(browser, "Add");
    await waitForText(browser, `Folder role added: ${longLibrary.long} → Protected`);
    await waitForElement(browser, ".folders-bar .role-chip");
    assert.deepEqual(await pastTheirPane(browser, ".folders-bar .role-chip, .folders-bar input, .folders-bar select", listPane), []);
    assert.deepEqual(await pastTheirPane(browser, ".toast", "body"), []);
    const chip = await shownPaths(browser, ".folders-bar .role-path");
    assert.equal(chip[0].title, longLibrary.long);
    await screenshots(browser, "long-folder-role");

    // The Series view: two copies of IMG_0001 read apart by their folders.
    await click(browser, "Change");
    await openPastedPath(browser, series);
    await waitForText(browser, "1 duplicate group", 120_000);
    await clickWhenShown(browser, "Series");
    await waitForText(browser, "series · frames grouped by capture time");
    const frames = await pollUntil(() => shownPaths(browser, ".series-frame .path-apart"), {
      what: "the frames' paths",
      until: (shown) => shown.length === 4,
    });
    assert.deepEqual(frames.map((f) => [f.mark, f.folder, f.name, f.cut]).sort(), [
      ['"…/"', "p/2023 Trip/", "IMG_0001.webp", false],
      ['"…/"', "p/2023 Trip/", "IMG_0002.webp", false],
      ['"…/"', "p/backup/", "IMG_0001.webp", false],
      ['"…/"', "p/backup/", "IMG_0002.webp", false],
    ]);
    for (const f of frames) assert.equal(f.text, f.title);
    await waitForCount(browser, ".series-thumb", 4, 60_000);
    await settleInPage(browser, "the frames' pictures decoded", () =>
      Promise.all([...document.querySelectorAll(".series-thumb")].map((p) => p.decode().catch(() => undefined))),
    );
    await screenshots(browser, "series-two-folders");

    // The recovery report: three rows, each with the folder that tells it apart, whole.
    await click(browser, "Change");
    await openPastedPath(browser, recovery.library);
    await waitForText(browser, "Previous run recovered", 120_000);
    await clickWhenShown(browser, "View recovery report");
    await waitForText(browser, "Previous run state found for this library.");
    const rows = await pollUntil(() => shownPaths(browser, ".recovery-table tbody td:first-child > .path-apart"), {
      what: "the report's three rows",
      until: (shown) => shown.length === 3,
    });
    assert.deepEqual(
      rows.map((r) => [r.mark, r.folder, r.name, r.cut]),
      ["backup1", "backup2", "backup3"].map((b) => ['"…/"', `Photos/${b}/`, "IMG_1027.webp", false]),
    );
    // The whole path on hover, in the text, and in what a copy of the row holds.
    assert.deepEqual(rows.map((r) => r.title), recovery.copies);
    assert.deepEqual(rows.map((r) => r.text), recovery.copies);
    const copied = await browser.execute(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(".recovery-table tbody td:first-child > .path-apart"));
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      const text = selection.toString();
      selection.removeAllRanges();
      return text;
    });
    assert.equal(copied, recovery.copies[0]);
    await screenshots(browser, "recovery-three-backups");
    await close(app);
  });
});
