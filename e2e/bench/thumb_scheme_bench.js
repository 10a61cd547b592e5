// What one demo thumbnail costs the page (run under Xvfb by scripts/bench.sh): each demo
// thumbnail is an SVG placeholder, and the measurement workload's two contact-sheet passes load
// about 75,000 of them, so their cost sets how long a whole measurement run takes.
// - thumb:// placeholders of distinct items, six at once as the thumbnail loader runs them,
//   against the same SVG text as data: addresses loaded the same way in the same run: the ratio
//   is what the shell's scheme adds to the web view's own SVG work;
// - the same thumb:// addresses loaded again: a memory-cache hit, against the first load.
// Rounds alternate their order so that running first or second cancels out.
import { freshFolders, invoke, recordEvents, settleInPage, startApp, waitForScanEnd } from "../harness.js";
import { waitForText } from "../page_actions.js";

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
      Promise.all(Array.from({ length: 6 }, lane)).then(() =>
        done({ ms: (performance.now() - began) / count, failed }),
      );
    },
    kind,
    first,
    count,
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

  const scheme = [];
  const inline = [];
  const warm = [];
  let first = 1;
  for (const order of [["scheme", "inline"], ["inline", "scheme"], ["inline", "scheme"], ["scheme", "inline"]]) {
    for (const kind of order) {
      if (kind === "scheme") {
        scheme.push(await msPerImage(browser, "scheme", first, BATCH));
        warm.push(await msPerImage(browser, "scheme", first, BATCH));
      } else {
        inline.push(await msPerImage(browser, "inline", first, BATCH));
      }
      first += BATCH;
    }
  }
  const sum = (values) => values.reduce((a, b) => a + b, 0);
  const schemeMs = sum(scheme) / scheme.length;
  const inlineMs = sum(inline) / inline.length;
  const warmMs = sum(warm) / warm.length;
  console.log(
    `thumb:// placeholder ${schemeMs.toFixed(2)} ms per image, data: SVG ${inlineMs.toFixed(2)} ms, ` +
      `thumb:// again ${warmMs.toFixed(3)} ms (six at once, ${BATCH} per round)`,
  );
  console.log(`figure thumb_scheme_over_inline_svg ${(schemeMs / inlineMs).toFixed(2)} ratio target <= 1.5`);
  console.log(`figure thumb_warm_over_cold ${(warmMs / schemeMs).toFixed(3)} ratio target <= 0.2`);
} finally {
  await app.end();
}
