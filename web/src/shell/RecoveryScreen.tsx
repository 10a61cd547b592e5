// The recovery report as the shell shows it from the banner: resolved items, indeterminate count
// and interrupted copies, every path as text.
import { For, Show } from "solid-js";
import type { RecoveryReport } from "../native/records";
import { format_count } from "../util/format";
import { strip_verbatim_prefix } from "../util/paths";

export function RecoveryScreen(props: { report: RecoveryReport; on_back(): void }) {
  return (
    <section class="screen" aria-labelledby="recovery-title">
      <div class="card">
        <button type="button" class="button quiet" onClick={() => props.on_back()}>
          ← Back
        </button>
        <h1 id="recovery-title">Recovery report</h1>
        <p>{`${format_count(props.report.indeterminate)} indeterminate`}</p>
        <Show when={props.report.items.length > 0}>
          <table class="table">
            <thead>
              <tr>
                <th>Path</th>
                <th>Was</th>
                <th>Now</th>
                <th>Detail</th>
              </tr>
            </thead>
            <tbody>
              <For each={props.report.items}>
                {(item) => (
                  <tr>
                    <td class="path">{strip_verbatim_prefix(item.path)}</td>
                    <td>{item.was}</td>
                    <td>{item.now}</td>
                    <td>{item.detail}</td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </Show>
        <Show when={props.report.interrupted_copies.length > 0}>
          <h2>Interrupted copies</h2>
          <ul>
            <For each={props.report.interrupted_copies}>
              {(copy) => (
                <li class="path">{`${strip_verbatim_prefix(copy.source)} → ${strip_verbatim_prefix(copy.destination)}`}</li>
              )}
            </For>
          </ul>
        </Show>
      </div>
    </section>
  );
}
