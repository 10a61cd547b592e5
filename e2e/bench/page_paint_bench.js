// Painting large answers in the real view (run under Xvfb by scripts/bench.sh): the plan screen with
// 10,000 removals from the moment its reply arrives to the next painted frame, opening its 10,000
// left-out groups, and the series view with 1,000 series: its first screenful, the frames that
// follow it, reaching the last series by scrolling and the frames of a scroll through the list,
// against an idle frame of the same view; 10 removals, 10 left-out groups and 10 series painted in
// the same rounds are the references. A warm-up round is discarded and each figure is the median of
// five rounds.
import { pollUntil, screenshot, settleInPage, startApp } from "../harness.js";
import { PAGE, clickWhenShown, waitForElement, waitForText } from "../page_actions.js";
import { alternatingRounds, median, printFigure, ratiosOf } from "./rounds.js";

function synthetic_plan(removals, left_out) {
  const groups = [];
  for (let g = 0; g < removals; g++) {
    groups.push({
      group_id: `1:1:g${g}`,
      tier: "verified",
      survivor_path: `/library/${g}/keep.jpg`,
      survivor_reason: "marked Keep",
      removals: [{ path: `/library/${g}/copy.jpg`, size_bytes: 1_000_000 + g, decision: "human" }],
    });
  }
  const entries = [];
  for (let g = 0; g < left_out; g++) entries.push({ group_id: removals + g, reason: "not_promoted", files: 1, bytes: 1000 });
  return {
    digest: "ab".repeat(32),
    plan_scope: "executable_subset",
    groups,
    total_removals: removals,
    total_bytes: removals * 1_000_000,
    skipped: {
      entries,
      groups: left_out,
      per_reason: { not_promoted: left_out },
      included_groups: removals,
      marked_groups_total: removals + left_out,
    },
  };
}

function synthetic_series(count) {
  const series = [];
  for (let s = 0; s < count; s++) {
    const members = [];
    for (let f = 0; f < 4; f++) {
      members.push({
        // Items of the demo library, so that every frame has a real picture to load.
        item_id: 1 + s * 4 + f,
        path: `/library/burst${s}/burst${s}_${f}.jpg`,
        size_bytes: 1000,
        mtime_unix: 0,
        mark: null,
        mark_origin: null,
        pinned: false,
        folder_role: null,
        keep_reason: null,
        has_file_id: true,
        verified: null,
        unverified_reason: null,
        width: 4000,
        height: 3000,
        captured_unix: null,
        captured_ns: (1_700_000_000 + s * 60 + f) * 1e9,
        delta_from_lead_ms: f * 1000,
      });
    }
    series.push({ series_key: `s${s}`, group_id: s, lead_item_id: members[0].item_id, collapsed: false, raw_jpeg_excluded: 0, members });
  }
  return { window_ns: 3e9, min_size: 3, raw_jpeg_mode: "pair", series, stale_records: 0 };
}

// Answers one command with the given value; the page's own bridge for everything else. The reply
// text is made here, beforehand, as the native side hands over a finished text: making it in the
// reply would count the making of a test answer as the page's time.
async function answerWith(browser, cmd, value) {
  await browser.execute(
    (cmd, value) => {
      window.__bench_answers = window.__bench_answers ?? {};
      window.__bench_answers[cmd] = JSON.stringify({ t: "ok", v: value });
      // The page looks fetch up at each call: every call of the bridge passes here.
      if (!window.__bench_post) {
        window.__bench_post = window.fetch;
        window.fetch = function (url, init) {
          if (String(url).endsWith("/bridge")) {
            const { cmd } = JSON.parse(init.body);
            if (cmd in window.__bench_answers) {
              window.__bench_replied = performance.now();
              return Promise.resolve(new Response(window.__bench_answers[cmd]));
            }
          }
          return window.__bench_post.call(this, url, init);
        };
      }
    },
    cmd,
    value,
  );
}

// Clicks a button, waits for an element matching a selector whose text begins with `shown_text`,
// and answers the milliseconds from `start` (the reply, or the click) to the end of the next
// painted frame.
async function timePaint(browser, click_selector_or_label, shown_selector, shown_text, from_reply) {
  return settleInPage(
    browser,
    `"${shown_text}" in ${shown_selector} painted`,
    (label, shown, text, from_reply) =>
      new Promise((done) => {
        const clicked_at = performance.now();
        const observer = new MutationObserver(() => {
          if (![...document.querySelectorAll(shown)].some((element) => element.textContent.trim().startsWith(text))) return;
          observer.disconnect();
          requestAnimationFrame(() =>
            setTimeout(() => done(performance.now() - (from_reply ? window.__bench_replied : clicked_at)), 0),
          );
        });
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        let target = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
        if (!target) target = document.querySelector(label);
        target.click();
      }),
    [click_selector_or_label, shown_selector, shown_text, from_reply],
  );
}

// How many frames are timed after the first screenful, while scrolling, and with nothing to do.
const FRAMES_AFTER_FIRST_SCREEN = 30;
const SCROLL_FRAMES = 30;
const IDLE_FRAMES = 30;

// Clicks the Series tab and follows the view of `count` series in the page:
// - first: ms from the reply to the end of the frame that painted the first series;
// - after: the lengths of the FRAMES_AFTER_FIRST_SCREEN frames that follow it (from the start of
//   one frame to the start of the next, so a frame held back by work counts whole);
// - reach: ms from the first scroll to the end of the list until the last series is painted in
//   sight, scrolling to the end again on every frame (as a person holding End would) while the
//   list is still growing;
// - scroll: the frame lengths while scrolling back up by one view height per frame;
// - idle: the frame lengths of the view left alone afterwards.
async function timeSeries(browser, count, frames) {
  return settleInPage(
    browser,
    `${count} series shown and scrolled`,
    (count, frames) =>
      new Promise((done) => {
        const last_name = `burst${count - 1}_0.jpg`;
        const view = () => document.querySelector(".series-view");
        const painted = () =>
          new Promise((then) => requestAnimationFrame(() => setTimeout(() => then(performance.now()), 0)));
        // The lengths of the next `n` frames; `each` runs at the start of every frame.
        const frame_lengths = (n, each = () => undefined) =>
          new Promise((resolve) => {
            const lengths = [];
            let previous = null;
            const tick = (at) => {
              if (previous !== null) lengths.push(at - previous);
              previous = at;
              if (lengths.length >= n) return resolve(lengths);
              each();
              requestAnimationFrame(tick);
            };
            requestAnimationFrame(tick);
          });
        const last_in_sight = () => {
          const name = [...document.querySelectorAll(".series-frame .path-name")].find((n) => n.textContent === last_name);
          if (!name) return false;
          const box = name.closest(".series-section").getBoundingClientRect();
          const port = view().getBoundingClientRect();
          return box.top >= port.top - 1 && box.bottom <= port.bottom + 1;
        };
        const follow = async () => {
          const first = (await painted()) - window.__bench_replied;
          const after = await frame_lengths(frames.after);
          const started = performance.now();
          await new Promise((reached) => {
            const step = () => {
              if (last_in_sight()) return reached();
              view().scrollTop = view().scrollHeight;
              requestAnimationFrame(step);
            };
            step();
          });
          const reach = (await painted()) - started;
          const scroll = await frame_lengths(frames.scroll, () => (view().scrollTop -= view().clientHeight));
          const idle = await frame_lengths(frames.idle);
          return { first, after, reach, scroll, idle };
        };
        const observer = new MutationObserver(() => {
          if (!document.querySelector(".series-section")) return;
          observer.disconnect();
          follow().then(done);
        });
        observer.observe(document.body, { childList: true, subtree: true });
        [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Series").click();
      }),
    [count, frames],
    { timeout: 120_000 },
  );
}

// Waits until every frame of the series view in sight shows its picture.
async function picturesInSight(browser) {
  await pollUntil(
    () =>
      browser.execute(() => {
        const port = document.querySelector(".series-view").getBoundingClientRect();
        const frames = [...document.querySelectorAll(".series-frame")].filter((frame) => {
          const box = frame.getBoundingClientRect();
          return box.bottom > port.top && box.top < port.bottom;
        });
        return frames.length > 0 && frames.every((frame) => frame.querySelector(".series-thumb")?.complete);
      }),
    { what: "the pictures of the series in sight", until: (shown) => shown, timeout: 60_000 },
  );
}

// The same wait for a change of one line of text: how long a frame of the view itself takes in this
// run, the floor under every figure above (software rendering on a busy machine is far slower than
// a desktop's).
async function timeEmptyChange(browser) {
  return settleInPage(
    browser,
    "a one-line change painted",
    () =>
      new Promise((done) => {
        const start = performance.now();
        const line = document.createElement("div");
        line.textContent = "bench";
        document.body.appendChild(line);
        requestAnimationFrame(() =>
          setTimeout(() => {
            line.remove();
            done(performance.now() - start);
          }, 0),
        );
      }),
  );
}

const app = await startApp({ label: "plan-bench" });
try {
  const { browser } = app;
  await browser.url(PAGE);
  await clickWhenShown(browser, "mock://Photos");
  await waitForText(browser, "duplicate groups", 60_000);
  await clickWhenShown(browser, "Plan preview");
  await waitForText(browser, "Build plan preview");

  // Every plan differs from the one shown before it by its count (10 + k or 10,000 + k), so that
  // the wait for its total never matches the previous plan's.
  let k = 0;
  const planSide = async (size) => {
    k += 1;
    const count = size + k;
    await answerWith(browser, "plan_preview_subset", synthetic_plan(count, count));
    const total = `${count.toLocaleString("en-US")} file(s)`;
    const painted = await timePaint(browser, "Build plan preview", ".plan-total", total, true);
    const expanded = await timePaint(browser, ".ledger-entries summary", ".ledger-entries .virtual-row", "group", false);
    // Closes the left-out groups, so that the next plan paints without them and the click on its
    // list opens it rather than closing it.
    await browser.execute(() => {
      document.querySelector(".ledger-entries").open = false;
    });
    await waitForElement(browser, ".ledger-entries .virtual-row", { gone: true });
    return { painted, expanded };
  };
  const plans = await alternatingRounds({ small: () => planSide(10), large: () => planSide(10_000) });
  const list = (values) => values.map((v) => v.toFixed(1)).join(", ");
  const field = (side, name) => plans[side].map((r) => r[name]);
  console.log(
    `plan painted per round: 10 removals ${list(field("small", "painted"))} ms; ` +
      `10,000 ${list(field("large", "painted"))} ms`,
  );
  console.log(
    `left-out groups opened per round: 10 ${list(field("small", "expanded"))} ms; ` +
      `10,000 ${list(field("large", "expanded"))} ms`,
  );
  const floor1 = (values) => values.map((v) => Math.max(v, 1));
  // The large plan's time and its ratio to the small one's, round by round.
  const planFigures = (what, time_name, ratio_name) => {
    printFigure(time_name, field("large", what), "ms", "<=", 300, 1);
    printFigure(ratio_name, ratiosOf(field("large", what), floor1(field("small", what))), "ratio", "<=", 10);
  };
  planFigures("painted", "plan_10000_removals_painted", "plan_10000_vs_10_removals");
  planFigures("expanded", "plan_10000_left_out_expanded", "plan_10000_vs_10_left_out_expanded");

  // The series view: the Series tab of the review, answered from here.
  await clickWhenShown(browser, "← Back to review");
  const frames = { after: FRAMES_AFTER_FIRST_SCREEN, scroll: SCROLL_FRAMES, idle: IDLE_FRAMES };
  const seriesSide = async (count) => {
    await answerWith(browser, "list_series", synthetic_series(count));
    const times = await timeSeries(browser, count, frames);
    await clickWhenShown(browser, "Ledger");
    await waitForElement(browser, ".series-section", { gone: true });
    return times;
  };
  const series = await alternatingRounds({ few: () => seriesSide(10), many: () => seriesSide(1000) });
  const few = (name) => series.few.map((r) => r[name]);
  const many = (name) => series.many.map((r) => r[name]);
  const slowest = (rounds) => rounds.map((lengths) => Math.max(...lengths));
  const idle = (side) => side.map((r) => median(r.idle));
  console.log(
    `series per round: first screenful 10 series ${list(few("first"))} ms, 1,000 series ${list(many("first"))} ms; ` +
      `slowest frame after it 10 series ${list(slowest(few("after")))} ms, 1,000 series ${list(slowest(many("after")))} ms; ` +
      `last series reached 10 series ${list(few("reach"))} ms, 1,000 series ${list(many("reach"))} ms; ` +
      `slowest scrolling frame 10 series ${list(slowest(few("scroll")))} ms, 1,000 series ${list(slowest(many("scroll")))} ms; ` +
      `idle frame 10 series ${list(idle(series.few))} ms, 1,000 series ${list(idle(series.many))} ms`,
  );
  printFigure("series_1000_first_screen_painted", many("first"), "ms", "<=", 200, 1);
  printFigure("series_1000_vs_10_first_screen", ratiosOf(many("first"), floor1(few("first"))), "ratio", "<=", 10);
  // The slowest frame after the first screenful and while scrolling, against an idle frame of the
  // same view, and against the same frame of the view holding 10 series (whose first screenful is
  // the same: the web view paints its pictures over the frames that follow it).
  printFigure("series_1000_after_first_screen_vs_idle", ratiosOf(slowest(many("after")), idle(series.many)), "ratio", "<=", 2);
  printFigure("series_1000_vs_10_after_first_screen", ratiosOf(slowest(many("after")), slowest(few("after"))), "ratio", "<=", 2);
  printFigure("series_1000_scroll_frame_vs_idle", ratiosOf(slowest(many("scroll")), idle(series.many)), "ratio", "<=", 2);
  printFigure("series_1000_vs_10_scroll_frame", ratiosOf(slowest(many("scroll")), slowest(few("scroll"))), "ratio", "<=", 2);
  printFigure("series_1000_last_reached", many("reach"), "ms", "<=", 200, 1);
  printFigure("series_1000_vs_10_last_reached", ratiosOf(many("reach"), floor1(few("reach"))), "ratio", "<=", 2);

  // How the view of 1,000 series looks, at its top, scrolled to the middle and to the end.
  await answerWith(browser, "list_series", synthetic_series(1000));
  await clickWhenShown(browser, "Series");
  await waitForElement(browser, ".series-section");
  await picturesInSight(browser);
  await screenshot(browser, "series-1000-top");
  await browser.execute(() => {
    const view = document.querySelector(".series-view");
    view.scrollTop = view.scrollHeight / 2;
  });
  await picturesInSight(browser);
  await screenshot(browser, "series-1000-middle");
  await browser.execute(() => {
    const view = document.querySelector(".series-view");
    view.scrollTop = view.scrollHeight;
  });
  await picturesInSight(browser);
  await screenshot(browser, "series-1000-end");
  await clickWhenShown(browser, "Ledger");

  const lines = [];
  for (let i = 0; i < 5; i += 1) lines.push(await timeEmptyChange(browser));
  console.log(`one line of text painted (the view's own frame): median of 5 ${median(lines).toFixed(1)} ms`);
} finally {
  await app.end();
}
