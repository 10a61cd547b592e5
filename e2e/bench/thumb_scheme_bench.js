// What one demo thumbnail costs the page (run under Xvfb by scripts/bench.sh): each demo
// thumbnail is an SVG placeholder, and the measurement workload's two contact-sheet passes load
// about 75,000 of them, so their cost sets how long a whole measurement run takes.
// - thumb:// placeholders of distinct items, six at once as the thumbnail loader runs them,
//   against the same SVG text as data: addresses loaded the same way in the same run: the ratio
//   is what the shell's scheme adds to the web view's own SVG work;
// - the same thumb:// addresses loaded again: a memory-cache hit, against the first load.
// A warm-up round is discarded; the rounds alternate their order so that running first or second
// cancels out, and each figure is the median of the rounds' ratios.
import { freshFolders, invoke, recordEvents, settleInPage, startApp, waitForScanEnd } from "../harness.js";
import { waitForText } from "../page_actions.js";
import { alternatingRounds, printFigure, ratiosOf } from "./rounds.js";

const BATCH = 1000;

// Loads `count` distinct images starting at item `first`, six at a time; answers ms per image.
async function msPerImage(browser, kind, first, count) {
  const result = await settleInPage(
    browser,
    `${count} ${kind} images from #${first}`,
    (kind, first, count) => {
      // The thumbnail placeholder as the shell builds it (hue and id text as the path gives them).
      const hue = (text) => {
        let hash = 0xcbf29ce484222325n;
        for (const c of new TextEncoder().encode(text)) {
          hash ^= BigInt(c);
          hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
        }
        return Number(hash % 360n);
      };
      const svg = (text) =>
        "data:image/svg+xml," +
        encodeURIComponent(
          `<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'>` +
            `<rect width='256' height='256' fill='hsl(${hue(text)},55%,52%)'/>` +
            `<rect x='24' y='24' width='208' height='160' fill='hsl(${hue(text)},65%,72%)'/>` +
            `<circle cx='76' cy='72' r='20' fill='hsl(${hue(text)},70%,88%)'/>` +
            `<text x='128' y='228' font-family='sans-serif' font-size='20' fill='white' ` +
            `text-anchor='middle'>#${text}</text></svg>`,
        );
      const address = (id) => (kind === "inline" ? svg(String(id)) : `thumb://localhost/${id}?e=0`);
      let next = first;
      let failed = 0;
      const began = performance.now();
      const lane = () =>
        new Promise((resolve) => {
          const step = () => {
            if (next >= first + count) return resolve();
            const image = new Image();
            image.decoding = "async";
            image.onload = step;
            image.onerror = () => {
              failed += 1;
              step();
            };
            image.src = address(next++);
          };
          step();
        });
      return Promise.all(Array.from({ length: 6 }, lane)).then(() => ({ ms: (performance.now() - began) / count, failed }));
    },
    [kind, first, count],
    { timeout: 120_000 },
  );
  if (result.failed) throw new Error(`${result.failed} ${kind} images failed to load`);
  return result.ms;
}

const app = await startApp({ label: "thumb-bench", folders: freshFolders("thumb-bench") });
const { browser } = app;
try {
  await browser.url("app://localhost/index.html");
  await waitForText(browser, "Choose a library");
  await recordEvents(browser);
  await invoke(browser, "select_library", { root: "mock://Photos" });
  await invoke(browser, "start_scan", { discardReview: true });
  await waitForScanEnd(browser);

  // Every round loads images of items no round loaded before.
  let first = 1;
  const results = await alternatingRounds({
    scheme: async () => {
      const cold = await msPerImage(browser, "scheme", first, BATCH);
      const warm = await msPerImage(browser, "scheme", first, BATCH);
      first += BATCH;
      return { cold, warm };
    },
    inline: async () => {
      const ms = await msPerImage(browser, "inline", first, BATCH);
      first += BATCH;
      return ms;
    },
  });
  const cold = results.scheme.map((r) => r.cold);
  const warm = results.scheme.map((r) => r.warm);
  const list = (values, decimals) => values.map((v) => v.toFixed(decimals)).join(", ");
  console.log(
    `ms per image (six at once, ${BATCH} per round): thumb:// placeholder ${list(cold, 2)}; ` +
      `data: SVG ${list(results.inline, 2)}; thumb:// again ${list(warm, 3)}`,
  );
  printFigure("thumb_scheme_over_inline_svg", ratiosOf(cold, results.inline), "ratio", "<=", 1.5);
  printFigure("thumb_warm_over_cold", ratiosOf(warm, cold), "ratio", "<=", 0.2, 3);
} finally {
  await app.end();
}
