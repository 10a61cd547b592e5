// The page in the real program: the picker, a demo scan to the review, the discard question,
// About, display settings kept across a restart, and the trash self-check banner.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, describe, it } from "node:test";
import { freshFolders, screenshot, startApp } from "../harness.js";

const PAGE = "app://localhost/index.html";

async function open(label, folders) {
  const app = await startApp({ label, folders });
  await app.browser.url(PAGE);
  return app;
}

const bodyText = (browser) => browser.execute(() => document.body.innerText);

async function waitForText(browser, text, timeout = 30_000) {
  await browser.waitUntil(async () => (await bodyText(browser)).includes(text), {
    timeout,
    interval: 50,
    timeoutMsg: `"${text}" did not show`,
  });
}

async function click(browser, label) {
  const clicked = await browser.execute((label) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.includes(label));
    if (!button || button.disabled) return false;
    button.click();
    return true;
  }, label);
  assert.ok(clicked, `no enabled button "${label}"`);
}

async function clickWhenShown(browser, label) {
  await browser.waitUntil(
    () =>
      browser.execute(
        (label) => [...document.querySelectorAll("button")].some((b) => b.textContent.includes(label) && !b.disabled),
        label,
      ),
    { timeout: 30_000, interval: 50, timeoutMsg: `no button "${label}"` },
  );
  await click(browser, label);
}

async function choose(browser, label, value) {
  await browser.execute(
    (label, value) => {
      const select = document.querySelector(`select[aria-label="${label}"]`);
      select.value = value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    },
    label,
    value,
  );
}

describe("page", () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.end().catch(() => {});
  });

  it("shows the picker, keeps dismissed cards and Dark across a restart, and reports the updater", async () => {
    const folders = freshFolders("page-start");
    let app = await open("page-start", folders);
    running.push(app);
    await waitForText(app.browser, "Choose a library");
    await waitForText(app.browser, "mock://Pictures/Mock Library");
    const rows = await app.browser.execute(() =>
      [...document.querySelectorAll(".library-row")].map((row) => row.innerText.replace(/\s+/g, " ").trim()),
    );
    assert.deepEqual(rows, ["mock://Photos not opened yet", "mock://Pictures/Mock Library not opened yet"]);
    assert.equal(await app.browser.execute(() => document.querySelectorAll(".banner").length), 0);
    await screenshot(app.browser, "page-picker-light");

    await click(app.browser, "v0.5.6");
    const about = await app.browser.execute(() => document.querySelector("[role=dialog]").innerText);
    assert.match(about, /Version 0\.5\.6/);
    assert.match(about, /dev\.brevalith\.app/);
    await screenshot(app.browser, "page-about-light");
    await click(app.browser, "Close");

    await click(app.browser, "Dismiss");
    await choose(app.browser, "Theme", "dark");
    assert.equal(await app.browser.execute(() => document.documentElement.dataset.theme), "dark");
    assert.match(app.output(), /\[updater\] check failed: updates are not configured in this build/);
    assert.equal(await app.end(), 0);
    running.pop();

    app = await open("page-start", folders);
    running.push(app);
    await waitForText(app.browser, "Choose a library");
    assert.equal(await app.browser.execute(() => document.documentElement.dataset.theme), "dark");
    assert.ok(!(await bodyText(app.browser)).includes("How matching works"), "the intro cards stay dismissed");
    await screenshot(app.browser, "page-picker-dark");
    await click(app.browser, "v0.5.6");
    await screenshot(app.browser, "page-about-dark");
    assert.equal(await app.end(), 0);
    running.pop();
  });

  it("scans a demo library to the review; Abort is refused meanwhile; the discard question guards the marks", async () => {
    const app = await open("page-scan");
    running.push(app);
    // The demo scan lasts about three seconds: Abort is pressed inside the page the moment the
    // scan screen shows it, not after a round trip of the driver that a loaded machine can stretch
    // past the scan's end.
    await app.browser.execute(() => {
      const press = () => {
        const abort = [...document.querySelectorAll("button")].find(
          (b) => b.textContent.includes("Abort scan") && !b.disabled,
        );
        abort?.click();
        return abort !== undefined;
      };
      const watch = new MutationObserver(() => {
        if (press()) watch.disconnect();
      });
      watch.observe(document.body, { childList: true, subtree: true });
    });
    await clickWhenShown(app.browser, "mock://Photos");
    await waitForText(app.browser, "Abort failed: ScanFailed: no scan in progress");
    await screenshot(app.browser, "page-scan-light");
    await waitForText(app.browser, "50,000 duplicate groups");

    // The demo review comes with marks: going back and picking a library asks first.
    await click(app.browser, "Change");
    await clickWhenShown(app.browser, "mock://Pictures/Mock Library");
    await app.browser.waitUntil(async () => {
      try {
        await app.browser.getAlertText();
        return true;
      } catch {
        return false;
      }
    });
    assert.match(
      await app.browser.getAlertText(),
      /^The open review has marks in \d+ group\(s\)\. Choosing a library replaces the review and discards them\.\n\nDiscard the open review and rescan\?$/,
    );
    await app.browser.dismissAlert();
    await waitForText(app.browser, "50,000 duplicate groups");
    const summary = await app.browser.executeAsync((done) => {
      window.webkit.messageHandlers.quendry.postMessage({ cmd: "decision_summary", args: {} }).then(done);
    });
    assert.ok(JSON.parse(summary).v.groups_with_marks > 0, "declining keeps the native review");

    await click(app.browser, "Change");
    await clickWhenShown(app.browser, "mock://Pictures/Mock Library");
    await app.browser.waitUntil(async () => {
      try {
        await app.browser.getAlertText();
        return true;
      } catch {
        return false;
      }
    });
    await app.browser.acceptAlert();
    await waitForText(app.browser, "Scanning library…");
    await waitForText(app.browser, "50,000 duplicate groups");
    await choose(app.browser, "Theme", "dark");
    await click(app.browser, "Change");
    await clickWhenShown(app.browser, "mock://Photos");
    await app.browser.waitUntil(async () => {
      try {
        await app.browser.getAlertText();
        return true;
      } catch {
        return false;
      }
    });
    await app.browser.acceptAlert();
    await waitForText(app.browser, "Scanning library…");
    await screenshot(app.browser, "page-scan-dark");
  });

  it("shows the trash banner when the self-check fails", async () => {
    const folders = freshFolders("page-trash");
    // A file where the home trash folder belongs: nothing can be moved there.
    mkdirSync(folders.XDG_DATA_HOME, { recursive: true });
    writeFileSync(path.join(folders.XDG_DATA_HOME, "Trash"), "not a folder");
    const app = await open("page-trash", folders);
    running.push(app);
    await waitForText(app.browser, "Trash check failed");
    await screenshot(app.browser, "page-trash-light");
  });
});
