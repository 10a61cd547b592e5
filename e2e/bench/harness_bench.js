// The page's measurement workload in the real program (run under Xvfb by scripts/bench.sh): the
// demo library through the native measurement commands, no driver. The program must end by
// itself with exit code 0 and its report written; the report's counts are checked and its
// timings printed as figures. The whole workload takes minutes, so it runs once; the scan is then
// timed again in rounds of their own: a fresh program each (the previous one ended), stopped by its
// PID once the scan has ended, a warm-up round dropped and the median of five printed.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { freshFolders, program } from "../harness.js";
import { alternatingRounds, printFigure } from "./rounds.js";

const STAGES = ["listen", "select", "scan", "windows", "details", "thumbs", "contact", "scrollstress", "report"];
const HEADER =
  /^=== Brevalith back-end memory measurement \(linux\) =============\npid: {13}(\d+)\nbackend_rss_kb: {2}(\d+)\nprofile: {9}release\n={62}\n\n/;
const LIMIT_MS = 30 * 60_000;
const SCAN_LIMIT_MS = 120_000;

// Runs the program until it ends by itself; kills it by its PID after LIMIT_MS.
function runToExit(env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the program did not end within ${LIMIT_MS} ms\n${output}`));
    }, LIMIT_MS);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, pid: child.pid, output });
    });
  });
}

// Starts the workload in a fresh program and answers the milliseconds between the stage lines
// "scan" and "windows" on its standard error: the workload writes the first just before it asks
// for the scan and the second as soon as it has heard the scan's end. Then ends the program by
// its PID and waits for it to exit.
function timeScanStage() {
  const folders = freshFolders("harness-scan");
  const env = { ...process.env, ...folders, LANG: "en_US.UTF-8", TZ: "UTC" };
  env.BREVALITH_BENCH_OUT = path.join(folders.HOME, "bench-report.txt");
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let output = "";
    let began = null;
    let scanMs = null;
    let failure = null;
    const stop = (why) => {
      if (failure === null && scanMs === null) failure = why;
      child.kill("SIGTERM");
      // A program that ignores the request to end is killed.
      setTimeout(() => child.kill("SIGKILL"), 10_000).unref();
    };
    const timer = setTimeout(
      () => stop(new Error(`the scan stage did not end within ${SCAN_LIMIT_MS} ms\n${output}`)),
      SCAN_LIMIT_MS,
    );
    child.stderr.on("data", (data) => {
      const now = performance.now();
      output += data;
      if (began === null && output.includes("[bench] scan\n")) began = now;
      if (began !== null && scanMs === null && output.includes("[bench] windows\n")) {
        scanMs = now - began;
        stop();
      }
    });
    child.on("exit", () => {
      clearTimeout(timer);
      if (scanMs !== null) resolve(scanMs);
      else reject(failure ?? new Error(`the program ended before its scan stage did\n${output}`));
    });
  });
}

const folders = freshFolders("harness-bench");
const out = path.join(folders.HOME, "bench-report.txt");
const began = Date.now();
const run = await runToExit({ ...folders, LANG: "en_US.UTF-8", TZ: "UTC", BREVALITH_BENCH_OUT: out });
const seconds = (Date.now() - began) / 1000;
assert.equal(run.code, 0, run.output);
assert.equal(readFileSync(`${out}.progress`, "utf8"), STAGES.map((s) => `${s}\n`).join(""));
const text = readFileSync(out, "utf8");
const header = HEADER.exec(text);
assert.ok(header, text.slice(0, 400));
assert.equal(Number(header[1]), run.pid);
const report = JSON.parse(text.slice(header[0].length));
assert.equal(report.error, undefined, JSON.stringify(report));
assert.equal(report.total_groups, 50000);
assert.equal(report.progress_ticks, 26);
assert.equal(report.rows_fetched, 50000);
assert.equal(report.max_resident_rows, 100);
assert.deepEqual(
  ["window_fetch", "detail_fetch", "thumb_fetch", "contact_window", "contact_window_warm"].map((k) => report[k].count),
  [500, 50, 50, 500, 500],
);
assert.deepEqual([report.thumb_loads, report.thumb_errors, report.thumb_timeouts], [50, 0, 0]);
assert.ok(report.contact_peak_concurrent_decodes >= 1 && report.contact_peak_concurrent_decodes <= 6);
assert.equal(report.contact_thumb_loads_warm, report.contact_thumb_loads);
assert.equal(report.stress_queue_depth_after, 0);
assert.equal(report.js_heap_bytes, null);
rmSync(folders.HOME, { recursive: true, force: true });

const scans = await alternatingRounds({ scan: () => timeScanStage() });

console.log(
  `harness run: ${seconds.toFixed(0)} s in all, backend_rss_kb ${header[2]}, ` +
    `contact window p50 ${report.contact_window.p50_ms.toFixed(1)} ms, ` +
    `warm p50 ${report.contact_window_warm.p50_ms.toFixed(1)} ms, ` +
    `scan_ms ${report.scan_ms} ms`,
);
console.log(`scan stage per round (the stage lines' distance): ${scans.scan.map((v) => v.toFixed(0)).join(", ")} ms`);
printFigure("harness_scan_ms", scans.scan, "ms", "<=", 3600, 0);
// The fetch figures are percentiles of hundreds of calls within the one run of the workload.
console.log(`figure harness_window_fetch_p95 ${report.window_fetch.p95_ms.toFixed(2)} ms target <= 16`);
console.log(`figure harness_detail_fetch_p95 ${report.detail_fetch.p95_ms.toFixed(2)} ms target <= 16`);
console.log(`figure harness_thumb_fetch_p95 ${report.thumb_fetch.p95_ms.toFixed(2)} ms target <= 50`);
