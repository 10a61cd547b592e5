// The groups left out of a plan, or of the plan that could not be built, and why.
import { createSignal, For, Show } from "solid-js";
import type { SkipLedgerDto } from "../native/plan_records";
import { format_count } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import { ledger_notice, ledger_reason_lines, skip_reason_wording } from "./plan_texts";
import { VirtualRows } from "./VirtualRows";

export function SkipLedgerPanel(props: { ledger: SkipLedgerDto; refused: boolean }) {
  // The left-out list is built only once opened: it can hold tens of thousands of groups.
  const [open, set_open] = createSignal(false);
  const entries = () => props.ledger.entries ?? [];
  return (
    <section
      class={`ledger-panel${props.refused ? " refused" : ""}`}
      aria-label={props.refused ? "Marked groups left out — no plan was built" : "Groups left out of this plan"}
    >
      <p class="ledger-notice">
        <b>{ledger_notice(props.ledger, props.refused)}</b>
      </p>
      <ul class="ledger-reasons">
        <For each={ledger_reason_lines(props.ledger)}>{(line) => <li>{line}</li>}</For>
      </ul>
      <Show when={entries().length > 0}>
        <details class="ledger-entries" onToggle={(event) => set_open(event.currentTarget.open)}>
          <summary>{`Left-out groups (${format_count(entries().length)})`}</summary>
          <Show when={open()}>
            <VirtualRows
              count={entries().length}
              content={entries()}
              row_height={24}
              max_height={320}
              label="Left-out groups"
              row={(i) => {
                const entry = entries()[i];
                return (
                  <span>{`group ${entry.group_id} — ${skip_reason_wording(entry.reason)} — ${format_count(entry.files)} file(s), ${format_bytes(entry.bytes)}`}</span>
                );
              }}
            />
          </Show>
        </details>
      </Show>
    </section>
  );
}
