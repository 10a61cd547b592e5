// Painting large answers in the real view (run under Xvfb by scripts/bench.sh): the plan screen with
// 10,000 removals from the moment its reply arrives to the next painted frame, opening its 10,000
// left-out groups, and the series view with 1,000 series; 10 removals, 10 left-out groups and 10
// series painted in the same run are the references.
import { settleInPage, startApp } from "../harness.js";
import { PAGE, clickWhenShown, waitForElement, waitForText } from "../page_actions.js";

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
        item_id: 1_000_000 + s * 4 + f,
        path: `/library/burst${s}/${f}.jpg`,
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
      // On the handler's prototype: the handler object itself is a wrapper the engine may replace.
      const proto = Object.getPrototypeOf(window.webkit.messageHandlers.quendry);
      if (!window.__bench_post) {
        window.__bench_post = proto.postMessage;
        proto.postMessage = function (message) {
          if (message.cmd in window.__bench_answers) {
            window.__bench_replied = performance.now();
            return Promise.resolve(window.__bench_answers[message.cmd]);
          }
          return window.__bench_post.call(this, message);
        };
      }
    },
    cmd,
    value,
  );
}

// Clicks a button, waits for an element matching a selector to show a text, and answers the
// milliseconds from `start` (the reply, or the click) to the end of the next painted frame.
async function timePaint(browser, click_selector_or_label, shown_selector, shown_text, from_reply) {
  return settleInPage(
    browser,
    `"${shown_text}" in ${shown_selector} painted`,
    (label, shown, text, from_reply) =>
      new Promise((done) => {
        const clicked_at = performance.now();
        const observer = new MutationObserver(() => {
          if (![...document.querySelectorAll(shown)].some((element) => element.textContent.includes(text))) return;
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

  await answerWith(browser, "plan_preview_subset", synthetic_plan(10, 10));
  const small = await timePaint(browser, "Build plan preview", ".plan-total", "10 file(s)", true);
  const expand_small = await timePaint(browser, ".ledger-entries summary", ".ledger-entries .virtual-row", "group", false);
  // Closes the small plan's left-out groups, so that the large plan paints without them and the
  // click below opens its list rather than closing it.
  await browser.execute(() => {
    document.querySelector(".ledger-entries").open = false;
  });
  await waitForElement(browser, ".ledger-entries .virtual-row", { gone: true });
  await answerWith(browser, "plan_preview_subset", synthetic_plan(10_000, 10_000));
  const large = await timePaint(browser, "Build plan preview", ".plan-total", "10,000 file(s)", true);
  const expand = await timePaint(browser, ".ledger-entries summary", ".ledger-entries .virtual-row", "group", false);
  console.log(`plan painted: 10 removals ${small.toFixed(1)} ms, 10,000 removals ${large.toFixed(1)} ms`);
  console.log(`figure plan_10000_removals_painted ${large.toFixed(1)} ms target <= 300`);
  console.log(`figure plan_10000_vs_10_removals ${(large / Math.max(small, 1)).toFixed(2)} ratio target <= 10`);
  console.log(`left-out groups opened: 10 ${expand_small.toFixed(1)} ms, 10,000 ${expand.toFixed(1)} ms`);
  console.log(`figure plan_10000_left_out_expanded ${expand.toFixed(1)} ms target <= 300`);
  console.log(`figure plan_10000_vs_10_left_out_expanded ${(expand / Math.max(expand_small, 1)).toFixed(2)} ratio target <= 10`);

  // The series view: the Series tab of the review, answered from here.
  await clickWhenShown(browser, "← Back to review");
  await answerWith(browser, "list_series", synthetic_series(10));
  const few = await timePaint(browser, "Series", ".series-section", "frames", true);
  await clickWhenShown(browser, "Ledger");
  await answerWith(browser, "list_series", synthetic_series(1000));
  const many = await timePaint(browser, "Series", ".series-section", "frames", true);
  console.log(`series painted: 10 series ${few.toFixed(1)} ms, 1,000 series ${many.toFixed(1)} ms`);
  console.log(`figure series_1000_painted ${many.toFixed(1)} ms target <= 200`);
  console.log(`figure series_1000_vs_10 ${(many / Math.max(few, 1)).toFixed(2)} ratio target <= 10`);
  const frames = [];
  for (let i = 0; i < 5; i += 1) frames.push(await timeEmptyChange(browser));
  frames.sort((a, b) => a - b);
  console.log(`one line of text painted (the view's own frame): median of 5 ${frames[2].toFixed(1)} ms`);
} finally {
  await app.end();
}
