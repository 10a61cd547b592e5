// Bridge round trips in the real view (run under Xvfb by scripts/bench.sh):
// - group_window of 100 rows after a demo scan, p50 and p95;
// - app_version while six thumbnail misses render, against app_version idle in the same run.
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { freshFolders, invoke, makePhoto, recordEvents, settleInPage, startApp, waitForScanEnd } from "../harness.js";

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// Round trips timed inside the page, `count` of them one after another.
async function timeCalls(browser, cmd, args, count) {
  return settleInPage(
    browser,
    `${count} ${cmd} round trips`,
    async (cmd, args, count) => {
      const times = [];
      while (times.length < count) {
        const t0 = performance.now();
        await window.webkit.messageHandlers.quendry.postMessage({ cmd, args });
        times.push(performance.now() - t0);
      }
      return times;
    },
    [cmd, args, count],
    { timeout: 120_000 },
  );
}

const folders = freshFolders("bench");
const library = path.join(folders.HOME, "library");
mkdirSync(library);
for (let i = 0; i < 6; i++) {
  const photo = path.join(folders.HOME, `photo${i}.webp`);
  makePhoto(photo, 1000 + i);
  copyFileSync(photo, path.join(library, `p${i}a.webp`));
  copyFileSync(photo, path.join(library, `p${i}b.webp`));
}
const app = await startApp({ label: "bench", folders });
try {
  const { browser } = app;
  await browser.url("app://localhost/index.html");

  await recordEvents(browser);
  await invoke(browser, "select_library", { root: "mock://Photos" });
  await invoke(browser, "start_scan", {});
  await waitForScanEnd(browser);
  await timeCalls(browser, "group_window", { start: 0, count: 100 }, 20);
  const windows = await timeCalls(browser, "group_window", { start: 0, count: 100 }, 300);
  const p50 = quantile(windows, 0.5);
  const p95 = quantile(windows, 0.95);
  console.log(`group_window (100 rows): p50 ${p50.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms`);

  await recordEvents(browser);
  await invoke(browser, "select_library", { root: library });
  await invoke(browser, "start_scan", {});
  await waitForScanEnd(browser);
  const idle = quantile(await timeCalls(browser, "app_version", {}, 100), 0.5);
  // Six misses at once (item ids 1, 3, 5, ... are one copy of each photo), then app_version
  // round trips while they render.
  const busy = await settleInPage(
    browser,
    "app_version round trips while six thumbnails render",
    async () => {
      let pending = 6;
      const started = performance.now();
      for (let id = 1; id <= 11; id += 2) {
        const img = new Image();
        img.onload = img.onerror = () => {
          pending -= 1;
        };
        img.src = `thumb://localhost/${id}?e=bench`;
      }
      const times = [];
      do {
        const t0 = performance.now();
        await window.webkit.messageHandlers.quendry.postMessage({ cmd: "app_version", args: {} });
        times.push(performance.now() - t0);
      } while (pending > 0 && performance.now() - started < 60000);
      return times;
    },
    [],
    { timeout: 120_000 },
  );
  const loaded = quantile(busy, 0.5);
  console.log(
    `app_version: idle p50 ${idle.toFixed(2)} ms, during six thumbnail misses p50 ${loaded.toFixed(2)} ms (${busy.length} calls)`,
  );
  console.log(`figure bridge_group_window_p50 ${p50.toFixed(2)} ms target <= 4`);
  console.log(`figure bridge_group_window_p95 ${p95.toFixed(2)} ms target <= 16`);
  console.log(`figure app_version_during_thumb_misses_vs_idle ${(loaded / idle).toFixed(2)} ratio target <= 2`);
} finally {
  await app.end();
}
