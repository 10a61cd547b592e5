// Entry point: the measurement switch first; then either the measurement workload or the shell.
// The workload (bench/) is loaded only for a measurement run, through the one dynamic import
// below: the build puts it in its own script, bench.js, which an ordinary run never fetches.
import { render } from "solid-js/web";
import "./styles/app.css";
import "./styles/bulk.css";
import { start_page } from "./shell/measurement_switch";
import { AppShell } from "./shell/AppShell";

function start(): void {
  // For the start-up benchmark, with "quendry:picker-frame" set by the picker.
  performance.mark("quendry:script-start");
  const root = document.getElementById("root")!;
  void start_page(
    () => render(() => <AppShell />, root),
    async () => {
      const { run_workload } = await import("./bench/harness");
      await run_workload();
    },
  );
}

start();
