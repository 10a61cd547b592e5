// Bridge round trips in the real view (run under Xvfb by scripts/bench.sh):
// - group_window of 100 rows after a demo scan, p50 and p95 of each round;
// - app_version while six thumbnails render from their photos (real cache misses), against
//   app_version on an idle program in the same round.
// The misses are photos the thumbnail warm-up never renders: it renders the representative
// items of each group (the four the group window names), so a group of ten copies leaves six
// members whose first request decodes the photo. Every round asks for members no round asked for
// before, and the idle side runs only once the warm-up has ended.
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import {
  freshFolders,
  invoke,
  makePhoto,
  pollUntil,
  recordEvents,
  settleInPage,
  startApp,
  waitForScanEnd,
} from "../harness.js";
import { alternatingRounds, MIN_ROUNDS, printFigure, quantile, ratiosOf } from "./rounds.js";

const GROUPS = 6;
const COPIES = 10;
const IDLE_RUNS = 20;

// The page's clock counts whole milliseconds, about what one app_version round trip takes: those
// are timed in runs of BATCH, each run counting as its mean.
const BATCH = 10;

// Round trips timed inside the page, `count` runs of `batch` one after another; answers the mean
// of each run.
async function timeCalls(browser, cmd, args, count, batch = 1) {
  return settleInPage(
    browser,
    `${count * batch} ${cmd} round trips`,
    async (cmd, args, count, batch) => {
      const times = [];
      while (times.length < count) {
        const t0 = performance.now();
        for (let k = 0; k < batch; k += 1) {
          await fetch("/bridge", { method: "POST", body: JSON.stringify({ cmd, args }) }).then((response) => response.text());
        }
        times.push((performance.now() - t0) / batch);
      }
      return times;
    },
    [cmd, args, count, batch],
    { timeout: 120_000 },
  );
}

// Item ids of each group the warm-up does not render: the members outside the representative
// ids of the group's window row, read from the replies of group_window and group_detail.
async function unwarmedItems(browser) {
  return settleInPage(
    browser,
    "the members outside each group's representative items",
    async () => {
      const post = (cmd, args) =>
        fetch("/bridge", { method: "POST", body: JSON.stringify({ cmd, args }) }).then((response) => response.text());
      const envelope = JSON.parse(await post("group_window", { start: 0, count: 1000 }));
      if (envelope.t !== "bin") throw new Error(`group_window: ${JSON.stringify(envelope)}`);
      const bytes = Uint8Array.from(atob(envelope.b64), (c) => c.charCodeAt(0));
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const header = view.getUint16(6, true);
      const stride = view.getUint32(8, true);
      const rows = view.getUint32(12, true);
      const groups = [];
      for (let k = 0; k < rows; k += 1) {
        const at = header + k * stride;
        const shown = new Set();
        for (let r = 0; r < view.getUint16(at + 88, true); r += 1) {
          shown.add(Number(view.getBigUint64(at + 56 + 8 * r, true)));
        }
        const detail = JSON.parse(await post("group_detail", { groupId: Number(view.getBigUint64(at, true)) }));
        if (detail.t !== "ok") throw new Error(`group_detail: ${JSON.stringify(detail)}`);
        groups.push(detail.v.members.map((m) => m.item_id).filter((id) => !shown.has(id)));
      }
      return groups;
    },
  );
}

// app_version round trips, in runs of BATCH, from the moment six thumbnail requests start until
// all six answered; answers the runs' means, how long the six took and how many failed.
async function versionCallsDuringMisses(browser, ids, tag) {
  return settleInPage(
    browser,
    "app_version round trips while six thumbnails render",
    async (ids, tag, batch) => {
      let pending = ids.length;
      let loaded = 0;
      let failed = 0;
      const started = performance.now();
      for (const id of ids) {
        const img = new Image();
        const end = () => {
          pending -= 1;
          if (pending === 0) loaded = performance.now() - started;
        };
        img.onload = end;
        img.onerror = () => {
          failed += 1;
          end();
        };
        img.src = `thumb://localhost/${id}?e=${tag}`;
      }
      const times = [];
      do {
        const t0 = performance.now();
        for (let k = 0; k < batch; k += 1) {
          await fetch("/bridge", { method: "POST", body: JSON.stringify({ cmd: "app_version", args: {} }) }).then((response) =>
            response.text(),
          );
        }
        times.push((performance.now() - t0) / batch);
      } while (pending > 0 && performance.now() - started < 60000);
      return { times, failed, pending, loaded };
    },
    [ids, tag, BATCH],
    { timeout: 120_000 },
  );
}

const folders = freshFolders("bench");
const library = path.join(folders.HOME, "library");
mkdirSync(library);
for (let g = 0; g < GROUPS; g++) {
  const photo = path.join(folders.HOME, `photo${g}.webp`);
  makePhoto(photo, 1000 + g);
  for (let c = 0; c < COPIES; c++) copyFileSync(photo, path.join(library, `p${g}-${c}.webp`));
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
  const windows = await alternatingRounds({
    window: () => timeCalls(browser, "group_window", { start: 0, count: 100 }, 100),
  });
  const p50s = windows.window.map((times) => quantile(times, 0.5));
  const p95s = windows.window.map((times) => quantile(times, 0.95));

  await recordEvents(browser);
  await invoke(browser, "select_library", { root: library });
  await invoke(browser, "start_scan", {});
  await waitForScanEnd(browser);
  // The warm-up has ended once it reported every job done (its two workers may report out of order).
  await pollUntil(() => browser.execute(() => window.__e2e_events), {
    what: "thumbs-warmed with every thumbnail done",
    until: (events) => events.some((e) => e.name === "thumbs-warmed" && e.payload.done === e.payload.total),
    timeout: 120_000,
  });
  const unwarmed = await unwarmedItems(browser);
  const perRound = Math.min(...unwarmed.map((ids) => ids.length));
  if (unwarmed.length !== GROUPS || perRound < MIN_ROUNDS + 1) {
    throw new Error(`expected ${GROUPS} groups with ${MIN_ROUNDS + 1} unwarmed members each: ${JSON.stringify(unwarmed)}`);
  }

  const busyRuns = [];
  const loadTimes = [];
  const results = await alternatingRounds({
    idle: async () => quantile(await timeCalls(browser, "app_version", {}, IDLE_RUNS, BATCH), 0.5),
    busy: async (round) => {
      // Round r asks for the (r + 1)-th unwarmed member of every group: never asked for before.
      const ids = unwarmed.map((members) => members[round + 1]);
      const { times, failed, pending, loaded } = await versionCallsDuringMisses(browser, ids, `bench${round}`);
      if (failed || pending) throw new Error(`thumbnails ${ids.join(", ")}: ${failed} failed, ${pending} still pending`);
      busyRuns.push(times.length);
      loadTimes.push(loaded);
      return quantile(times, 0.5);
    },
  });
  const ratios = ratiosOf(results.busy, results.idle);
  console.log(
    `group_window (100 rows) p50 per round: ${p50s.map((v) => v.toFixed(2)).join(", ")} ms; ` +
      `p95: ${p95s.map((v) => v.toFixed(2)).join(", ")} ms`,
  );
  console.log(
    `app_version p50 per round: idle ${results.idle.map((v) => v.toFixed(2)).join(", ")} ms; ` +
      `during six thumbnail misses ${results.busy.map((v) => v.toFixed(2)).join(", ")} ms ` +
      `(${busyRuns.slice(1).join(", ")} runs of ${BATCH}); the six thumbnails took ` +
      `${loadTimes.slice(1).map((v) => v.toFixed(0)).join(", ")} ms`,
  );
  printFigure("bridge_group_window_p50", p50s, "ms", "<=", 4);
  printFigure("bridge_group_window_p95", p95s, "ms", "<=", 16);
  printFigure("app_version_during_thumb_misses_vs_idle", ratios, "ratio", "<=", 2);
} finally {
  await app.end();
}
