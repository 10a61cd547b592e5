// Measurement mode "updater" in the real program: the normal interface shows and the only stage
// marked is the update check's. (The "measure" workload runs as a benchmark: e2e/bench.)
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { freshFolders, pollUntil } from "../harness.js";
import { openApps } from "../open_apps.js";
import { waitForText } from "../page_actions.js";

describe("measurement mode", () => {
  const { open } = openApps();

  it("in updater mode shows the picker and marks only the update check", { timeout: 120_000 }, async () => {
    const folders = freshFolders("bench-updater");
    const out = path.join(folders.HOME, "bench-report.txt");
    const progress = `${out}.progress`;
    // The page the program loads itself: opening it again would run a second update check,
    // which a slow machine lets reach its mark before the second load replaces the first.
    const app = await open("bench-updater", {
      folders,
      navigate: false,
      env: { BREVALITH_BENCH_OUT: out, BREVALITH_BENCH_MODE: "updater" },
    });
    await waitForText(app.browser, "Choose a library");
    await pollUntil(() => (existsSync(progress) ? readFileSync(progress, "utf8") : "no progress file"), {
      what: `a marked stage in ${progress}`,
      until: (text) => text.endsWith("\n"),
    });
    // The check fails once, as it always does in this build; nothing else is marked or reported.
    assert.equal(readFileSync(progress, "utf8"), "updater: check failed: updates are not configured in this build\n");
    assert.equal(existsSync(out), false);
  });
});
