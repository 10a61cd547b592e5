// What the marks mean and the review screen's keys.
import { For } from "solid-js";
import { plan_tier_wording, skip_reason_wording } from "../plan/plan_texts";
import { use_dialog } from "../util/dialog";

export const MARK_ROWS: { glyph: string; swatch: string; text: string }[] = [
  { glyph: "✓", swatch: "verified", text: "Verified — byte-identical. We compared the files byte for byte." },
  { glyph: "≈", swatch: "similar", text: "Similar — they look alike; you decide whether they are copies." },
  { glyph: "●", swatch: "keep", text: "Keep — the copy being kept. The keeper is always shown first." },
  { glyph: "✕", swatch: "remove", text: "Remove — marked to move to the Trash. Nothing has moved yet." },
  {
    glyph: "!",
    swatch: "needs",
    // Each case in the words the plan screen shows for it.
    text:
      "Needs verification — not checked byte for byte yet, so none of its group's marks go into a plan. " +
      "“Verify all identical” checks every group whose photos look identical. " +
      `All identical: the copies marked Remove, by you, a rule or the check itself, go into a plan as ${plan_tier_wording("verified")}. ` +
      "Not all identical: the check marks nothing, and the copies you or a rule mark Remove go into a plan as " +
      `${plan_tier_wording("similar")}. ` +
      `A group whose marked file could not be read or identified stays out (${skip_reason_wording("member_unverifiable")}). ` +
      "Photos that only look similar cannot be checked, so their marks stay out of every plan.",
  },
  {
    glyph: "◆",
    swatch: "protected",
    text: "Protected folder — nothing in it can be marked for removal, by rule or by hand. You can still mark a copy here as the one to keep.",
  },
  { glyph: "▲", swatch: "pinned", text: "Pinned survivor — rules skip it and removal marks are refused." },
  { glyph: "⊘", swatch: "dismissed", text: "Dismissed — you marked this group as not a duplicate." },
];

export const KEY_ROWS: [string, string][] = [
  ["j / k", "next / previous group"],
  ["Enter", "next unresolved group (no marks, not dismissed)"],
  ["1–9", "toggle member N for removal (member order as shown)"],
  ["Space", "toggle keep on the last-touched member"],
  ["p", "pin/unpin the last-touched member as survivor"],
  ["z / Z", "undo / redo a mark (marks only — plans are untouched)"],
  ["d / D", "dismiss group as “not a duplicate” / undismiss"],
  ["⌘/Ctrl+1 · 2 · 3 · 4", "contact sheet / ledger / light table / series view (remembered per tab)"],
  ["F", "focus mode — one group at a time (F or Escape returns; 1–9 keep, Space accepts the suggestion)"],
  ["?", "this help (Escape closes)"],
];

/** `opener`: where the focus goes back when Help closes. */
export function HelpOverlay(props: { opener: HTMLElement; on_close(): void }) {
  let dialog: HTMLDivElement | undefined;
  let close_button: HTMLButtonElement | undefined;
  use_dialog({ element: () => dialog, close: () => props.on_close(), initial: () => close_button, opener: () => props.opener });
  return (
    <div class="overlay modal-backdrop" onClick={(event) => event.target === event.currentTarget && props.on_close()}>
      <div class="card help-card" ref={dialog} role="dialog" aria-modal="true" aria-label="Help">
        <h2>What the marks mean</h2>
        <ul class="help-marks">
          <For each={MARK_ROWS}>
            {(row) => (
              <li>
                <span class="help-glyph">{row.glyph}</span>
                <span class={`swatch swatch-${row.swatch}`} />
                <span>{row.text}</span>
              </li>
            )}
          </For>
        </ul>
        <h2>Keyboard triage</h2>
        <table class="help-keys">
          <tbody>
            <For each={KEY_ROWS}>
              {([key, text]) => (
                <tr>
                  <th>
                    <kbd>{key}</kbd>
                  </th>
                  <td>{text}</td>
                </tr>
              )}
            </For>
          </tbody>
        </table>
        <button type="button" class="button" ref={close_button} onClick={() => props.on_close()}>
          Close
        </button>
      </div>
    </div>
  );
}
