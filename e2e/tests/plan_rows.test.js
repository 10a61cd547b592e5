// The plan's rows in the real program at 1366 × 720: built, built again with the same marks, with
// fewer rows and with more, the heads of groups whose kept photo has a long path wrap to two lines
// and the others hold one; after every build each row stands where the row above it ends, none
// overprinting another, also once the list is scrolled to its end.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { blocksBmp, invoke, pollUntil, screenshot, windowSize } from "../harness.js";
import { openApps } from "../open_apps.js";
import { choose, clickWhenShown, commandCounts, countCommands, hasButton, openPastedPath, verifyAllIdentical, waitForText } from "../page_actions.js";

const { open, close } = openApps();

const LONG_GROUPS = 3;
const SHORT_GROUPS = 6;
const LONG_FOLDERS = [
  [70, "summer holiday photos"],
  [71, "backup of the family camera"],
  [72, "copied from the old laptop"],
  [73, "phone export"],
].map(([length, word]) => `${word} `.repeat(Math.ceil(length / (word.length + 1))).slice(0, length).replace(/ $/, "x"));
const SHORT_FOLDERS = ["x", "yy", "zzz"];

/**
 * Byte-identical copies, each group a picture of its own: LONG_GROUPS of four copies in folders
 * with names of 70 to 73 characters (every path long: a head wraps to two lines), and
 * SHORT_GROUPS of three in the folders x, yy and zzz (every path short: kept by the rule "Shortest
 * path", a head holds one line). The plan lists the groups by path: the long ones first.
 */
function makeLibrary(home) {
  const library = path.join(home, "l");
  for (const folder of [...LONG_FOLDERS, ...SHORT_FOLDERS]) mkdirSync(path.join(library, folder), { recursive: true });
  for (let n = 0; n < LONG_GROUPS + SHORT_GROUPS; n += 1) {
    const photo = blocksBmp(104729 * (n + 3));
    const folders = n < LONG_GROUPS ? LONG_FOLDERS : SHORT_FOLDERS;
    for (const folder of folders) writeFileSync(path.join(library, folder, `p${String(n).padStart(2, "0")}.bmp`), photo);
  }
  return library;
}

/**
 * The plan's drawn rows in index order, each with its box and, for a head, the lines its text
 * takes; and every pair of neighbours whose boxes overlap or leave a gap between them.
 */
function planRows(browser) {
  return browser.execute(() => {
    const rows = [...document.querySelectorAll(".plan-groups .virtual-row")]
      .map((row) => {
        const box = row.getBoundingClientRect();
        const head = row.querySelector(".plan-group-head");
        let lines = null;
        if (head) {
          const range = document.createRange();
          range.selectNodeContents(head);
          lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
        }
        return { index: Number(row.dataset.index), top: box.top, bottom: box.bottom, lines, text: row.textContent.slice(-40) };
      })
      .sort((a, b) => a.index - b.index);
    const misplaced = [];
    for (let i = 1; i < rows.length; i += 1) {
      const [above, below] = [rows[i - 1], rows[i]];
      if (below.index !== above.index + 1 || Math.abs(below.top - above.bottom) > 1) misplaced.push({ above, below });
    }
    return { rows, misplaced, total: document.querySelector(".plan-total b")?.textContent ?? null };
  });
}

/** Presses "Build plan preview" and waits for the plan it builds: the plan's accounting is asked
 * for once the plan is set, and the button is enabled again once both have answered. */
async function build(browser, files) {
  const before = (await commandCounts(browser)).export_report ?? 0;
  await clickWhenShown(browser, "Build plan preview");
  await pollUntil(
    async () => ({ asked: (await commandCounts(browser)).export_report ?? 0, ready: await hasButton(browser, "Build plan preview") }),
    { what: "the plan built anew", until: (seen) => seen.asked > before && seen.ready, timeout: 60_000 },
  );
  const rows = await planRows(browser);
  assert.match(rows.total ?? "", new RegExp(`^${files} file\\(s\\)`), "the plan holds the removals asked for");
}

/** The plan's list in the middle of the window, for a screenshot that shows its rows. */
const listInSight = (browser) => browser.execute(() => document.querySelector(".plan-groups").scrollIntoView({ block: "center" }));

/** Waits until every drawn row stands where the row above it ends; answers the rows. */
async function rowsInPlace(browser, what) {
  const seen = await pollUntil(() => planRows(browser), {
    what: `the plan's rows ${what} each below the one above it, none overprinting another`,
    until: (seen) => seen.rows.length > 0 && seen.misplaced.length === 0,
    timeout: 15_000,
    show: (seen) => JSON.stringify(seen.misplaced?.slice(0, 3) ?? seen),
  });
  return seen.rows;
}

describe("the plan's rows", () => {
  it("after every build, with fewer rows and with more, no row overprints another", async () => {
    const app = await open("plan-rows");
    const { browser } = app;
    await windowSize(browser, 1366, 720);
    const library = makeLibrary(app.folders.HOME);
    await openPastedPath(browser, library);
    await waitForText(browser, `${LONG_GROUPS + SHORT_GROUPS} duplicate groups`, 120_000);
    await verifyAllIdentical(browser);
    // Kept by the shortest path: a head names the kept photo and the rule's short reason.
    await clickWhenShown(browser, "Rules");
    await choose(browser, "Add a keep preference", "ShortestPath");
    await clickWhenShown(browser, "Preview");
    await clickWhenShown(browser, "Apply these marks");
    await waitForText(browser, "undo ring cleared");

    // The short groups' members, to take one removal of each away and give it back.
    const short = [];
    for (let g = 0; g < LONG_GROUPS + SHORT_GROUPS; g += 1) {
      const detail = (await invoke(browser, "group_detail", { groupId: g })).v;
      if (detail.members.length === SHORT_FOLDERS.length) short.push(detail);
    }
    assert.equal(short.length, SHORT_GROUPS);
    const removed = short.map((detail) => ({ groupId: detail.group_id, itemId: detail.members.find((m) => m.mark === "Remove").item_id }));
    const all = 3 * LONG_GROUPS + 2 * SHORT_GROUPS;

    await clickWhenShown(browser, "Plan preview");
    await countCommands(browser);
    await build(browser, all);
    const first = await rowsInPlace(browser, "of the first build");
    await listInSight(browser);
    await screenshot(browser, "plan-rows-first-1366x720");
    const heads = first.filter((row) => row.lines !== null).map((row) => row.lines);
    assert.ok(heads.includes(1) && heads.includes(2), `heads of one line and of two: ${heads}`);

    // The short groups, last in the plan, lose a row each: the rows above them keep their text.
    for (const mark of removed) assert.equal((await invoke(browser, "set_member_mark", { ...mark, mark: null })).t, "ok");
    await build(browser, all - SHORT_GROUPS);
    await rowsInPlace(browser, "of a plan with fewer rows");
    await listInSight(browser);
    await screenshot(browser, "plan-rows-fewer-1366x720");

    for (const mark of removed) assert.equal((await invoke(browser, "set_member_mark", { ...mark, mark: "remove" })).t, "ok");
    await build(browser, all);
    await rowsInPlace(browser, "of a plan with more rows");
    await listInSight(browser);
    await screenshot(browser, "plan-rows-more-1366x720");

    await build(browser, all);
    await rowsInPlace(browser, "built again with the same marks");

    await browser.execute(() => {
      const list = document.querySelector(".plan-groups");
      list.scrollTop = list.scrollHeight;
      list.dispatchEvent(new Event("scroll"));
    });
    const lastRow = all + LONG_GROUPS + SHORT_GROUPS - 1;
    await pollUntil(() => planRows(browser), {
      what: `the plan's last row (${lastRow}) drawn`,
      until: (seen) => seen.rows.at(-1)?.index === lastRow,
    });
    await rowsInPlace(browser, "scrolled to the end");
    await listInSight(browser);
    // The rows measured once drawn made the list longer than when it was scrolled: to its end again.
    await browser.execute(() => {
      const list = document.querySelector(".plan-groups");
      list.scrollTop = list.scrollHeight;
    });
    await screenshot(browser, "plan-rows-end-1366x720");
    await close(app);
  });
});
