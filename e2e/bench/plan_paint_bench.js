// Painting large plans in the real view (run under Xvfb by scripts/bench.sh): the plan screen with
// 10,000 removals from the moment its reply arrives to the next painted frame, and opening its
// 10,000 left-out groups; a plan of 10 removals painted in the same run is the reference.
import { startApp } from "../harness.js";
import { PAGE, clickWhenShown, waitForText } from "../page_actions.js";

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

// Answers plan_preview_subset with the given plan; the page's own bridge for everything else.
async function answerPlansWith(browser, plan) {
  await browser.execute((plan) => {
    window.__bench_plan = plan;
    const handler = window.webkit.messageHandlers.quendry;
    if (!window.__bench_post) {
      window.__bench_post = handler.postMessage.bind(handler);
      handler.postMessage = (message) => {
        if (message.cmd === "plan_preview_subset") {
          window.__bench_replied = performance.now();
          return Promise.resolve(JSON.stringify({ t: "ok", v: window.__bench_plan }));
        }
        return window.__bench_post(message);
      };
    }
  }, plan);
}

// Clicks a button, waits for a selector to show, and answers the milliseconds from `start` (the
// reply, or the click) to the end of the next painted frame.
async function timePaint(browser, click_selector_or_label, shown_selector, from_reply) {
  return browser.executeAsync(
    (label, shown, from_reply, done) => {
      const clicked_at = performance.now();
      const observer = new MutationObserver(() => {
        if (!document.querySelector(shown)) return;
        observer.disconnect();
        requestAnimationFrame(() =>
          setTimeout(() => done(performance.now() - (from_reply ? window.__bench_replied : clicked_at)), 0),
        );
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
      const target =
        document.querySelector(label) ?? [...document.querySelectorAll("button")].find((b) => b.textContent.includes(label));
      target.click();
    },
    click_selector_or_label,
    shown_selector,
    from_reply,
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

  await answerPlansWith(browser, synthetic_plan(10, 0));
  const small = await timePaint(browser, "Build plan preview", ".plan-total", true);
  await answerPlansWith(browser, synthetic_plan(10_000, 10_000));
  const large = await timePaint(browser, "Build plan preview", ".plan-total", true);
  const expand = await timePaint(browser, ".ledger-entries summary", ".ledger-entries .virtual-row", false);
  console.log(`plan painted: 10 removals ${small.toFixed(1)} ms, 10,000 removals ${large.toFixed(1)} ms`);
  console.log(`figure plan_10000_removals_painted ${large.toFixed(1)} ms target <= 300`);
  console.log(`figure plan_10000_vs_10_removals ${(large / Math.max(small, 1)).toFixed(2)} ratio target <= 10`);
  console.log(`figure plan_10000_left_out_expanded ${expand.toFixed(1)} ms target <= 300`);
} finally {
  await app.end();
}
