// What a person does on the page, as the end-to-end tests do it: read the text, wait for a text,
// press a button by its label, choose in a select, press a key, type into a field.
import assert from "node:assert/strict";
import path from "node:path";
import { pollUntil, processesUnder, program } from "./harness.js";

export const PAGE = "app://localhost/index.html";

export const bodyText = (browser) => browser.execute(() => document.body.innerText);

export async function waitForText(browser, text, timeout = 30_000) {
  await pollUntil(() => bodyText(browser), { what: `the text "${text}"`, until: (body) => body.includes(text), timeout });
}

/**
 * Starts watching, inside the page, for `text` to show, and answers a function that waits until it
 * has shown at any time since. For a text shown only briefly (the demo scan's screen lasts about
 * three seconds), which a loaded machine's round trips could outlast between two looks. Call it
 * before the action that shows the text, and before any message box the action asks first (while
 * one is open the driver runs no script in the page).
 */
export async function watchForText(browser, text) {
  const id = await browser.execute((text) => {
    window.__e2e_watch = (window.__e2e_watch ?? 0) + 1;
    const id = window.__e2e_watch;
    const seen = (window.__e2e_seen ??= {});
    seen[id] = false;
    const watch = new MutationObserver(() => look());
    const look = () => {
      if (!document.body.innerText.includes(text)) return;
      seen[id] = true;
      watch.disconnect();
    };
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    look();
    return id;
  }, text);
  return (timeout = 30_000) =>
    pollUntil(() => browser.execute((id) => window.__e2e_seen[id], id), { what: `the text "${text}" at any time`, until: Boolean, timeout });
}

/** Waits until the text is no longer shown. */
export async function waitForTextGone(browser, text, timeout = 30_000) {
  await pollUntil(() => bodyText(browser), { what: `"${text}" to go`, until: (body) => !body.includes(text), timeout });
}

/** Whether an enabled button whose text (or title) holds the label shows. */
export function hasButton(browser, label) {
  return browser.execute(
    (label) =>
      [...document.querySelectorAll("button")].some(
        (b) => (b.textContent.includes(label) || b.title === label) && !b.disabled && b.offsetParent !== null,
      ),
    label,
  );
}

// Presses the enabled, shown button whose text (or title) holds the label; answers whether one
// was, or null when the press opened a native question before the call could answer.
const pressButton = (browser, label) =>
  browser.execute((label) => {
    const button = [...document.querySelectorAll("button")].find(
      (b) => (b.textContent.includes(label) || b.title === label) && !b.disabled && b.offsetParent !== null,
    );
    if (!button) return false;
    button.click();
    return true;
  }, label);

export async function click(browser, label) {
  assert.ok((await pressButton(browser, label)) !== false, `no enabled button "${label}"`);
}

/** Presses the button once it shows enabled: looking and pressing are one call, so a button that
 * is disabled again between the two (a re-render, a load) is simply tried again. */
export async function clickWhenShown(browser, label, timeout = 30_000) {
  await pollUntil(() => pressButton(browser, label), {
    what: `an enabled button "${label}" to press`,
    until: (pressed) => pressed !== false,
    timeout,
  });
}

/** Presses "Verify all identical" and waits until the verification has ended: the button reads
 * "Verifying…" from the press until the answer, and the plan built afterwards sees its result. */
export async function verifyAllIdentical(browser, timeout = 120_000) {
  await clickWhenShown(browser, "Verify all identical");
  await pollUntil(() => hasButton(browser, "Verify all identical"), { what: "the verification to end", timeout });
}

/** From the review: verifies the identical groups and builds the plan preview. */
export async function buildPlanPreview(browser) {
  await verifyAllIdentical(browser);
  await clickWhenShown(browser, "Plan preview");
  await clickWhenShown(browser, "Build plan preview");
}

/** Acknowledges the built plan, once its acknowledgement has come with it, and confirms it. */
export async function confirmPlan(browser) {
  await pollUntil(
    () =>
      browser.execute(() => {
        const box = document.querySelector(".acknowledge input");
        if (!box || box.disabled) return false;
        if (!box.checked) box.click();
        return true;
      }),
    { what: "the built plan's acknowledgement box", timeout: 120_000 },
  );
  await clickWhenShown(browser, "Confirm this plan");
}

export async function choose(browser, label, value) {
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

/** A key press as the page hears it, on the focused element; `mods` as the event's (ctrlKey: true). */
export async function press(browser, key, mods = {}) {
  await browser.execute(
    (key, mods) => {
      const target = document.activeElement ?? document.body;
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }));
    },
    key,
    mods,
  );
}

/** Types into a text field (found by a CSS selector) as input events would. */
export async function type(browser, selector, text) {
  await browser.execute(
    (selector, text) => {
      const field = document.querySelector(selector);
      field.value = text;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    },
    selector,
    text,
  );
}

/** Counts the calls of named commands from now on, keeping the bridge as it was. */
export async function countCommands(browser) {
  await browser.execute(() => {
    if (window.__e2e_counts) return;
    window.__e2e_counts = {};
    // The page looks fetch up at each call: every call of the bridge passes here.
    const post = window.fetch;
    window.fetch = function (url, init) {
      if (String(url).endsWith("/bridge")) {
        const { cmd } = JSON.parse(init.body);
        window.__e2e_counts[cmd] = (window.__e2e_counts[cmd] ?? 0) + 1;
      }
      return post.call(this, url, init);
    };
  });
}

export const commandCounts = (browser) => browser.execute(() => ({ ...window.__e2e_counts }));

/**
 * The program's message boxes (the page's alerts and questions) on a private display (harness.js
 * `privateDisplay`), for the program of `app` started on it (`pid` is its process, `main` its
 * window). `shown()` waits for the one box over the program's window and answers its title;
 * `answer(key)` presses `key` on it, as a person does, and waits until it has closed. While a box
 * is open the driver refuses to run script in the page ("unexpected alert open").
 */
export async function messageBoxes(display, app) {
  const pid = await pollUntil(() => processesUnder(app.driverPid).find((p) => p.comm === path.basename(program))?.pid ?? null, {
    what: "the program's process",
    until: (p) => p !== null,
  });
  const [main] = await pollUntil(() => display.windows(pid), { what: "the program's window", until: (w) => w.length === 1 });
  display.pointerAway();
  // The windows besides the main one that have a title (GTK keeps untitled windows of its own),
  // with their titles; a window GTK has just replaced is no longer there and is left out.
  const boxes = () =>
    display
      .allWindows(pid)
      .filter((w) => w !== main)
      .flatMap((id) => {
        try {
          const title = display.name(id);
          return title === "" ? [] : [{ id, title }];
        } catch {
          return [];
        }
      });
  return {
    pid,
    main,
    async shown() {
      const [shown] = await pollUntil(boxes, { what: "the program's message box", until: (found) => found.length === 1 });
      return shown.title;
    },
    async answer(key) {
      // Once to each box (a second press could reach the window under it); a box the key could not
      // be given to, one GTK has just replaced, is tried again.
      const pressed = new Set();
      await pollUntil(
        () => {
          const open = boxes();
          for (const box of open.filter((b) => !pressed.has(b.id))) {
            try {
              display.key(box.id, key);
              pressed.add(box.id);
            } catch {
              // looked at again
            }
          }
          return open;
        },
        { what: `the message box to close on the key ${key}`, until: (open) => open.length === 0 },
      );
    },
  };
}

/** From the picker, scans the demo library and waits for its review. */
export async function scanDemoLibrary(browser) {
  await clickWhenShown(browser, "mock://Photos");
  await waitForText(browser, "50,000 duplicate groups", 60_000);
}

/** On the picker, opens the library at a pasted path. */
export async function openPastedPath(browser, library) {
  await waitForText(browser, "Choose a library");
  await type(browser, "#paste-path", library);
  await click(browser, "Use path");
}

/**
 * Opens the first group of the review list: its row is clicked until `opened` (a CSS selector of
 * what the open group shows) is there. The heading can come before the rows, and a row drawn anew
 * (a resize, a reload of the list's window) can take a click that opens nothing, so one click is
 * never trusted.
 */
export async function openFirstGroup(browser, opened, timeout = 30_000) {
  await pollUntil(
    () =>
      browser.execute((opened) => {
        if (document.querySelector(opened) !== null) return true;
        document.querySelector(".review-list-pane .list-row")?.click();
        return false;
      }, opened),
    { what: `the first group opened (${opened})`, until: (open) => open, timeout },
  );
}

/** Waits until an element matching the CSS selector shows, or with `gone`, until none does. */
export async function waitForElement(browser, selector, { gone = false, timeout = 30_000 } = {}) {
  await pollUntil(() => browser.execute((selector) => document.querySelector(selector) !== null, selector), {
    what: `${selector} to ${gone ? "go" : "show"}`,
    until: (shows) => shows !== gone,
    timeout,
  });
}

/** Waits until `count` elements match the CSS selector. */
export async function waitForCount(browser, selector, count, timeout = 30_000) {
  await pollUntil(() => browser.execute((selector) => document.querySelectorAll(selector).length, selector), {
    what: `${count} of ${selector}`,
    until: (n) => n === count,
    timeout,
  });
}
