// The window outlives its page: the page's web process is killed by its pid while a review with
// marks is open, and the page comes back, says that it had stopped and shows the review with its
// marks; a second kill soon after shows the shell's message in its place (no reload loop), and
// "Try again" brings the page back. The program runs on throughout. A WebDriver session ends with
// the page's process ("session deleted because of page crash"), so the program is started here with
// its remote inspector, and after each stop the test opens a new session on the same program.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invoke, linesOf, pageProcess, pageProcesses, pollUntil, privateDisplay, reconnect, screenshot, startRunningApp } from "../harness.js";
import { press, scanDemoLibrary, waitForElement, waitForText } from "../page_actions.js";

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

async function clickTab(browser, label) {
  const clicked = await browser.execute((label) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
    button?.click();
    return button !== undefined;
  }, label);
  assert.ok(clicked, `no button "${label}"`);
}

// The review's Removals tab counts the marked files as the decision summary does.
async function removalsShow(browser, count) {
  await clickTab(browser, "Removals");
  await waitForText(browser, `${count.toLocaleString("en-US")} marked files`, 60_000);
  await clickTab(browser, "Groups");
}

const STOPPED = "This window's page stopped The page inside this window crashed, so it was loaded again.";

describe("the window outlives its page", () => {
  let app;
  let marked;
  // A display of this file's own: Return goes to this program's Try again, whatever other tests do.
  let display;
  before(async () => {
    display = await privateDisplay();
    // A second stop at any time after the first counts as soon after it: a slow machine does
    // not turn it into a reload.
    app = await startRunningApp({
      label: "page-process",
      env: { ...display.env, QUENDRY_AUTOMATION_PAGE_RESTART_MS: "600000" },
    });
    await waitForText(app.browser, "Choose a library");
    await scanDemoLibrary(app.browser);
    // One member marked for removal by hand, beside the demo's own marks.
    await press(app.browser, "j");
    await waitForElement(app.browser, ".inspector h2");
    await press(app.browser, "1");
    await waitForElement(app.browser, ".member-tile [title='Marked for removal']");
    marked = (await invoke(app.browser, "decision_summary", {})).v.removals_marked;
    assert.ok(marked > 0);
  });
  after(async () => {
    // The display goes even when the program did not end well: left running, it holds the run open.
    try {
      if (app) assert.equal(await app.end(), 0);
    } finally {
      if (display) await display.stop();
    }
  });

  it("a reload (F5) shows the review again, with no word of a stop", async () => {
    await app.browser.refresh();
    await waitForText(app.browser, "50,000 duplicate groups", 60_000);
    await removalsShow(app.browser, marked);
    assert.equal(await app.browser.execute(() => document.querySelector(".page-stopped")), null);
  });

  it("killed, the page comes back within seconds, says it had stopped, and shows the review with its marks", async () => {
    const first = await pageProcess(app);
    process.kill(first, "SIGKILL");
    await pollUntil(() => linesOf(app, "[shell] the page stopped (crashed); loading it again"), {
      what: "the program's word that it loads the page again",
      until: (lines) => lines.length === 1,
    });
    const browser = await reconnect(app);
    await waitForText(browser, STOPPED, 60_000);
    await waitForText(browser, "50,000 duplicate groups", 60_000);
    await removalsShow(browser, marked);
    await screenshot(browser, "page-stopped-notice");
    assert.ok(alive(app.pid), "the program ended with its page");
  });

  it("killed again soon after, the page gives way to the shell's message, and Try again brings it back", async () => {
    const before = linesOf(app, "[shell]").length;
    const second = await pageProcess(app);
    process.kill(second, "SIGKILL");
    await pollUntil(() => linesOf(app, "[shell]").slice(before), {
      what: "the program's word that it shows its message",
      until: (lines) => lines.length > 0,
    });
    assert.match(linesOf(app, "[shell]").at(-1), /^\[shell\] the page stopped again within \d+ seconds \(crashed\); showing a message in its place$/);
    assert.ok(alive(app.pid), "the program ended with its page");
    display.screenshot("page-stopped-message");
    // No page was loaded again by itself: no page process is started until Try again.
    assert.deepEqual(pageProcesses(app), [], "a page process was started without Try again");

    // Try again has the focus: Return on the window presses it.
    const [window] = display.windows(app.pid);
    assert.ok(window, "the program's window is not shown");
    display.key(window, "Return");
    await pollUntil(() => linesOf(app, "[shell] loading the page again (Try again)"), {
      what: "the program's word that it loads the page again on Try again",
      until: (lines) => lines.length === 1,
    });
    const browser = await reconnect(app);
    await waitForText(browser, STOPPED, 60_000);
    await waitForText(browser, "50,000 duplicate groups", 60_000);
    await removalsShow(browser, marked);
  });
});
