// Entry point: the measurement check first; then either the measurement workload or the shell.
// The workload is its own entry (bench/harness.ts), loaded only for a measurement run; the build
// keeps it inside app.js, since the page is exactly three assets.
import { render } from "solid-js/web";
import "./styles/app.css";
import "./styles/bulk.css";
import { choose_start } from "./bench/switch";
import { AppShell } from "./shell/AppShell";

async function start(): Promise<void> {
  // For the start-up benchmark, with "quendry:picker-frame" set by the picker.
  performance.mark("quendry:script-start");
  const root = document.getElementById("root")!;
  if ((await choose_start()) === "measure") {
    const { run_workload } = await import("./bench/harness");
    await run_workload();
    return;
  }
  render(() => <AppShell />, root);
}

void start();
