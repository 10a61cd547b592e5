// The page's alerts and questions are the shell's own message boxes, titled with the product's
// name (not the page's address), and the page gets the answer the person gave. Under automation
// the driver answers only the web view's own dialogs: QUENDRY_AUTOMATION_NATIVE_DIALOGS=1 keeps
// the message boxes, which the test answers with keys, as a person does.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { freshFolders, invoke, pollUntil, privateDisplay, processesUnder, program, startApp } from "../harness.js";
import { PAGE, waitForText } from "../page_actions.js";

// The program under the driver: the descendant of the driver's process named after it.
const programPid = (driver) => processesUnder(driver).find((p) => p.comm === path.basename(program))?.pid ?? null;

// The display of this file's own: the keys go to this program's boxes, whatever other tests do.
let display;
const folders = freshFolders("dialogs");

describe("the page's dialogs", () => {
  let app;
  let pid;
  let main;
  before(async () => {
    display = await privateDisplay();
    app = await startApp({ label: "dialogs", folders, env: { ...display.env, QUENDRY_AUTOMATION_NATIVE_DIALOGS: "1" } });
    await app.browser.url(PAGE);
    await waitForText(app.browser, "Choose a library");
    pid = await pollUntil(() => programPid(app.driverPid), { what: "the program's process", until: (p) => p !== null });
    [main] = await pollUntil(() => display.windows(pid), { what: "the program's window", until: (w) => w.length === 1 });
  });
  after(async () => {
    if (app) assert.equal(await app.end(), 0);
    if (display) await display.stop();
  });

  // Opens the page's dialog of `kind` (the script call ends first), answers it with `key`, and
  // answers what the page got.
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
    await pollUntil(() => display.windows(pid).filter((w) => w !== main), {
      what: "the program's message box, titled with the product's name",
      until: (w) => w.length === 1,
    });
    if (shot) display.screenshot(shot);
    // The box is looked up again for the key: a window GTK has just replaced is no longer there.
    await pollUntil(
      () => {
        const [box] = display.windows(pid).filter((w) => w !== main);
        display.key(box, key);
        return true;
      },
      { what: `the key ${key} on the message box` },
    );
    await pollUntil(() => display.windows(pid).filter((w) => w !== main), { what: "the message box to close", until: (w) => w.length === 0 });
    return (await pollUntil(() => app.browser.execute(() => window.__e2e_answer), { what: "the page's answer", until: (a) => a !== undefined })).got;
  }

  it("a question answered OK is true to the page, and Escape is false", async () => {
    const question = "Discard the open review and rescan?";
    assert.equal(await ask("confirm", question, "Return", "native-question"), true);
    assert.equal(await ask("confirm", question, "Escape"), false);
  });

  it("an alert is closed with OK", async () => {
    assert.equal(await ask("alert", "The folder picker is unavailable on this system.", "Return"), null);
  });

  // Opens the folder chooser from the page (the script call ends first) and answers its window.
  async function openChooser(title) {
    await app.browser.execute((title) => {
      window.__e2e_folder = undefined;
      setTimeout(() => {
        window.webkit.messageHandlers.quendry
          .postMessage({ cmd: "shell:open_folder", args: { directory: true, multiple: false, title } })
          .then((text) => (window.__e2e_folder = { reply: JSON.parse(text) }));
      }, 0);
    }, title);
    // The search finds the dialog and, under its title, the main window it is modal over: the dialog
    // is the last one shown.
    const shown = await pollUntil(() => display.windows(pid, title), { what: `the chooser "${title}"`, until: (w) => w.length > 0 });
    return shown.at(-1);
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
