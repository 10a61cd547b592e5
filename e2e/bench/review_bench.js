// The review list under a fling in the real view (run under Xvfb by scripts/bench.sh): for each
// list style, 150 frames of 50 rows each and then 150 jumps across the demo's 50,000 groups,
// driven from requestAnimationFrame; the reference is a plain list of as many rows of the same
// height, built in the same view in the same run. Also: the most list rows in the document at
// once against the visible rows plus both overscans, window starts asked more than once, and the
// elements built per frame of the fling.
import { painted, pollUntil, settleInPage, startApp } from "../harness.js";
import { PAGE, clickWhenShown, waitForText } from "../page_actions.js";

const STYLES = [
  { name: "contact", key: "1", row: 96, overscan: 5, per_row: 1 },
  { name: "ledger", key: "2", row: 34, overscan: 24, per_row: 1 },
  { name: "lighttable", key: "3", row: 300, overscan: 2, per_row: null },
];

// Scrolls `element` for 300 frames; answers the frame intervals and the most rows seen at once.
// A fling of 300 frames takes tens of seconds under software rendering.
function fling(browser, selector, row_height, rows_selector) {
  return settleInPage(
    browser,
    `a fling of ${selector}`,
    (selector, row_height, rows_selector) =>
      new Promise((done) => {
        const element = document.querySelector(selector);
        const intervals = [];
        let most = 0;
        // Elements the page builds while the list moves: the work a fling costs, counted.
        let built = 0;
        const observer = new MutationObserver((records) => {
          for (const record of records) {
            for (const node of record.addedNodes) {
              if (node.nodeType === 1) built += 1 + node.getElementsByTagName("*").length;
            }
          }
        });
        observer.observe(element, { childList: true, subtree: true });
        let frame = 0;
        let last = performance.now();
        let seed = 12345;
        const step = (now) => {
          intervals.push(now - last);
          last = now;
          most = Math.max(most, document.querySelectorAll(rows_selector).length);
          const max = element.scrollHeight - element.clientHeight;
          if (frame < 150) element.scrollTop = Math.min(max, element.scrollTop + 50 * row_height);
          else {
            seed = (seed * 1103515245 + 12345) >>> 0;
            element.scrollTop = (seed / 4294967296) * max;
          }
          frame += 1;
          if (frame < 300) requestAnimationFrame(step);
          else {
            observer.disconnect();
            done({ intervals: intervals.slice(1), most, built, height: element.clientHeight, width: element.clientWidth });
          }
        };
        element.scrollTop = 0;
        requestAnimationFrame((now) => {
          last = now;
          requestAnimationFrame(step);
        });
      }),
    [selector, row_height, rows_selector],
    { timeout: 300_000 },
  );
}

// Waits until the list shows rows and none of them is still loading.
async function waitForLoadedRows(browser, what) {
  await pollUntil(
    () =>
      browser.execute(() => ({
        rows: document.querySelectorAll(".review-list-pane .list-row").length,
        loading: document.querySelectorAll(".review-list-pane .row-loading").length,
      })),
    { what, until: (seen) => seen.rows > 0 && seen.loading === 0 },
  );
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const app = await startApp({ label: "review-bench" });
try {
  const { browser } = app;
  await browser.url(PAGE);
  await clickWhenShown(browser, "mock://Photos");
  await waitForText(browser, "50,000 duplicate groups", 60_000);
  await browser.execute(() => {
    const handler = window.webkit.messageHandlers.quendry;
    const post = handler.postMessage.bind(handler);
    window.__bench_handler = handler;
    window.__bench_calls = [];
    handler.postMessage = (message) => {
      window.__bench_calls.push({ cmd: message.cmd, start: message.args?.start });
      return post(message);
    };
  });

  let frame_p50 = 0;
  for (const style of STYLES) {
    await browser.execute((key) => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true }));
    }, style.key);
    await waitForLoadedRows(browser, `the ${style.name} rows`);
    // A fresh generation, so that every window of the fling is asked within it.
    await browser.execute(() => {
      const chip = [...document.querySelectorAll("[aria-label='Tier'] button")].find((b) => b.textContent.trim() === "All");
      chip.click();
    });
    await waitForLoadedRows(browser, `the ${style.name} rows of all tiers`);
    await browser.execute(() => (window.__bench_calls.length = 0));
    const list = await fling(browser, ".review-list-pane .list-scroll", style.row, ".review-list-pane .list-row");
    const starts = await browser.execute(() =>
      window.__bench_calls.filter((c) => c.cmd === "group_window").map((c) => c.start),
    );
    const repeated = starts.length - new Set(starts).size;

    // The reference: a plain list of 50,000 rows of the same height in a box of the same size.
    const rows = style.per_row === null ? Math.ceil(50_000 / Math.max(1, Math.floor((list.width - 28) / 236))) : 50_000;
    await browser.execute(
      (rows, row_height, width, height) => {
        const box = document.createElement("div");
        box.id = "bench-reference";
        box.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px;overflow-y:auto;z-index:99;background:var(--pane)`;
        const body = document.createDocumentFragment();
        for (let i = 0; i < rows; i += 1) {
          const row = document.createElement("div");
          row.className = "bench-row";
          row.style.cssText = `height:${row_height}px;border-bottom:1px solid var(--hairline)`;
          row.textContent = `#${i}`;
          body.appendChild(row);
        }
        box.appendChild(body);
        document.body.appendChild(box);
      },
      rows,
      style.row,
      list.width,
      list.height,
    );
    await painted(browser);
    const reference = await fling(browser, "#bench-reference", style.row, "#bench-reference > .bench-row:nth-child(-n+1)");
    await browser.execute(() => document.getElementById("bench-reference").remove());

    const p50 = quantile(list.intervals, 0.5);
    const p95 = quantile(list.intervals, 0.95);
    const r50 = quantile(reference.intervals, 0.5);
    const r95 = quantile(reference.intervals, 0.95);
    frame_p50 = r50;
    console.log(
      `${style.name}: p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms; plain list p50 ${r50.toFixed(1)} ms, p95 ${r95.toFixed(1)} ms; ${starts.length} windows; ${(list.built / list.intervals.length).toFixed(0)} elements built a frame`,
    );
    const visible = Math.ceil(list.height / style.row) + 1;
    console.log(`figure review_fling_${style.name}_p50_ratio ${(p50 / r50).toFixed(2)} ratio target <= 1.5`);
    console.log(`figure review_fling_${style.name}_p95_ratio ${(p95 / r95).toFixed(2)} ratio target <= 1.5`);
    console.log(`figure review_dom_rows_${style.name} ${list.most} rows target <= ${visible + 2 * style.overscan}`);
    console.log(`figure review_windows_asked_twice_${style.name} ${repeated} calls target <= 0`);
  }

  // j to the next group's detail painted: from the key press to the frame after the heading
  // changed, 60 times. Also the time until the heading changed (the page's and the bridge's work,
  // no frame), and the painted time in frames of the plain list measured above, since a frame of
  // the view itself takes far longer under software rendering on a busy machine than on a desktop.
  const steps = await settleInPage(
    browser,
    "60 steps of j",
    () =>
      new Promise((done) => {
        const times = [];
        const applied = [];
        const heading = () => document.querySelector(".inspector h2")?.textContent ?? null;
        const one = () => {
          const before = heading();
          const t0 = performance.now();
          let seen = null;
          const observer = new MutationObserver(() => {
            if (seen === null && heading() !== before) seen = performance.now() - t0;
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
          document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "j", bubbles: true }));
          const wait = () => {
            if (heading() !== before) {
              requestAnimationFrame(() => {
                observer.disconnect();
                times.push(performance.now() - t0);
                applied.push(seen ?? times[times.length - 1]);
                if (times.length < 60) setTimeout(one, 20);
                else done({ times, applied });
              });
            } else requestAnimationFrame(wait);
          };
          requestAnimationFrame(wait);
        };
        one();
      }),
    [],
    { timeout: 300_000 },
  );
  const shown = steps.times.slice(10);
  const applied = steps.applied.slice(10);
  const j95 = quantile(shown, 0.95);
  console.log(
    `j to detail: p50 ${quantile(shown, 0.5).toFixed(1)} ms, p95 ${j95.toFixed(1)} ms; heading changed p50 ${quantile(applied, 0.5).toFixed(1)} ms, p95 ${quantile(applied, 0.95).toFixed(1)} ms; a plain-list frame p50 ${frame_p50.toFixed(1)} ms`,
  );
  console.log(`figure review_j_to_detail_p95 ${j95.toFixed(1)} ms target <= 50`);
  // 50 ms is three frames at 60 frames a second.
  console.log(`figure review_j_to_detail_p95_frames ${(j95 / frame_p50).toFixed(2)} frames target <= 3`);
} finally {
  await app.end();
}
