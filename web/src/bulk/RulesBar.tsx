// The Rules bar: a stack of up to three keep preferences and a scope, a dry run shown in the rule
// preview overlay, applying it, and clearing every rule-made mark. The marking is native.
import { createSignal, For, onCleanup, Show } from "solid-js";
import { invoke } from "../native/bridge";
import { use_dialog } from "../util/dialog";
import type { ReviewOperations, ReviewToolProps } from "../review/operations";
import type { BulkRuleSummary, KeepPreference, RuleScope } from "../native/bulk_records";
import {
  add_preference,
  applied_text,
  cleared_text,
  MAX_PREFERENCES,
  move_preference,
  PREFERENCES,
  preference_label,
  preview_lines,
  preview_note,
  scope_label,
  SCOPES,
} from "./bulk_texts";

function create_rules_state() {
  const [stack, set_stack] = createSignal<KeepPreference[]>([]);
  const [scope, set_scope] = createSignal<RuleScope>("All");
  const [working, set_working] = createSignal(false);
  return { stack, set_stack, scope, set_scope, working, set_working };
}

// The bar's contents live as long as the review screen (its operations), not as long as the bar
// is open: closing and reopening it keeps the stack and the scope.
const states = new WeakMap<ReviewOperations, ReturnType<typeof create_rules_state>>();

function rules_state(ops: ReviewOperations) {
  let state = states.get(ops);
  if (!state) {
    state = create_rules_state();
    states.set(ops, state);
  }
  return state;
}

export function RulesBar(props: ReviewToolProps) {
  const ops = props.ops;
  const { stack, set_stack, scope, set_scope, working, set_working } = rules_state(ops);
  const [preview, set_preview] = createSignal<BulkRuleSummary | null>(null);
  let alive = true;
  onCleanup(() => {
    alive = false;
    if (preview()) ops.set_modal(null);
  });

  const rule = (dry_run: boolean) => ({ keep: stack().slice(0, MAX_PREFERENCES), scope: scope(), dry_run });

  function close_preview() {
    set_preview(null);
    ops.set_modal(null);
  }

  async function run_preview() {
    if (working() || stack().length === 0) return;
    set_working(true);
    try {
      const summary = await invoke("apply_bulk_rule", { rule: rule(true) });
      if (!alive) return;
      set_preview(summary);
      ops.set_modal(close_preview);
    } catch (error) {
      if (alive) ops.show_error(error);
    } finally {
      set_working(false);
    }
  }

  async function apply() {
    if (working()) return;
    set_working(true);
    try {
      const summary = await invoke("apply_bulk_rule", { rule: rule(false) });
      if (!alive) return;
      close_preview();
      ops.clear_undo_depths();
      ops.toast(applied_text(summary));
      ops.reload_list();
    } catch (error) {
      if (!alive) return;
      ops.show_error(error);
      close_preview();
    } finally {
      set_working(false);
    }
  }

  async function clear_marks() {
    if (working()) return;
    set_working(true);
    try {
      const summary = await invoke("clear_rule_marks");
      if (!alive) return;
      ops.clear_undo_depths();
      ops.toast(cleared_text(summary));
      ops.reload_list();
    } catch (error) {
      if (alive) ops.show_error(error);
    } finally {
      set_working(false);
    }
  }

  const addable = () => PREFERENCES.filter(([value]) => !stack().includes(value));

  return (
    <div class="tool-bar rules-bar" role="group" aria-label="Rules">
      <b>Rules</b>
      <span class="muted">keep preference stack (first wins ties):</span>
      <For each={stack()}>
        {(preference, index) => (
          <span class="chip">
            {`${index() + 1}. ${preference_label(preference)}`}
            <button
              type="button"
              class="chip-button"
              aria-label={`Move ${preference_label(preference)} up`}
              disabled={index() === 0}
              onClick={() => set_stack(move_preference(stack(), index(), -1))}
            >
              ↑
            </button>
            <button
              type="button"
              class="chip-button"
              aria-label={`Move ${preference_label(preference)} down`}
              disabled={index() === stack().length - 1}
              onClick={() => set_stack(move_preference(stack(), index(), 1))}
            >
              ↓
            </button>
            <button
              type="button"
              class="chip-button"
              aria-label={`Remove ${preference_label(preference)}`}
              onClick={() => set_stack(stack().filter((p) => p !== preference))}
            >
              ×
            </button>
          </span>
        )}
      </For>
      <Show when={stack().length < MAX_PREFERENCES}>
        <select
          class="select"
          aria-label="Add a keep preference"
          title="Add a keep preference (max 3)"
          onChange={(event) => {
            const value = event.currentTarget.value as KeepPreference | "";
            event.currentTarget.value = "";
            if (value !== "") set_stack(add_preference(stack(), value));
          }}
        >
          <option value="">+ add preference…</option>
          <For each={addable()}>{([value, label]) => <option value={value}>{label}</option>}</For>
        </select>
      </Show>
      <select
        class="select"
        aria-label="Rule scope"
        title="Which groups the rule applies to"
        value={scope()}
        onChange={(event) => set_scope(event.currentTarget.value as RuleScope)}
      >
        <For each={SCOPES}>{([value, label]) => <option value={value}>{label}</option>}</For>
      </select>
      <button
        type="button"
        class="button"
        title="Dry run — compute the full summary without marking anything"
        disabled={stack().length === 0 || working()}
        onClick={() => void run_preview()}
      >
        {working() ? "Working…" : "Preview"}
      </button>
      <button
        type="button"
        class="button quiet"
        title="Reset every rule-origin mark everywhere; hand marks survive, and so do Verified auto pre-marks that no rule re-decided"
        disabled={working()}
        onClick={() => void clear_marks()}
      >
        Clear rule marks
      </button>
      <span class="muted small">bulk marks are always human-reviewed · leave-one enforced per group</span>
      <Show when={preview()}>
        {(summary) => {
          let dialog: HTMLDivElement | undefined;
          let cancel_button: HTMLButtonElement | undefined;
          use_dialog({ element: () => dialog, close: close_preview, initial: () => cancel_button });
          return (
            <div
              class="modal-backdrop"
              onClick={(event) => {
                if (event.target === event.currentTarget) close_preview();
              }}
            >
              <div class="modal card rule-preview" ref={dialog} role="dialog" aria-modal="true" aria-label="Rule preview">
                <h2>{`Rule preview — ${stack().map(preference_label).join(" → ")}`}</h2>
                <p class="muted">{`scope: ${scope_label(scope())} · dry run — nothing has been marked yet`}</p>
                <ul class="rule-preview-lines">
                  <For each={preview_lines(summary())}>{(line) => <li>{line}</li>}</For>
                </ul>
                <p class="small rule-preview-note">{preview_note(summary())}</p>
                <div class="modal-actions">
                  <button type="button" class="button primary" disabled={working()} onClick={() => void apply()}>
                    {working() ? "Applying…" : "Apply these marks"}
                  </button>
                  <button type="button" class="button" ref={cancel_button} onClick={() => close_preview()}>
                    Cancel
                  </button>
                </div>
              </div>
            </div>
          );
        }}
      </Show>
    </div>
  );
}
