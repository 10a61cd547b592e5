// One mark on a large real review, in the real view (run under Xvfb by scripts/bench.sh): a
// library of 20,000 byte-identical pairs, all verified, so that every copy is planned for removal.
// A round presses the member key that clears one planned removal of the open group, and for the
// 1.5 s after it times app_version round trips one after another; the figure is the slowest of
// them against the slowest in 1.5 s of an idle program, the two sides alternating. For scale, the
// same mark followed by the whole audit report (what the header once read after every mark) is
// printed beside it.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { bmp24, freshFolders, invoke, pollUntil, recordEvents, settleInPage, startApp } from "../harness.js";
import { PAGE, openPastedPath, waitForText } from "../page_actions.js";
import { alternatingRounds, printFigure, ratiosOf } from "./rounds.js";

const PAIRS = 20_000;
const WINDOW_MS = 1500;
const SIDE = 32;
// The slowest round trip of a window is a noisy figure on a shared machine: more rounds than the
// fewest a figure takes.
const ROUNDS = 9;

// A small 24-bit BMP of noise from `seed`: every pair looks unlike every other.
function noiseBmp(seed) {
  const pixels = Buffer.alloc(SIDE * 3 * SIDE);
  let x = (seed * 2654435761 + 1) >>> 0;
  for (let at = 0; at < pixels.length; at += 1) {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    pixels[at] = x & 0xff;
  }
  return bmp24(SIDE, SIDE, pixels);
}

function makeLibrary(folders) {
  const library = path.join(folders.HOME, "library");
  for (let p = 0; p < PAIRS; p += 1) {
    const folder = path.join(library, `d${p % 200}`);
    if (p < 200) mkdirSync(folder, { recursive: true });
    const bytes = noiseBmp(p + 1);
    writeFileSync(path.join(folder, `p${p}.bmp`), bytes);
    writeFileSync(path.join(folder, `p${p} copy.bmp`), bytes);
  }
  return library;
}

// Counts the commands in flight and the names sent (the page looks fetch up at each call, so
// every call of the bridge passes here).
async function watchBridge(browser) {
  await browser.execute(() => {
    if (window.__mark_bench) return;
    window.__mark_bench = { in_flight: 0, sent: [] };
    const post = window.fetch;
    window.fetch = function (url, init) {
      if (!String(url).endsWith("/bridge")) return post.call(this, url, init);
      const watch = window.__mark_bench;
      watch.in_flight += 1;
      watch.sent.push(JSON.parse(init.body).cmd);
      const reply = post.call(this, url, init).then((response) => response.text());
      const done = () => {
        watch.in_flight -= 1;
      };
      reply.then(done, done);
      return reply.then((text) => ({ text: () => Promise.resolve(text) }));
    };
  });
}

// Opens the next group (j) and waits until its members show, one of them planned for removal,
// and the page has no command in flight.
async function nextGroupQuiet(browser) {
  await settleInPage(
    browser,
    "the next group open, with a planned removal, and the bridge quiet",
    () =>
      new Promise((done, fail) => {
        const heading = () => document.querySelector(".inspector h2")?.textContent ?? null;
        const before = heading();
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "j", bubbles: true }));
        let frames = 0;
        let quiet = 0;
        const check = () => {
          frames += 1;
          const tiles = [...document.querySelectorAll(".inspector .member-tile")];
          const images = [...document.querySelectorAll(".inspector img")];
          const ready =
            heading() !== before &&
            tiles.some((tile) => tile.classList.contains("is-remove")) &&
            images.every((img) => img.complete) &&
            window.__mark_bench.in_flight === 0;
          quiet = ready ? quiet + 1 : 0;
          // A few frames in a row with nothing in flight: the read-ahead has landed too.
          if (quiet >= 5) done();
          else if (frames > 3000) fail(`the next group did not settle (${heading()})`);
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
    [],
    { timeout: 120_000 },
  );
}

// Presses the key of the open group's planned removal (when `mark`), posts `extra` commands right
// after it (when given), then times app_version round trips one after another for WINDOW_MS;
// answers the slowest, the count and the commands the page sent meanwhile.
function slowestRoundTrip(browser, mark, extra) {
  return settleInPage(
    browser,
    `app_version round trips for ${WINDOW_MS} ms`,
    async (mark, extra, window_ms) => {
      const watch = window.__mark_bench;
      const first = watch.sent.length;
      const post = (cmd, args) =>
        fetch("/bridge", { method: "POST", body: JSON.stringify({ cmd, args }) }).then((response) => response.text());
      if (mark) {
        const tiles = [...document.querySelectorAll(".inspector .member-tile")];
        const n = tiles.findIndex((tile) => tile.classList.contains("is-remove")) + 1;
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: String(n), bubbles: true }));
      }
      for (const [cmd, args] of extra) void post(cmd, args);
      const started = performance.now();
      let slowest = 0;
      let count = 0;
      while (performance.now() - started < window_ms) {
        const t0 = performance.now();
        await post("app_version", {});
        slowest = Math.max(slowest, performance.now() - t0);
        count += 1;
      }
      return { slowest, count, sent: watch.sent.slice(first).filter((cmd) => cmd !== "app_version") };
    },
    [mark, extra, WINDOW_MS],
    { timeout: 60_000 },
  );
}

const folders = freshFolders("mark-bench");
const library = makeLibrary(folders);
const app = await startApp({ label: "mark-bench", folders });
try {
  const { browser } = app;
  await browser.url(PAGE);
  await recordEvents(browser);
  await openPastedPath(browser, library);
  await waitForText(browser, "duplicate groups", 900_000);
  // Every group verified: each copy is an automatic removal of the executable plan.
  const promoted = await invoke(browser, "promote_all", {}, { timeout: 900_000 });
  if (promoted.t !== "ok") throw new Error(`promote_all: ${JSON.stringify(promoted)}`);
  const accounting = await invoke(browser, "report_accounting", {});
  const planned = accounting.v.reclaimable_files;
  if (planned < PAIRS * 0.99) throw new Error(`only ${planned} planned removals: ${JSON.stringify(accounting)}`);
  // The thumbnail warm-up has ended once it reported every job done.
  await pollUntil(() => browser.execute(() => window.__e2e_events), {
    what: "thumbs-warmed with every thumbnail done",
    until: (events) => events.some((e) => e.name === "thumbs-warmed" && e.payload.done === e.payload.total),
    timeout: 900_000,
  });
  await watchBridge(browser);

  const sentAfterMark = [];
  const results = await alternatingRounds({
    idle: async () => {
      await nextGroupQuiet(browser);
      return (await slowestRoundTrip(browser, false, [])).slowest;
    },
    mark: async () => {
      await nextGroupQuiet(browser);
      const { slowest, sent } = await slowestRoundTrip(browser, true, []);
      if (!sent.includes("set_member_mark")) throw new Error(`the mark was not sent: ${sent.join(", ")}`);
      sentAfterMark.push(sent);
      return slowest;
    },
    mark_then_report: async () => {
      await nextGroupQuiet(browser);
      return (await slowestRoundTrip(browser, true, [["export_report", { format: "Json" }]])).slowest;
    },
  }, { rounds: ROUNDS });
  const fmt = (values) => values.map((v) => v.toFixed(1)).join(", ");
  console.log(`${planned} planned removals; the page sent after a mark: ${[...new Set(sentAfterMark.flat())].join(", ")}`);
  console.log(
    `slowest app_version round trip in ${WINDOW_MS} ms per round: idle ${fmt(results.idle)} ms; ` +
      `after a mark ${fmt(results.mark)} ms; after a mark and the whole report ${fmt(results.mark_then_report)} ms`,
  );
  printFigure("cheap_command_after_mark_vs_idle", ratiosOf(results.mark, results.idle), "ratio", "<=", 2);
} finally {
  await app.end();
}
