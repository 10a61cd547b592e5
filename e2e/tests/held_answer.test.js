// A page call answered long after it was made leaves the window alive, and the program never gives
// WebKit a value of a script context WebKit has let go. WebKit's UI process keeps one JavaScriptCore
// context for the page's messages and lets it go once nothing has used it for ten seconds; an
// answer built in that context afterwards corrupts the next one, which crashes the program when
// WebKit lets it go in turn. The release check follows WebKit's context ("script context made",
// "script context let go") and reports an answer of a context let go.
//
// Through the real window, as a person does it: "Choose folder…", the chooser left open until
// WebKit has let its context go with no call in between, a folder typed and Enter; then the window
// idles again until WebKit has let go of what the answer used.
import assert from "node:assert/strict";
import { appendFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { freshFolders, invoke, pollUntil, privateDisplay, releaseWatch, startApp } from "../harness.js";
import { PAGE, click, messageBoxes, waitForText } from "../page_actions.js";

// How long WebKit keeps its script context unused, and a margin for a loaded machine's timers.
const WEBKIT_IDLE_MS = 10_000;
const MARGIN_MS = 2_000;

// This program's lines of the check: the script contexts WebKit made and let go, and the answers
// built in one it had let go, each report with its backtrace.
function contexts(log, pid) {
  const text = existsSync(log) ? readFileSync(log, "utf8") : "";
  const lines = text.split("\n");
  const of = (what) => lines.filter((l) => l.startsWith(`${what} ${pid} `)).map((l) => l.split(" ").at(-1));
  return {
    text,
    made: of("script context made"),
    letGo: of("script context let go"),
    reports: text.split(/^(?=answer from a script context)/m).filter((r) => r.startsWith("answer from a script context")),
  };
}

// Waits, with no call of the page and no command of the driver, until WebKit's idle time has
// passed since `since` and WebKit has let go of every script context it made: the window has been
// idle long enough for WebKit to drop whatever the last call used.
async function idleUntilLetGo(log, pid, since, what) {
  return pollUntil(() => contexts(log, pid), {
    what,
    until: (c) => Date.now() - since >= WEBKIT_IDLE_MS + MARGIN_MS && c.made.every((ctx) => c.letGo.includes(ctx)),
    timeout: 90_000,
    interval: 200,
    show: (c) => (typeof c === "string" ? c : `made ${c.made.join(", ") || "none"}; let go ${c.letGo.join(", ") || "none"}`),
  });
}

describe("a page call answered after a pause", () => {
  let display;
  let app;
  let log;
  let boxes;
  const folders = freshFolders("held-answer");
  before(async () => {
    display = await privateDisplay();
    log = path.join(folders.HOME, "contexts.log");
    app = await startApp({ label: "held-answer", folders, env: { ...display.env, ...releaseWatch(log) } });
    await app.browser.url(PAGE);
    await waitForText(app.browser, "Choose a library");
    boxes = await messageBoxes(display, app);
  });
  after(async () => {
    try {
      if (app) assert.equal(await app.end(), 0);
    } finally {
      if (display) await display.stop();
      // The stage's own check (scripts/e2e.sh) reads this program's lines too.
      const stageLog = process.env.QUENDRY_E2E_RELEASE_LOG;
      if (stageLog && log && existsSync(log)) appendFileSync(stageLog, readFileSync(log));
    }
  });

  it("the folder chooser answered after WebKit let its script context go, then the window idle again", async () => {
    const library = path.join(folders.HOME, "Pictures", "held");
    mkdirSync(library, { recursive: true });
    const { browser } = app;
    await click(browser, "Choose folder…");
    const [chooser] = await pollUntil(() => display.windows(boxes.pid, "Choose a library folder").filter((w) => w !== boxes.main), {
      what: "the folder chooser",
      until: (w) => w.length === 1,
    });
    const opened = Date.now();
    await idleUntilLetGo(log, boxes.pid, opened, "WebKit to let go of its script context while the chooser is open");

    display.key(chooser, "ctrl+l");
    display.type(chooser, library);
    display.key(chooser, "Return");
    const answered = Date.now();
    await idleUntilLetGo(log, boxes.pid, answered, "WebKit to let go of its script context again after the answer");

    const seen = contexts(log, boxes.pid);
    assert.deepEqual(seen.reports, [], `answers of a script context WebKit let go; the log:\n${seen.text}`);
    assert.ok(seen.letGo.length > 0, `the check saw WebKit make and let go no script context; the log:\n${seen.text}`);
    // Alive, and the page took the chosen folder.
    assert.doesNotThrow(() => process.kill(boxes.pid, 0), "the program is gone");
    await waitForText(browser, "held", 60_000);
    assert.equal((await invoke(browser, "app_version", {})).t, "ok");
  });
});
