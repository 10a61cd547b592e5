// The review list under a fling in the real view (run under Xvfb by scripts/bench.sh): for each
// list style, flings of 50 frames (25 frames of 50 rows each, then 25 jumps across the demo's
// 50,000 groups), driven from requestAnimationFrame; the reference is a plain list of as many
// rows of the same height, built in the same view. Our list and the reference alternate, one
// warm-up round is discarded and each figure is the median of the rounds, with their spread.
// Also: the most list rows in the document at once against the visible rows plus both
// overscans, window starts asked more than once, the elements built per frame of the fling, the
// time from a window's reply to every row in view being filled, and j to the next group's
// detail, counted in frames of the view and in milliseconds.
import { painted, pollUntil, settleInPage, startApp } from "../harness.js";
import { PAGE, clickWhenShown, waitForText } from "../page_actions.js";

const STYLES = [
  { name: "contact", key: "1", row: 96, overscan: 5, per_row: 1 },
  { name: "ledger", key: "2", row: 34, overscan: 24, per_row: 1 },
  { name: "lighttable", key: "3", row: 300, overscan: 2, per_row: null },
];

// Rounds that count, after one warm-up round that does not.
const ROUNDS = 5;
const FLING_FRAMES = 50;
// Jumps to an unread part of the list per round of the fill measure, and steps of j per round.
const FILL_JUMPS = 6;
const J_STEPS = 8;
const GROUPS = 50_000;

// Scrolls `element` for `frames` frames; answers the frame intervals and the most rows seen at
// once. Every fling takes the same path (the same seed).
function fling(browser, selector, row_height, rows_selector) {
  return settleInPage(
    browser,
    `a fling of ${selector}`,
    (selector, row_height, rows_selector, frames) =>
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
          if (frame < frames / 2) element.scrollTop = Math.min(max, element.scrollTop + 50 * row_height);
          else {
            seed = (seed * 1103515245 + 12345) >>> 0;
            element.scrollTop = (seed / 4294967296) * max;
          }
          frame += 1;
          if (frame < frames) requestAnimationFrame(step);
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
    [selector, row_height, rows_selector, FLING_FRAMES],
    { timeout: 300_000 },
  );
}

// Jumps `jumps` times to a random place of the list and, after each, waits until every row in
// view is filled (its row is drawn and is not "loading…"). Answers, for each jump whose rows
// needed a window, the time from the last of those windows' replies (recorded by the bridge
// wrapper below) to the end of the frame that painted the filled rows; and how many jumps found
// their rows already read.
function fill_after_jumps(browser, row_height, per_row, count, jumps, seed) {
  return settleInPage(
    browser,
    "rows filled after jumps",
    (row_height, per_row, count, jumps, seed) =>
      new Promise((done, fail) => {
        const scroller = document.querySelector(".review-list-pane .list-scroll");
        const body = scroller.querySelector(".list-body");
        const body_top = body.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
        // Cards a row of the light table holds, as the page counts them (224 px and 12 between).
        const columns = per_row ?? Math.max(1, Math.floor(Math.max(0, scroller.clientWidth - 28) / 236));
        const in_view = () => {
          const first = Math.max(0, Math.floor((scroller.scrollTop - body_top) / row_height));
          const last = Math.floor((scroller.scrollTop + scroller.clientHeight - body_top - 1) / row_height);
          const positions = [];
          for (let item = first; item <= last; item += 1) {
            for (let k = 0; k < columns; k += 1) positions.push(item * columns + k);
          }
          return positions.filter((p) => p < count);
        };
        const filled = (position) => {
          const element = scroller.querySelector(`[data-position="${position}"]`);
          return element !== null && element.querySelector(".row-loading") === null;
        };
        const latencies = [];
        let already = 0;
        let jump = 0;
        const next = () => {
          if (jump === jumps) {
            done({ latencies, already });
            return;
          }
          jump += 1;
          seed = (seed * 1103515245 + 12345) >>> 0;
          window.__bench_replies.length = 0;
          scroller.scrollTop = (seed / 4294967296) * (scroller.scrollHeight - scroller.clientHeight);
          const frame_times = [];
          let shown = null;
          const check = () => {
            const now = performance.now();
            if (shown !== null) {
              // The frame that painted the filled rows has ended.
              const starts = new Set(shown.map((p) => Math.floor(p / 100) * 100));
              const replies = window.__bench_replies.filter((r) => r.cmd === "group_window" && starts.has(r.start));
              if (replies.length === 0) already += 1;
              else {
                const reply = Math.max(...replies.map((r) => r.at));
                latencies.push({ ms: now - reply, frames: frame_times.filter((t) => t > reply).length });
              }
              setTimeout(next, 0);
              return;
            }
            frame_times.push(now);
            const frames = frame_times.length;
            const positions = in_view();
            if (positions.length > 0 && positions.every(filled)) shown = positions;
            if (frames > 600) fail(`rows ${positions.join(",")} not filled after 600 frames`);
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        };
        next();
      }),
    [row_height, per_row, count, jumps, seed],
    { timeout: 300_000 },
  );
}

// Presses j `steps` times, each once the last step's detail is painted. For each step answers
// the frame (counted with requestAnimationFrame from the key, the first frame after the key
// being 1) in which the heading showed the next group and the one in which its members did, and
// the milliseconds from the key to the end of each of those frames.
function j_steps(browser, steps) {
  return settleInPage(
    browser,
    `${steps} steps of j`,
    (steps) =>
      new Promise((done, fail) => {
        const heading = () => document.querySelector(".inspector h2")?.textContent ?? null;
        const members = () =>
          [...document.querySelectorAll(".inspector .member-tile")].map((tile) => tile.dataset.item).join(",");
        const results = [];
        const one = () => {
          const heading_before = heading();
          const members_before = members();
          let frame = 0;
          const seen = { heading_frame: null, members_frame: null, heading_ms: null, members_ms: null };
          const t0 = performance.now();
          document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "j", bubbles: true }));
          const tick = () => {
            // What the last frame showed has been painted by now.
            const t = performance.now() - t0;
            if (seen.heading_frame !== null && seen.heading_ms === null) seen.heading_ms = t;
            if (seen.members_frame !== null && seen.members_ms === null) seen.members_ms = t;
            if (seen.heading_ms !== null && seen.members_ms !== null) {
              results.push(seen);
              if (results.length < steps) setTimeout(one, 0);
              else done(results);
              return;
            }
            frame += 1;
            if (seen.heading_frame === null && heading() !== heading_before) seen.heading_frame = frame;
            const shown = members();
            if (seen.members_frame === null && shown !== "" && shown !== members_before) seen.members_frame = frame;
            if (frame > 600) fail(`the detail after j did not change in 600 frames (${heading()})`);
            else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        };
        one();
      }),
    [steps],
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

// A fresh list generation (the Tier chip "All" sends the view again), so that every window is
// asked anew; answers once its first rows are in.
async function freshGeneration(browser, what) {
  await browser.execute(() => {
    const chip = [...document.querySelectorAll("[aria-label='Tier'] button")].find((b) => b.textContent.trim() === "All");
    chip.click();
  });
  await waitForLoadedRows(browser, what);
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const median = (values) => quantile(values, 0.5);

// `figure <name> <median> <unit> target <op> <bound> spread <min>-<max>`, as the native benches
// print it: the bound is judged on the median of the rounds.
function figure(name, values, unit, op, bound, decimals = 2) {
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  console.log(
    `figure ${name} ${median(values).toFixed(decimals)} ${unit} target ${op} ${bound} spread ${lo.toFixed(decimals)}-${hi.toFixed(decimals)}`,
  );
}

// Runs `round(r)` for the warm-up (r = -1) and ROUNDS counted rounds; answers the counted ones.
async function rounds(round) {
  const kept = [];
  for (let r = -1; r < ROUNDS; r += 1) {
    const result = await round(r);
    if (r >= 0) kept.push(result);
  }
  return kept;
}

const app = await startApp({ label: "review-bench" });
try {
  const { browser } = app;
  await browser.url(PAGE);
  await clickWhenShown(browser, "mock://Photos");
  await waitForText(browser, "50,000 duplicate groups", 60_000);
  // Every command the page sends, and the time each window's reply reaches the page (before the
  // page's own handling of it).
  await browser.execute(() => {
    // The page looks fetch up at each call: every call of the bridge passes here.
    const post = window.fetch;
    window.__bench_calls = [];
    window.__bench_replies = [];
    window.fetch = function (url, init) {
      const reply = post.call(this, url, init);
      if (!String(url).endsWith("/bridge")) return reply;
      const message = JSON.parse(init.body);
      const start = message.args?.start;
      window.__bench_calls.push({ cmd: message.cmd, start });
      // The reply's body has reached the page once its text is read; the page reads it next.
      return reply.then((response) => {
        const body = response.text();
        body.then(
          () => window.__bench_replies.push({ cmd: message.cmd, start, at: performance.now() }),
          () => {},
        );
        return { text: () => body };
      });
    };
  });

  for (const style of STYLES) {
    await browser.execute((key) => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true }));
    }, style.key);
    await waitForLoadedRows(browser, `the ${style.name} rows`);
    const size = await browser.execute(() => {
      const scroller = document.querySelector(".review-list-pane .list-scroll");
      return { width: scroller.clientWidth, height: scroller.clientHeight };
    });

    // The reference: a plain list of 50,000 rows of the same height in a box of the same size,
    // hidden while our list is flung.
    const rows = style.per_row === null ? Math.ceil(50_000 / Math.max(1, Math.floor((size.width - 28) / 236))) : 50_000;
    await browser.execute(
      (rows, row_height, width, height) => {
        const box = document.createElement("div");
        box.id = "bench-reference";
        box.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px;overflow-y:auto;z-index:99;background:var(--pane);display:none`;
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
      size.width,
      size.height,
    );
    const show_reference = (shown) =>
      browser.execute((shown) => (document.getElementById("bench-reference").style.display = shown ? "block" : "none"), shown);

    const ours_side = async () => {
      await freshGeneration(browser, `the ${style.name} rows of a fresh generation`);
      await browser.execute(() => (window.__bench_calls.length = 0));
      const list = await fling(browser, ".review-list-pane .list-scroll", style.row, ".review-list-pane .list-row");
      const starts = await browser.execute(() =>
        window.__bench_calls.filter((c) => c.cmd === "group_window").map((c) => c.start),
      );
      return { ...list, windows: starts.length, repeated: starts.length - new Set(starts).size };
    };
    const reference_side = async () => {
      await show_reference(true);
      await painted(browser);
      const reference = await fling(browser, "#bench-reference", style.row, "#bench-reference > .bench-row:nth-child(-n+1)");
      await show_reference(false);
      return reference;
    };

    const flings = await rounds(async (r) => {
      // Our list first on even rounds, the reference first on odd ones.
      if (r % 2 === 0) {
        const list = await ours_side();
        return { list, reference: await reference_side() };
      }
      const reference = await reference_side();
      return { list: await ours_side(), reference };
    });
    await browser.execute(() => document.getElementById("bench-reference").remove());

    // Jumps land mostly on windows the flings did not read (a few hundred of them are left); a
    // jump whose rows were read already is counted apart.
    const fills = await rounds(async (r) => {
      await waitForLoadedRows(browser, `the ${style.name} rows before the jumps`);
      return fill_after_jumps(browser, style.row, style.per_row, GROUPS, FILL_JUMPS, 4242 + r);
    });

    const p50s = flings.map(({ list }) => quantile(list.intervals, 0.5));
    const p95s = flings.map(({ list }) => quantile(list.intervals, 0.95));
    const r50s = flings.map(({ reference }) => quantile(reference.intervals, 0.5));
    const r95s = flings.map(({ reference }) => quantile(reference.intervals, 0.95));
    const built = flings.map(({ list }) => list.built / list.intervals.length);
    const filled = fills.flatMap((f) => f.latencies.map((l) => l.ms));
    const fill_frames = fills.flatMap((f) => f.latencies.map((l) => l.frames));
    console.log(
      `${style.name}: p50 ${median(p50s).toFixed(1)} ms, p95 ${median(p95s).toFixed(1)} ms; plain list p50 ${median(r50s).toFixed(1)} ms, p95 ${median(r95s).toFixed(1)} ms; ${median(flings.map(({ list }) => list.windows))} windows a fling; ${median(built).toFixed(0)} elements built a frame; rows filled after ${filled.length} jumps (${fills.reduce((n, f) => n + f.already, 0)} found them read), p50 ${median(filled)?.toFixed(1)} ms, slowest ${Math.max(...filled).toFixed(1)} ms, in frame ${median(fill_frames)} after the reply (p50), at the latest ${Math.max(...fill_frames)}`,
    );
    const visible = Math.ceil(size.height / style.row) + 1;
    figure(`review_fling_${style.name}_p50_ratio`, p50s.map((p, i) => p / r50s[i]), "ratio", "<=", 1.5);
    figure(`review_fling_${style.name}_p95_ratio`, p95s.map((p, i) => p / r95s[i]), "ratio", "<=", 1.5);
    figure(`review_dom_rows_${style.name}`, flings.map(({ list }) => list.most), "rows", "<=", visible + 2 * style.overscan, 0);
    figure(`review_windows_asked_twice_${style.name}`, flings.map(({ list }) => list.repeated), "calls", "<=", 0, 0);
    // Each round's slowest jump: every row in view filled within 100 ms of its window's reply.
    figure(`review_row_fill_${style.name}`, fills.map((f) => Math.max(0, ...f.latencies.map((l) => l.ms))), "ms", "<=", 100, 1);
  }

  // j to the next group's detail: the heading changes in the first frame after the key, the
  // members are painted within two frames; milliseconds to the end of those frames beside them.
  // A frame of the view under software rendering on a busy machine takes far longer than on a
  // desktop, so the frame counts are what the page controls. In the contact sheet, the list shown
  // first.
  await browser.execute(() => {
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "1", ctrlKey: true, bubbles: true }));
  });
  await waitForLoadedRows(browser, "the contact rows before j");
  const steps = await rounds(async () => j_steps(browser, J_STEPS));
  const per_round = (key) => steps.map((round) => quantile(round.map((s) => s[key]), 0.95));
  const all = steps.flat();
  console.log(
    `j to detail: heading in frame ${median(all.map((s) => s.heading_frame))} (p50), members in frame ${median(all.map((s) => s.members_frame))} (p50); painted p50 ${median(all.map((s) => s.members_ms)).toFixed(1)} ms`,
  );
  figure("review_j_heading_frames_p95", per_round("heading_frame"), "frames", "<=", 1, 0);
  figure("review_j_members_frames_p95", per_round("members_frame"), "frames", "<=", 2, 0);
  figure("review_j_heading_p95", per_round("heading_ms"), "ms", "<=", 50, 1);
  figure("review_j_to_detail_p95", per_round("members_ms"), "ms", "<=", 50, 1);
} finally {
  await app.end();
}
