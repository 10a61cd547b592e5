// The page's alerts and questions are the shell's own message boxes, titled with the product's
// name (not the page's address), and the page gets the answer the person gave. They are message
// boxes under automation too, which the test answers with keys, as a person does.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { freshFolders, invoke, pollUntil, privateDisplay, startApp } from "../harness.js";
import { PAGE, messageBoxes, waitForText } from "../page_actions.js";

// The display of this file's own: the keys go to this program's boxes, whatever other tests do.
let display;
const folders = freshFolders("dialogs");

describe("the page's dialogs", () => {
  let app;
  let boxes;
  before(async () => {
    display = await privateDisplay();
    app = await startApp({ label: "dialogs", folders, env: display.env });
    await app.browser.url(PAGE);
    await waitForText(app.browser, "Choose a library");
    boxes = await messageBoxes(display, app);
  });
  after(async () => {
    // The display goes even when the program did not end well: left running, it holds the run open.
    try {
      if (app) assert.equal(await app.end(), 0);
    } finally {
      if (display) await display.stop();
    }
  });

  // Opens the page's dialog of `kind` (the script call ends first), checks that it is a message
  // box titled with the product's name, answers it with `key`, and answers what the page got.
  async function ask(kind, message, key, shot = null) {
    await app.browser.execute(
      (kind, message) => {
        window.__e2e_answer = undefined;
        setTimeout(() => {
          window.__e2e_answer = { got: kind === "confirm" ? window.confirm(message) : (window.alert(message) ?? null) };
        }, 0);
      },
      kind,
      message,
    );
    assert.equal(await boxes.shown(), "Quendry Photo Cleaner");
    if (shot) display.screenshot(shot);
    await boxes.answer(key);
    return (await pollUntil(() => app.browser.execute(() => window.__e2e_answer), { what: "the page's answer", until: (a) => a !== undefined })).got;
  }

  it("a question answered OK is true to the page, and Escape is false", async () => {
    const question = "Discard the open review and rescan?";
    assert.equal(await ask("confirm", question, "Return", "native-question"), true);
    assert.equal(await ask("confirm", question, "Escape"), false);
  });

  it("an alert is closed with OK", async () => {
    assert.equal(await ask("alert", "The folder picker is unavailable on this system.", "Return", "native-alert"), null);
  });

  // Opens the folder chooser from the page (the script call ends first) and answers its window.
  async function openChooser(title) {
    await app.browser.execute((title) => {
      window.__e2e_folder = undefined;
      setTimeout(() => {
        fetch("/bridge", { method: "POST", body: JSON.stringify({ cmd: "shell:open_folder", args: { directory: true, multiple: false, title } }) })
          .then((response) => response.text())
          .then((text) => (window.__e2e_folder = { reply: JSON.parse(text) }));
      }, 0);
    }, title);
    // The chooser is the one window besides the main one, once it is there.
    const [shown] = await pollUntil(() => display.windows(boxes.pid, title).filter((w) => w !== boxes.main), {
      what: `the chooser "${title}"`,
      until: (w) => w.length === 1,
    });
    return shown;
  }
  // The driver answers an undefined value as null: the answer is wrapped.
  const chosen = async () =>
    (await pollUntil(() => app.browser.execute(() => window.__e2e_folder ?? null), { what: "the chooser's answer", until: (a) => a !== null })).reply;

  it("the folder chooser opens at the library's folder, and a path typed into it and Enter chooses it", async () => {
    const library = path.join(folders.HOME, "Pictures", "library");
    const copies = path.join(folders.HOME, "copies for later");
    mkdirSync(library, { recursive: true });
    mkdirSync(copies);
    assert.equal((await invoke(app.browser, "select_library", { root: library })).t, "ok");

    // At the library's folder, not "Recent": Enter chooses the folder it opened at.
    let chooser = await openChooser("Choose a library folder");
    display.screenshot("folder-chooser-opened");
    display.key(chooser, "Return");
    assert.deepEqual(await chosen(), { t: "ok", v: library });

    // A path typed after Ctrl+L, then Enter: that folder is the answer.
    chooser = await openChooser("Choose a folder for the copies");
    display.key(chooser, "ctrl+l");
    display.type(chooser, copies);
    display.screenshot("folder-chooser-typed");
    display.key(chooser, "Return");
    assert.deepEqual(await chosen(), { t: "ok", v: copies });
  });
});
