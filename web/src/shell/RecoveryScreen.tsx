// What the last recovery pass found in the library's journal: resolved items, indeterminate ones
// and copies that did not finish, every path as text.
import { For, Show } from "solid-js";
import type { RecoveryReport } from "../native/records";
import { format_count } from "../util/format";

export function RecoveryScreen(props: { report: RecoveryReport; on_back(): void }) {
  return (
    <section class="screen" aria-labelledby="recovery-title">
      <div class="card recovery-card">
        <div class="recovery-head">
          <div>
            <h1 id="recovery-title">Recovery report</h1>
            <p>Previous run state found for this library.</p>
          </div>
          <button type="button" class="button" onClick={() => props.on_back()}>
            Back
          </button>
        </div>
        <p class="muted">
          Recovery is report-first: Quendry Photo Cleaner records journal outcomes, never retries an interrupted Trash
          operation silently, and requires you to inspect indeterminate items before rescanning.
        </p>
        <div class="recovery-summary" aria-label="Recovery summary">
          <div class="accounting-cell">
            <span class="accounting-figure">{format_count(props.report.items.length)}</span>
            <span class="accounting-caption">journal item(s) resolved on open</span>
          </div>
          <div class="accounting-cell">
            <span class="accounting-figure">{format_count(props.report.indeterminate)}</span>
            <span class="accounting-caption">indeterminate item(s)</span>
          </div>
        </div>
        <Show when={props.report.indeterminate > 0}>
          <p class="recovery-warning" role="alert">
            A previous run stopped mid-operation and the engine cannot tell whether these file(s) reached the Trash. They
            are never retried automatically and never enter execution; check the Trash and the file, then rescan.
          </p>
        </Show>
        <Show when={props.report.unresolved_paths.length > 0}>
          <section class="recovery-unresolved" aria-label="Unresolved files">
            <h2>Files still unresolved</h2>
            <p>
              Look for each of these files in the Trash and in its folder. Restore from the Trash any photo you want to
              keep. Scanning this library stays refused while they are listed here.
            </p>
            <ul>
              <For each={props.report.unresolved_paths}>{(path) => <li class="path">{path}</li>}</For>
            </ul>
          </section>
        </Show>
        <Show when={props.report.interrupted_copies.length > 0}>
          <section class="recovery-copies">
            <h2>Copies that did not finish</h2>
            <p>
              A copy run stopped partway. These file(s) in your destination folder are incomplete even though their names
              look finished — do not treat them as copies of your photos, and delete them if you no longer want them.
            </p>
            <p>
              Nothing was removed from your library by this, and it does not stop you scanning or working. Your originals
              are untouched.
            </p>
            <ul>
              <For each={props.report.interrupted_copies}>
                {(copy) => (
                  <li>
                    <span class="path">{copy.destination}</span>
                    <br />
                    <span class="muted small">{`copied from ${copy.source}`}</span>
                  </li>
                )}
              </For>
            </ul>
          </section>
        </Show>
        <Show
          when={props.report.items.length > 0}
          fallback={<p class="muted">No resolved journal rows were returned.</p>}
        >
          <table class="table">
            <thead>
              <tr>
                <th>Path</th>
                <th>Was</th>
                <th>Now</th>
                <th>Detail</th>
                <th>Run</th>
              </tr>
            </thead>
            <tbody>
              <For each={props.report.items}>
                {(item) => (
                  <tr>
                    <td class="path">{item.path}</td>
                    <td>{item.was}</td>
                    <td>{item.now}</td>
                    <td>{item.detail}</td>
                    <td class="path">{item.run_id}</td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </Show>
      </div>
    </section>
  );
}
