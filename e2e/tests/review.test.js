// The review workspace in the real program on the demo library: the list styles, jumping to the
// end with each window asked once, keys, marks and undo, leave-one, the comparison's zoom, Help
// (and the keys working at once after it),
// focus mode's accept beside a Protected folder, and the Removals count.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invoke, pollUntil, screenshot, startApp } from "../harness.js";
import { PAGE, choose, press, scanDemoLibrary, waitForElement, waitForText } from "../page_actions.js";

async function clickButton(browser, label, within = "body") {
  const clicked = await browser.execute(
    (label, within) => {
      const root = document.querySelector(within);
      const button = [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
      if (!button || button.disabled) return false;
      button.click();
      return true;
    },
    label,
    within,
  );
  assert.ok(clicked, `no enabled button "${label}"`);
}

// The opened group's heading ("Group #id"), or null before one is open.
const inspectorGroup = (browser) =>
  browser.execute(() => {
    const heading = document.querySelector(".inspector h2");
    return heading ? heading.textContent : null;
  });

// Clicks the ledger row at a position, or the one showing a group's "#id", once it is loaded,
// and waits until the inspector shows that group; answers its heading.
async function openRow(browser, position, label = null) {
  const clicked = await pollUntil(
    () =>
      browser.execute(
        (position, label) => {
          const rows = [...document.querySelectorAll(".ledger-row")].filter((row) => {
            const id = row.querySelector(".c-group");
            if (!id) return false;
            return label === null ? row.dataset.position === String(position) : id.textContent === label;
          });
          if (rows.length === 0) return null;
          rows[0].click();
          return rows[0].querySelector(".c-group").textContent;
        },
        position,
        label,
      ),
    { what: `the row ${label ?? position}` },
  );
  const heading = `Group ${clicked}`;
  await pollUntil(() => inspectorGroup(browser), { what: `the inspector's heading "${heading}"`, until: (h) => h === heading });
  return heading;
}

// Waits until the view shows rows of groups: the contact sheet, the ledger or the light table.
async function waitForRows(browser, selector) {
  await pollUntil(() => browser.execute((selector) => document.querySelectorAll(selector).length, selector), {
    what: `rows of groups (${selector})`,
    until: (n) => n > 0,
  });
}

describe("review workspace", () => {
  let app;
  let browser;
  before(async () => {
    app = await startApp({ label: "review" });
    browser = app.browser;
    await browser.url(PAGE);
    await scanDemoLibrary(browser);
    // Every command the page sends from now on, in order, with the windows it asks.
    await browser.execute(() => {
      // The page looks fetch up at each call: every call of the bridge passes here.
      const post = window.fetch;
      window.__e2e_calls = [];
      window.fetch = function (url, init) {
        if (String(url).endsWith("/bridge")) {
          const message = JSON.parse(init.body);
          window.__e2e_calls.push({ cmd: message.cmd, start: message.args?.start });
        }
        return post.call(this, url, init);
      };
    });
  });
  after(async () => {
    if (app) assert.equal(await app.end(), 0);
  });

  it("shows the totals and the contact sheet, then Ctrl+2 shows the ledger and stores it", async () => {
    await waitForText(browser, "50,000 total");
    await waitForRows(browser, ".contact-row .c-group, .contact-row .seal");
    await screenshot(browser, "review-contact-light");
    await press(browser, "2", { ctrlKey: true });
    await waitForElement(browser, ".ledger-row .c-group");
    assert.equal(await browser.execute(() => localStorage.getItem("brevalith:view:groups")), "ledger");
    await screenshot(browser, "review-ledger-light");
  });

  it("jumping to the end shows the last group, and no window start is asked twice", async () => {
    await browser.execute(() => (window.__e2e_calls.length = 0));
    // Each step waits until the rows in view are filled, so every window is asked on the way.
    for (const fraction of [0.25, 0.5, 0.75, 1]) {
      await browser.execute((fraction) => {
        const list = document.querySelector(".list-scroll");
        list.scrollTop = (list.scrollHeight - list.clientHeight) * fraction;
      }, fraction);
      await pollUntil(
        () =>
          browser.execute(() => {
            const list = document.querySelector(".list-scroll").getBoundingClientRect();
            const rows = [...document.querySelectorAll(".ledger-row")].filter((row) => {
              const r = row.getBoundingClientRect();
              return r.bottom > list.top && r.top < list.bottom;
            });
            return { rows: rows.length, empty: rows.filter((row) => !/^#\d+$/.test(row.querySelector(".c-group")?.textContent ?? "")).length };
          }),
        { what: `the rows in view at ${fraction * 100}% filled`, until: (seen) => seen.rows > 0 && seen.empty === 0 },
      );
    }
    await pollUntil(
      () => browser.execute(() => document.querySelector('.ledger-row[data-position="49999"] .c-group')?.textContent ?? null),
      { what: "the last row's group", until: (text) => /^#\d+$/.test(text ?? "") },
    );
    const starts = await browser.execute(() => window.__e2e_calls.filter((c) => c.cmd === "group_window").map((c) => c.start));
    assert.ok(starts.includes(49_900), `the last window was asked: ${starts}`);
    assert.equal(new Set(starts).size, starts.length, `a window start was asked twice: ${starts}`);
  });

  it("j opens a group; 1 marks for removal; z undoes with the toast", async () => {
    await press(browser, "j");
    const opened = await pollUntil(() => inspectorGroup(browser), { what: "a group's heading", until: (h) => /^Group #\d+$/.test(h ?? "") });
    // Enter opens the next unresolved group, always one after the open one.
    await press(browser, "Enter");
    const group = await pollUntil(() => inspectorGroup(browser), {
      what: `the next unresolved group's heading after "${opened}"`,
      until: (h) => /^Group #\d+$/.test(h ?? "") && h !== opened,
    });
    await press(browser, "1");
    await waitForElement(browser, ".member-tile [title='Marked for removal']");
    await screenshot(browser, "review-inspector-light");
    await press(browser, "z");
    const toast = await pollUntil(() => browser.execute(() => document.querySelector(".toast")?.textContent ?? null), {
      what: "the undo's toast",
      until: (text) => text?.startsWith("Undid: ") ?? false,
    });
    assert.match(toast, new RegExp(`^Undid: member #\\d+ in group #${group.slice(7)} → cleared · 0 to undo / 1 to redo$`));
  });

  it("leave-one disables the other Remove of a two-member group; the comparison zooms from 5% to 800%", async () => {
    // Unmarked groups, fewest files first: the first row is a two-member group.
    await clickButton(browser, "Unmarked", ".filters");
    await browser.execute(() =>
      [...document.querySelectorAll(".sort-header .sort-cell")].find((b) => b.textContent.startsWith("Files")).click(),
    );
    await pollUntil(() => browser.execute(() => document.querySelector(".sort-header").textContent), {
      what: "the Files sort",
      until: (text) => text.includes("Files↑"),
    });
    await pollUntil(() => browser.execute(() => document.querySelector('.ledger-row[data-position="0"] .c-num')?.textContent ?? null), {
      what: "a two-member group first",
      until: (files) => files === "2",
    });
    // The opened group's detail has arrived (its heading shows) before its tiles are counted.
    await openRow(browser, 0);
    assert.equal(await browser.execute(() => document.querySelectorAll(".member-tile").length), 2);
    await press(browser, "1");
    await waitForElement(browser, ".member-tile [title='Marked for removal']");
    const other = await browser.execute(() => {
      const tile = document.querySelectorAll(".member-tile")[1];
      const remove = [...tile.querySelectorAll("button")].find((b) => b.textContent.trim() === "Remove");
      return { disabled: remove.disabled, title: remove.title };
    });
    assert.deepEqual(other, {
      disabled: true,
      title: "Leave-one: every group must keep at least one file; the last survivor cannot be marked for removal",
    });

    await clickButton(browser, "Compare (2)");
    await waitForElement(browser, ".compare-stage");
    const readout = () => browser.execute(() => document.querySelector(".zoom-readout").textContent);
    const wheel = (deltaY, times) =>
      browser.execute(
        (deltaY, times) => {
          const stage = document.querySelector(".compare-stage");
          for (let i = 0; i < times; i += 1) {
            stage.dispatchEvent(new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true }));
          }
        },
        deltaY,
        times,
      );
    await wheel(-300, 40);
    await pollUntil(readout, { what: "the zoom at 800%", until: (text) => text === "800%" });
    await wheel(300, 80);
    await pollUntil(readout, { what: "the zoom at 5%", until: (text) => text === "5%" });
    await clickButton(browser, "Fit");
    await screenshot(browser, "review-compare-light");
    await press(browser, "Escape");
    await waitForElement(browser, ".compare-stage", { gone: true });
    await press(browser, "z");
    await clickButton(browser, "All", "[aria-label='Marks']");
  });

  it("Help lists the marks and the keys; closed, it gives the keys back to the review at once", async () => {
    // A real press, which focuses the Help button as a person's click does.
    await (await browser.$("button=Help")).click();
    await waitForText(browser, "Keyboard triage");
    const help = await browser.execute(() => document.querySelector("[aria-label='Help']").innerText);
    for (const text of [
      "Verified — byte-identical. We compared the files byte for byte.",
      "Remove — marked to move to the Trash. Nothing has moved yet.",
      "Dismissed — you marked this group as not a duplicate.",
      "next unresolved group (no marks, not dismissed)",
      "contact sheet / ledger / light table / series view (remembered per tab)",
      "this help (Escape closes)",
    ]) {
      assert.ok(help.includes(text), `Help lacks "${text}"`);
    }
    await screenshot(browser, "review-help-light");
    await browser.keys(["Escape"]);
    await waitForElement(browser, "[aria-label='Help']", { gone: true });
    // The next Space marks the open group's last-touched member Keep; it does not press the Help
    // button again.
    await browser.keys([" "]);
    await waitForElement(browser, ".member-tile [title='Marked as the keeper']");
    assert.equal(await browser.execute(() => document.querySelector("[aria-label='Help']") !== null), false);
    await press(browser, "z");
    await waitForElement(browser, ".member-tile [title='Marked as the keeper']", { gone: true });
  });

  it("focus mode's Space keeps the keeper and removes every copy but the protected one", async () => {
    // A group of three or more unmarked members where exactly one lies in a folder of its own.
    let found = null;
    for (let g = 0; g < 3000 && !found; g += 1) {
      const reply = await invoke(browser, "group_detail", { groupId: g });
      const detail = reply.v;
      if (detail.members.length < 3 || detail.dismissed || detail.members.some((m) => m.mark !== null)) continue;
      const folder = (m) => m.path.slice(0, m.path.lastIndexOf("/"));
      const folders = detail.members.map(folder);
      const lone = detail.members.find((m) => folders.filter((f) => f === folder(m)).length === 1);
      const keeper = [...detail.members].sort((a, b) => b.size_bytes - a.size_bytes || a.item_id - b.item_id)[0];
      if (lone && lone.item_id !== keeper.item_id) found = { detail, lone, folder: folder(lone), keeper };
    }
    assert.ok(found, "a group with one member in a folder of its own");
    const added = await invoke(browser, "add_folder_role", { path: found.folder, role: "Protected" });
    assert.equal(added.t, "ok", JSON.stringify(added));
    // Narrow the list to that group by its protected member's path, then open it in focus mode.
    await browser.execute((path) => {
      const search = document.querySelector("input[type=search]");
      search.value = path;
      search.dispatchEvent(new Event("input", { bubbles: true }));
    }, found.lone.path);
    await waitForText(browser, "(filtered from 50,000)");
    await browser.execute(() => document.activeElement?.blur());
    await openRow(browser, null, `#${found.detail.group_id}`);
    await press(browser, "F");
    await waitForElement(browser, "[aria-label='Focus mode — one group at a time']");
    await screenshot(browser, "review-focus-light");
    await press(browser, " ");
    await pollUntil(async () => (await invoke(browser, "group_detail", { groupId: found.detail.group_id })).v.members.map((m) => m.mark), {
      what: `every member but the keeper and the protected one marked Remove`,
      until: (marks) => marks.filter((m) => m === "Remove").length === marks.length - 2,
    });
    const now = (await invoke(browser, "group_detail", { groupId: found.detail.group_id })).v;
    for (const m of now.members) {
      const expected = m.item_id === found.keeper.item_id ? "Keep" : m.item_id === found.lone.item_id ? null : "Remove";
      assert.equal(m.mark, expected, `member #${m.item_id}`);
    }
    await press(browser, "Escape");
  });

  it("the Removals tab counts the marked files as the decision summary does", async () => {
    await clickButton(browser, "Removals");
    const summary = (await invoke(browser, "decision_summary", {})).v;
    const expected = `${summary.removals_marked.toLocaleString("en-US")} marked files`;
    await waitForText(browser, expected);
    await screenshot(browser, "review-removals-light");
    await clickButton(browser, "Groups");
  });

  it("looks right in dark and compact", async () => {
    await browser.execute(() => {
      const search = document.querySelector("input[type=search]");
      search.value = "";
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await waitForText(browser, "50,000 duplicate groups");
    const look = (key, value) =>
      pollUntil(() => browser.execute((key) => document.documentElement.dataset[key], key), {
        what: `the page's ${key} "${value}"`,
        until: (now) => now === value,
      });
    await choose(browser, "Theme", "dark");
    await look("theme", "dark");
    await press(browser, "1", { ctrlKey: true });
    await waitForRows(browser, ".contact-row .c-group, .contact-row .seal");
    await screenshot(browser, "review-contact-dark");
    await press(browser, "3", { ctrlKey: true });
    await waitForRows(browser, ".card-tile .card-foot");
    await screenshot(browser, "review-lighttable-dark");
    await choose(browser, "Theme", "light");
    await choose(browser, "Density", "compact");
    await look("theme", "light");
    await look("density", "compact");
    await press(browser, "1", { ctrlKey: true });
    await waitForRows(browser, ".contact-row .c-group, .contact-row .seal");
    await screenshot(browser, "review-contact-compact");
    await press(browser, "2", { ctrlKey: true });
    await waitForRows(browser, ".ledger-row .c-group");
    await screenshot(browser, "review-ledger-compact");
  });
});
