// Screens that hold whatever the names, in the real program at 1366 × 720, in one program start:
// a review whose folder has a 200-character name (every select and caption fits its pane), the
// Series view of copies in two folders, and a recovery report of three copies that differ only in
// a folder (each row shows the folder that tells it apart; a copy of a row holds the whole path).
// In a second: the Removals tab of seven copies inside a folder with a 200-character name, their
// comparison with a long file name, and the inspector of the group dismissed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { withCaptureTime } from "../exif.js";
import { freshFolders, makePhoto, pollUntil, screenshotsAt, settleInPage, windowSize } from "../harness.js";
import { fileId, runKilledAt } from "../killed_runs.js";
import { openApps } from "../open_apps.js";
import { click, clickWhenShown, openFirstGroup, openPastedPath, press, type, waitForCount, waitForElement, waitForText } from "../page_actions.js";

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

/** A photo with a long name and seven copies of it, each in a folder of its own ("Sicherung 1" to
 * "Sicherung 7") inside a folder with a 200-character name. */
function sevenCopiesLibrary(folders) {
  const library = path.join(folders.HOME, "Pictures", "Urlaub");
  const deep = path.join(library, longName(200));
  const name = "Sonnenuntergang über dem Steg, Blick nach Westen, mit den Booten im Hafen und den Bergen dahinter 0101.webp";
  const photo = path.join(folders.HOME, "sunset.webp");
  makePhoto(photo, 101);
  mkdirSync(deep, { recursive: true });
  copyFileSync(photo, path.join(deep, name));
  const copies = Array.from({ length: 7 }, (_, i) => {
    const folder = path.join(deep, `Sicherung ${i + 1}`);
    mkdirSync(folder);
    copyFileSync(photo, path.join(folder, name));
    return path.join(folder, name);
  });
  return { library, deep, name, copies };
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
        // A path that wraps is cut only where its cell is.
        const boxes = shown.classList.contains("path-apart-lines")
          ? [...shown.querySelectorAll(".path-apart-row")]
          : shown.classList.contains("path-apart-wrap")
            ? [shown.parentElement]
            : [shown];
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
    await openFirstGroup(browser, ".inspector .path-cut, .inspector .path");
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

  it("seven copies told apart by their folders in the Removals tab, compared with a long name, and dismissed", async () => {
    const folders = freshFolders("long-copies");
    const seven = sevenCopiesLibrary(folders);
    const app = await open("long-copies", { folders });
    const { browser } = app;
    await windowSize(browser, 1366, 720);
    await openPastedPath(browser, seven.library);
    await waitForText(browser, "1 duplicate group", 120_000);
    await openFirstGroup(browser, ".member-tile");
    await waitForCount(browser, ".member-tile", 8);
    // Every copy but the first shown marked for removal, by its number key.
    for (const key of ["2", "3", "4", "5", "6", "7", "8"]) await press(browser, key);
    await waitForCount(browser, ".member-tile.is-remove", 7);

    // The Removals tab: each row shows the folder that tells it apart and the name, whole.
    await click(browser, "Removals");
    await waitForText(browser, "7 marked files");
    const rows = await pollUntil(
      () =>
        browser.execute(() =>
          [...document.querySelectorAll(".removals-row")].map((row) => {
            const box = row.getBoundingClientRect();
            const [path, keeper] = row.querySelectorAll(".path-apart");
            const cells = [path, keeper].map((cell) => {
              const lines = [...cell.getClientRects()];
              return {
                folder: cell.querySelector(".path-after-given-up")?.textContent ?? null,
                name: cell.querySelector(".path-name").textContent,
                title: cell.title,
                // No line is cut at the cell's side, and every line is inside its row.
                cut: cell.scrollWidth > cell.clientWidth + 1 || lines.some((l) => l.bottom > box.bottom + 1 || l.top < box.top - 1),
              };
            });
            return { top: box.top, bottom: box.bottom, path: cells[0], keeper: cells[1] };
          }),
        ),
      { what: "the seven rows, loaded", until: (shown) => shown.length === 7 && shown.every((r) => r.path.name !== "") },
    );
    // The keeper is whichever copy the keys left; the rows are the other seven, each told apart.
    const shownFolder = (at) => `${path.basename(seven.library)}/${path.relative(seven.library, path.dirname(at))}/`;
    const all = [path.join(seven.deep, seven.name), ...seven.copies];
    const keeper = rows[0].keeper;
    assert.deepEqual([keeper.name, keeper.cut], [seven.name, false]);
    const kept = all.find((at) => shownFolder(at) === keeper.folder);
    assert.ok(kept, JSON.stringify(keeper));
    const removed = all.filter((at) => at !== kept);
    assert.deepEqual(
      rows.map((r) => [r.path.folder, r.path.name, r.path.cut]).sort(),
      removed.map((at) => [shownFolder(at), seven.name, false]).sort(),
    );
    assert.deepEqual(rows.map((r) => r.path.title).sort(), removed.sort());
    for (const r of rows) assert.deepEqual(r.keeper, { ...keeper, title: kept });
    // Rows grew to hold their lines and stand one under the other.
    const byTop = [...rows].sort((a, b) => a.top - b.top);
    for (let i = 1; i < byTop.length; i += 1) assert.ok(byTop[i - 1].bottom <= byTop[i].top + 1, JSON.stringify(byTop));
    await screenshots(browser, "removals-seven-copies");

    // The comparison of two copies with the long name: Keep and Remove stay in their cells.
    await click(browser, "Groups");
    await clickWhenShown(browser, "Compare (2)");
    await waitForCount(browser, ".compare-stage img", 2);
    await settleInPage(browser, "the previews decoded", () =>
      Promise.all([...document.querySelectorAll(".compare-stage img")].map((p) => p.decode().catch(() => undefined))),
    );
    const controls = await browser.execute(() =>
      [...document.querySelectorAll(".compare-cell")].flatMap((cell) => {
        const pane = cell.getBoundingClientRect();
        return [...cell.querySelectorAll(".compare-caption button")]
          .filter((b) => ["Keep", "Remove"].includes(b.textContent))
          .map((b) => {
            const box = b.getBoundingClientRect();
            return {
              label: b.textContent,
              inside: box.left >= pane.left - 1 && box.right <= pane.right + 1 && box.right <= window.innerWidth && box.width > 0,
              cut: b.scrollWidth > b.clientWidth + 1,
            };
          });
      }),
    );
    await screenshots(browser, "compare-long-names");
    assert.deepEqual(controls, ["Keep", "Remove", "Keep", "Remove"].map((label) => ({ label, inside: true, cut: false })));
    assert.deepEqual(await pastTheirPane(browser, ".compare-cell, .difference-table", ".compare-overlay"), []);
    await press(browser, "Escape");
    await waitForElement(browser, ".compare-cell", { gone: true });

    // Dismissed: "Undismiss (D)" stays whole inside the inspector.
    await click(browser, "Not a duplicate (d)");
    await waitForText(browser, "Undismiss (D)");
    const undismiss = await browser.execute(() => {
      const button = [...document.querySelectorAll(".dismissed-banner button")].find((b) => b.textContent === "Undismiss (D)");
      const box = button.getBoundingClientRect();
      const pane = document.querySelector(".review-inspector-pane").getBoundingClientRect();
      return { inside: box.left >= pane.left && box.right <= pane.right, cut: button.scrollWidth > button.clientWidth + 1 };
    });
    await screenshots(browser, "inspector-undismiss");
    assert.deepEqual(undismiss, { inside: true, cut: false });
    await close(app);
  });
});
