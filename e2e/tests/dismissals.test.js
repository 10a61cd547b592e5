// "Not a duplicate" across rescans in the real program: a group marked after verifying it, told at
// once that a new scan shows it again and named by the note after the rescan, whose advice,
// followed, keeps the mark at the next scan; and a dismissal made after the library's disk was
// renamed (mounted again), which is told as not saved, under the notice of what such a disk keeps.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { freshFolders, makePairsLibrary, pollUntil, recordEvents, screenshot, windowSize } from "../harness.js";
import { openApps } from "../open_apps.js";
import { click, clickWhenShown, hasButton, openPastedPath, waitForText } from "../page_actions.js";

const { open, close } = openApps();
const root = process.getuid() === 0;

// The review shown: a review left behind the picker stays in the page, hidden, until the next is built.
const SHOWN = ".review-host:not([hidden])";
const noteLines = (browser) =>
  browser.execute((shown) => [...document.querySelectorAll(`${shown} .dismissal-note`)].map((line) => line.textContent), SHOWN);
const inspectorHeading = (browser) => browser.execute((shown) => document.querySelector(`${shown} .inspector h2`)?.textContent ?? null, SHOWN);
const unsavedNote = (browser) => browser.execute((shown) => document.querySelector(`${shown} .unsaved-dismissals`)?.textContent ?? null, SHOWN);

/** Opens the group whose heading is `heading` ("Group #1") from the ledger, or the first row when null. */
async function openGroup(browser, heading = null) {
  await clickWhenShown(browser, "Ledger");
  return pollUntil(
    () =>
      browser.execute(
        (heading, shown) => {
          const open = document.querySelector(`${shown} .inspector h2`)?.textContent ?? null;
          if (open !== null && (heading === null || open === heading)) return open;
          const rows = [...document.querySelectorAll(`${shown} .ledger-row`)].filter(
            (row) => heading === null || `Group ${row.querySelector(".c-group")?.textContent}` === heading,
          );
          rows[0]?.click();
          return null;
        },
        heading,
        SHOWN,
      ),
    { what: `the group ${heading ?? "of the first row"} open` },
  );
}

/** Marks the open group "Not a duplicate" and waits until it shows as dismissed. */
async function markNotADuplicate(browser) {
  await clickWhenShown(browser, "Not a duplicate (d)");
  await pollUntil(() => hasButton(browser, "Undismiss (D)"), { what: '"Undismiss (D)"' });
}

/** Scans the library again from the picker; answers once the scan has ended. */
async function rescan(browser, library) {
  await click(browser, "Change");
  await recordEvents(browser);
  await openPastedPath(browser, library);
  // The review before may still send its thumbnails' progress: the scan's own end is waited for.
  const ended = await pollUntil(() => browser.execute(() => window.__e2e_events.filter((e) => e.name === "scan-complete" || e.name === "scan-failed")), {
    what: "the rescan's end",
    until: (ends) => ends.length > 0,
    timeout: 120_000,
  });
  assert.equal(ended[0].name, "scan-complete", JSON.stringify(ended[0]));
}

const toastText = (browser) => browser.execute((shown) => document.querySelector(`${shown} .toast`)?.textContent ?? null, SHOWN);
const VERIFIED_CAVEAT =
  'This group is verified, so the mark holds for this review only: a new scan shows it again, and only "Not a duplicate" marks made before verifying are kept across scans.';
/** The caveat in the open group's banner, and whether it lies inside the inspector's pane. */
const bannerCaveat = (browser) =>
  browser.execute((shown) => {
    const caveat = document.querySelector(`${shown} .dismissed-banner .verified-dismissal`);
    if (!caveat) return null;
    const pane = document.querySelector(`${shown} .review-inspector-pane`).getBoundingClientRect();
    const box = caveat.getBoundingClientRect();
    const inside = box.left >= pane.left && box.right <= pane.right && box.width > 0 && box.height > 0;
    return { text: caveat.textContent, inside };
  }, SHOWN);

describe('a group marked "Not a duplicate" after verifying it', () => {
  it("is named back after a rescan, with advice that, followed, keeps the mark at the next scan", async () => {
    const folders = freshFolders("dismissed-after-verifying");
    const library = makePairsLibrary(folders);
    const app = await open("dismissed-after-verifying", { folders });
    const { browser } = app;
    await windowSize(browser, 1366, 720);
    await openPastedPath(browser, library);
    await waitForText(browser, "2 duplicate groups", 120_000);
    const heading = await openGroup(browser);
    await clickWhenShown(browser, "Verify bytes (promotion)");
    await pollUntil(async () => !(await hasButton(browser, "Verify bytes (promotion)")) && (await hasButton(browser, "Not a duplicate (d)")), {
      what: "the group verified",
    });
    await markNotADuplicate(browser);
    // Told at once, in the toast and in the inspector.
    assert.equal(
      await pollUntil(() => toastText(browser), { what: "the toast of the dismissal", until: (text) => text?.startsWith(`${heading} dismissed`) }),
      `${heading} dismissed (not a duplicate) — marks cleared and inert. ${VERIFIED_CAVEAT}`,
    );
    assert.deepEqual(await bannerCaveat(browser), { text: VERIFIED_CAVEAT, inside: true });
    await screenshot(browser, "dismissal-of-a-verified-group");

    await rescan(browser, library);
    const back =
      `1 group (${heading.replace("Group ", "")}) you marked "Not a duplicate" after verifying it is back: a new scan keeps only the "Not a duplicate" marks made while a group is not yet verified. ` +
      "To keep it, mark it before verifying it; if it is verified in this review, scan again first.";
    assert.deepEqual(await pollUntil(() => noteLines(browser), { what: "the note", until: (lines) => lines.length > 0 }), [back]);
    await screenshot(browser, "dismissal-note-back-after-rescan");

    // The advice followed: marked again while not verified (nothing said of a new scan), then
    // scanned again.
    await openGroup(browser, heading);
    assert.equal(await inspectorHeading(browser), heading);
    await markNotADuplicate(browser);
    assert.equal(await bannerCaveat(browser), null);
    await pollUntil(() => noteLines(browser), { what: "the note without the group", until: (lines) => lines.length === 0 });
    await rescan(browser, library);
    assert.deepEqual(await pollUntil(() => noteLines(browser), { what: "the note", until: (lines) => lines.length > 0 }), [
      "1 group auto-suppressed by your earlier dismissals (see the Dismissed filter).",
    ]);
    await screenshot(browser, "dismissal-note-kept-after-rescan");
    await close(app);
  });
});

// The library on a tmpfs of its own, in a mount namespace of the driver's (and so the program's).
// Arguments: the mount point and the folder whose photos go on it, then the command.
const MEMORYLESS_VOLUME = String.raw`
vol=$1 photos=$2; shift 2
mount -t tmpfs -o size=64m,mode=0755 quendry-e2e "$vol" &&
cp -a "$photos" "$vol/photos" &&
exec "$@"
`;

// The tmpfs unmounted and another mounted in its place with the same photos (times kept), in the
// program's mount namespace: the library's disk has another name now.
const MOUNT_AGAIN = String.raw`
vol=$1 stash=$2
cp -a "$vol/photos" "$stash" && umount -l "$vol" &&
mount -t tmpfs -o size=64m,mode=0755 quendry-e2e "$vol" &&
cp -a "$stash" "$vol/photos"
`;

describe("a dismissal made after the library's disk was mounted again", () => {
  it(
    "is told as not saved, with what to do; made again after a rescan, it is saved and kept",
    { skip: root ? false : "needs root to mount a tmpfs" },
    async () => {
      const folders = freshFolders("renamed-disk");
      const staged = makePairsLibrary(folders);
      const volume = path.join(folders.HOME, "card");
      mkdirSync(volume);
      const wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", MEMORYLESS_VOLUME, "sh", volume, staged];
      const app = await open("renamed-disk", { folders, wrap });
      const { browser } = app;
      const library = path.join(volume, "photos");
      await windowSize(browser, 1366, 720);
      await openPastedPath(browser, library);
      await waitForText(browser, "2 duplicate groups", 120_000);
      // What such a disk keeps, under a heading true of the body of either kind of kernel.
      const notice = await pollUntil(
        () =>
          browser.execute(() => {
            const banner = document.querySelector(".banner.not-remembered");
            return banner && { title: banner.querySelector("strong").textContent, text: banner.querySelector(".banner-text span").textContent };
          }),
        { what: "the notice of what the disk keeps" },
      );
      assert.equal(notice.title, "Remembered only for a while");
      assert.match(notice.text, /So it remembers this library only while (the disk stays mounted|Quendry runs and no disk is mounted or unmounted):/);
      await screenshot(browser, "not-remembered-notice");
      const heading = await openGroup(browser);

      execFileSync("nsenter", ["--target", String(app.driverPid), "--mount", "sh", "-c", MOUNT_AGAIN, "sh", volume, path.join(folders.HOME, "stash")]);
      await markNotADuplicate(browser);
      const cause = "the disk's name changed when a disk was mounted or unmounted; scan again, then mark it";
      const group = heading.replace("Group ", "");
      const over = await pollUntil(() => unsavedNote(browser), { what: "the note of the unsaved dismissal" });
      assert.equal(over, `The dismissal of group ${group} could not be saved (${cause}); it holds only until the next scan or until Quendry closes.`);
      await screenshot(browser, "dismissal-unsaved-disk-renamed");

      // Scanned again: the dismissal made now is saved, and the next scan keeps it.
      await rescan(browser, library);
      await openGroup(browser, heading);
      await markNotADuplicate(browser);
      assert.equal(
        await pollUntil(() => toastText(browser), { what: "the toast of the dismissal", until: (text) => text?.startsWith(`${heading} dismissed`) }),
        `${heading} dismissed (not a duplicate) — marks cleared and inert`,
      );
      assert.equal(await unsavedNote(browser), null);
      await rescan(browser, library);
      assert.deepEqual(await pollUntil(() => noteLines(browser), { what: "the note", until: (lines) => lines.length > 0 }), [
        "1 group auto-suppressed by your earlier dismissals (see the Dismissed filter).",
      ]);
      await close(app);
    },
  );
});
