// The review workspace: toolbar, notes, stats and filters over the group list (or the Removals
// list), the inspector beside it, the plan bar under both, the toast, focus mode and Help. The
// Rules and Folders bars and the series view are mounted from outside through `slots`.
import { createEffect, createSignal, For, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import { Dynamic } from "solid-js/web";
import "../styles/review.css";
import type { ScanSummary } from "../native/records";
import type { HeaderStats } from "./header_stats";
import { counted, format_count } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import { format_error } from "../util/format_error";
import type { ViewMode } from "../util/storage";
import { create_focus_actions, FocusMode } from "./FocusMode";
import { GroupList } from "./GroupList";
import { HelpOverlay } from "./HelpOverlay";
import { overlay_members } from "./CompareOverlay";
import { Inspector } from "./Inspector";
import { create_inspector_state } from "./inspector_state";
import { handle_review_key } from "./keyboard";
import type { ReviewSlots } from "./operations";
import { RemovalsList } from "./RemovalsList";
import type { MarkFilter, TierFilter } from "../native/review_records";
import { create_review_state, type ReviewState } from "./review_state";
import { heading_text, plural } from "./view_state";

export interface ReviewScreenProps {
  summary: ScanSummary;
  /** Whether this is the screen showing (its keyboard handling works only then). */
  active: boolean;
  report_header_stats(stats: HeaderStats): void;
  open_plan(): void;
  /** The tools mounted inside the screen (Rules and Folders bars, series view). */
  slots?: ReviewSlots;
  /** Hands the built state to a test or the measurement workload. */
  on_state?(state: ReviewState): void;
}

const VIEW_TABS: { mode: ViewMode; label: string; tip: string }[] = [
  { mode: "contact", label: "Contact sheet", tip: "Contact sheet — ⌘/Ctrl+1" },
  { mode: "ledger", label: "Ledger", tip: "Ledger — ⌘/Ctrl+2" },
  { mode: "lighttable", label: "Light table", tip: "Light table — ⌘/Ctrl+3" },
  { mode: "series", label: "Series", tip: "Series — frames grouped by capture time — ⌘/Ctrl+4" },
];

const SIZE_CHOICES: [string, number | null][] = [
  ["Any size", null],
  ["≥ 1 MB", 1048576],
  ["≥ 10 MB", 10485760],
  ["≥ 100 MB", 104857600],
];
const TIER_CHIPS: [string, TierFilter][] = [
  ["All", "All"],
  ["Verified", "Verified"],
  ["Similar", "Similar"],
];
const MARK_CHIPS: [string, MarkFilter][] = [
  ["All", "All"],
  ["Marked", "AnyMarked"],
  ["Unmarked", "Unmarked"],
  ["Promoted", "Promoted"],
  ["Unpromoted", "Unpromoted"],
  ["Dismissed", "Dismissed"],
];

export function ReviewScreen(props: ReviewScreenProps) {
  const state = create_review_state({
    summary: props.summary,
    active: () => props.active,
    report_header_stats: (stats) => props.report_header_stats(stats),
  });
  props.on_state?.(state);
  const inspector = create_inspector_state(state.detail);
  const [help, set_help] = createSignal(false);
  const [focus, set_focus] = createSignal(false);
  const [rules_open, set_rules_open] = createSignal(false);
  const [folders_open, set_folders_open] = createSignal(false);
  let area!: HTMLDivElement;

  const focus_props = () => ({
    detail: state.detail(),
    cursor: state.cursor(),
    visible: state.visible(),
    removal_bytes: state.decision()?.removal_bytes ?? null,
    mark: state.mark,
    dismiss: (group_id: number, dismiss: boolean) => void state.dismiss(group_id, dismiss),
    exit: () => set_focus(false),
  });
  const focus_actions = create_focus_actions(focus_props);

  // Focus mode closes by itself when the screen stops being the active one.
  createEffect(() => {
    if (!props.active) set_focus(false);
  });

  const toggle_focus = () => {
    if (focus()) {
      set_focus(false);
      return;
    }
    focus_actions.clear_error();
    set_focus(true);
    if (state.cursor() === null) void state.next_unresolved_group();
  };

  const series_view = () => state.tab() === "groups" && state.view_mode() === "series";

  function toggle_remove(n: number): void {
    const detail = state.detail();
    const member = inspector.shown()[n - 1];
    if (!detail || !member) return;
    inspector.set_last_touched(member.item_id);
    state.mark(detail.group_id, member.item_id, member.mark === "Remove" ? null : "remove").catch(() => {});
  }
  function toggle_keep(): void {
    const detail = state.detail();
    const member = inspector.touched();
    if (!detail || !member) return;
    state.mark(detail.group_id, member.item_id, member.mark === "Keep" ? null : "keep").catch(() => {});
  }
  function pin_touched(): void {
    const detail = state.detail();
    const member = inspector.touched();
    if (!detail || !member) return;
    void state.pin(detail.group_id, member.item_id, !member.pinned);
  }

  const on_key = (event: KeyboardEvent) => {
    const detail = state.detail();
    const handled = handle_review_key(event, {
      active: props.active,
      help_open: help(),
      modal_open: state.modal_close() !== null,
      // The comparison, or another modal dialog than focus mode (About, the export viewer).
      overlay_open:
        overlay_members(detail, inspector).length > 0 ||
        document.querySelector("[aria-modal='true']:not(.focus-mode)") !== null,
      focus_open: focus(),
      series_view: series_view() && !focus(),
      group: detail ? { dismissed: detail.dismissed, members: detail.members.length } : null,
      open_help: () => set_help(true),
      set_view_mode: (mode) => state.set_view_mode(mode),
      toggle_focus,
      next: () => void state.next_group(),
      previous: () => void state.previous_group(),
      next_unresolved: () => void state.next_unresolved_group(),
      undo: () => void state.undo(),
      redo: () => void state.redo(),
      dismiss: (dismiss) => detail && void state.dismiss(detail.group_id, dismiss),
      toggle_remove,
      toggle_keep,
      pin: pin_touched,
      focus_keep: (n) => void focus_actions.keep(n),
      accept: () => void focus_actions.accept(),
    });
    if (handled) event.preventDefault();
  };

  onMount(() => {
    document.addEventListener("keydown", on_key);
    state.start();
  });
  onCleanup(() => document.removeEventListener("keydown", on_key));

  // Split handle: the pointer's position as a share of the review area while the button is held.
  const [narrow, set_narrow] = createSignal(false);
  onMount(() => {
    const check = () => set_narrow(window.innerWidth < 1000);
    check();
    window.addEventListener("resize", check);
    onCleanup(() => window.removeEventListener("resize", check));
  });
  const drag_split = (event: PointerEvent) => {
    if (event.button !== 0 || state.collapsed()) return;
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture?.(event.pointerId);
    const move = (e: PointerEvent) => {
      const box = area.getBoundingClientRect();
      if (box.width > 0) state.set_split_pct(Math.round(((e.clientX - box.left) / box.width) * 100));
    };
    const up = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
  };
  const split_key = (event: KeyboardEvent) => {
    if (event.key === "ArrowLeft") state.set_split_pct(state.split_pct() - 2);
    else if (event.key === "ArrowRight") state.set_split_pct(state.split_pct() + 2);
    else if (event.key === "Home" || event.key === "Enter") state.set_split_pct(55);
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  // Escape in the search box clears it; on an empty box it hands the keys back to the list.
  const search_key = (event: KeyboardEvent & { currentTarget: HTMLInputElement }) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    if (event.currentTarget.value !== "") {
      event.currentTarget.value = "";
      state.search_input("");
    } else {
      area.querySelector<HTMLElement>(".review-list-pane .list-scroll")?.focus();
    }
  };

  const view = () => state.pending();
  const notes = () => {
    const caps = state.capabilities();
    const lines: string[] = [];
    if (caps) {
      let text = `Comparing: ${caps.accepted_extensions.join(", ")}`;
      if (caps.known_unsupported.length > 0) {
        text += ` · Not compared: ${caps.known_unsupported.join(", ")} (files in these formats were skipped)`;
      }
      lines.push(text);
    }
    const skipped = props.summary.skipped_invalid;
    if (skipped > 0) {
      lines.push(
        `${format_count(skipped)} ${plural(skipped, "file")} could not be read (undecodable or unstable during scan) — not in any group.`,
      );
    }
    return lines;
  };
  const dismissal_note = () => {
    const { dismissed, stale_dismissals: stale } = props.summary;
    if (dismissed === 0 && stale === 0) return null;
    let text = `${format_count(dismissed)} ${plural(dismissed, "group")} auto-suppressed by your earlier dismissals (see the Dismissed filter)`;
    if (stale > 0) {
      text += ` · ${format_count(stale)} stale dismissal ${plural(stale, "record")} matched nothing and was not applied`;
    }
    return `${text}.`;
  };
  const ops = state.operations;

  return (
    <section class="screen review-screen" aria-label="Review">
      <div class="review-toolbar">
        <div class="tabs" role="tablist">
          <For each={["groups", "removals"] as const}>
            {(tab) => (
              <button
                type="button"
                role="tab"
                class="tab"
                aria-selected={state.tab() === tab}
                onClick={() => state.set_tab(tab)}
              >
                {tab === "groups" ? "Groups" : "Removals"}
              </button>
            )}
          </For>
        </div>
        <h1 class="review-heading">
          {heading_text(state.visible(), props.summary.groups, props.summary.files_considered)}
        </h1>
        <span class="toolbar-gap" />
        <button
          type="button"
          class="button"
          classList={{ on: rules_open() }}
          aria-pressed={rules_open()}
          title="Bulk keep-preference rules — backend-owned, preview before commit"
          onClick={() => set_rules_open(!rules_open())}
        >
          Rules
        </button>
        <button
          type="button"
          class="button"
          classList={{ on: folders_open() }}
          aria-pressed={folders_open()}
          title="Folder roles — Protected / never-auto-mark / Preferred folders within this library; runtime-only, enforced backend-side"
          onClick={() => set_folders_open(!folders_open())}
        >
          Folders{state.folder_role_count() > 0 ? ` (${state.folder_role_count()})` : ""}
        </button>
        <button type="button" class="button" disabled={state.promoting()} onClick={() => void state.promote_all()}>
          {state.promoting() ? "Verifying…" : "Verify all identical"}
        </button>
        <button type="button" class="button" onClick={() => props.open_plan()}>
          Plan preview
        </button>
        <button
          type="button"
          class="button"
          title="What the marks, seals and colours mean — plus keyboard shortcuts (?)"
          onClick={() => set_help(true)}
        >
          Help
        </button>
      </div>
      <div class="review-notes small muted">
        <For each={notes()}>{(line) => <p>{line}</p>}</For>
      </div>

      <div class="review-area" ref={area} classList={{ narrow: narrow(), collapsed: state.collapsed() }}>
        <div
          class="review-list-pane"
          style={state.collapsed() || narrow() ? undefined : { width: `${state.split_pct()}%` }}
        >
          <Switch>
            <Match when={state.tab() === "groups"}>
              <Show when={state.decision()}>
                {(decision) => (
                  <div class="stats small">
                    <span>{format_count(decision().groups_total)} total</span>
                    <span>{format_count(state.visible())} visible</span>
                    <span>{format_count(decision().groups_with_marks)} with marks</span>
                    <span>
                      {state.accounting() ? format_bytes(state.accounting()!.reclaimable_bytes) : "…"} reclaimable
                    </span>
                  </div>
                )}
              </Show>
              <Show when={dismissal_note()}>{(note) => <p class="small muted">{note()}</p>}</Show>
              <div class="view-tabs" role="tablist">
                <For each={VIEW_TABS}>
                  {(tab) => (
                    <button
                      type="button"
                      role="tab"
                      class="tab"
                      title={tab.tip}
                      aria-selected={state.view_mode() === tab.mode}
                      onClick={() => state.set_view_mode(tab.mode)}
                    >
                      {tab.label}
                    </button>
                  )}
                </For>
              </div>
              <Show when={!series_view()}>
                <div class="filters small">
                  <input
                    class="input search"
                    type="search"
                    placeholder="Search paths…"
                    aria-label="Search paths"
                    value={state.search_text()}
                    onInput={(event) => state.search_input(event.currentTarget.value)}
                    onKeyDown={search_key}
                  />
                  <select
                    class="select"
                    aria-label="Minimum group size"
                    title="Minimum group size (total bytes)"
                    value={String(view().min_group_bytes ?? "")}
                    onChange={(event) => {
                      const value = event.currentTarget.value;
                      void state.apply_view({ min_group_bytes: value === "" ? null : Number(value) });
                    }}
                  >
                    <For each={SIZE_CHOICES}>
                      {([label, value]) => <option value={String(value ?? "")}>{label}</option>}
                    </For>
                  </select>
                  <select
                    class="select"
                    aria-label="Folder"
                    title="Folder (top 20 by bytes)"
                    value={String(view().folder_id ?? "")}
                    onChange={(event) => {
                      const value = event.currentTarget.value;
                      void state.apply_view({ folder_id: value === "" ? null : Number(value) });
                    }}
                  >
                    <option value="">All folders</option>
                    <For each={state.rollup().slice(0, 20)}>
                      {(row) => (
                        <option value={String(row.folder_id)}>
                          {row.display_path} ({format_bytes(row.bytes)})
                        </option>
                      )}
                    </For>
                  </select>
                  <span class="chip-group" role="group" aria-label="Tier">
                    <span class="muted">Tier</span>
                    <For each={TIER_CHIPS}>
                      {([label, value]) => (
                        <button
                          type="button"
                          class="chip-button"
                          classList={{ on: view().tier_filter === value }}
                          aria-pressed={view().tier_filter === value}
                          onClick={() => void state.apply_view({ tier_filter: value })}
                        >
                          {label}
                        </button>
                      )}
                    </For>
                  </span>
                  <span class="chip-group" role="group" aria-label="Marks">
                    <span class="muted">Marks</span>
                    <For each={MARK_CHIPS}>
                      {([label, value]) => (
                        <button
                          type="button"
                          class="chip-button"
                          classList={{ on: view().mark_filter === value }}
                          aria-pressed={view().mark_filter === value}
                          onClick={() => void state.apply_view({ mark_filter: value })}
                        >
                          {label}
                          {value === "Dismissed" && state.dismissals() ? ` (${state.dismissals()!.active})` : ""}
                        </button>
                      )}
                    </For>
                  </span>
                </div>
              </Show>
              {/* The Rules and Folders bars, when open. */}
              <Show when={rules_open() && props.slots?.rules_bar}>
                <Dynamic component={props.slots!.rules_bar!} ops={ops} />
              </Show>
              <Show when={folders_open() && props.slots?.folders_bar}>
                <Dynamic component={props.slots!.folders_bar!} ops={ops} />
              </Show>
              <Show
                when={series_view()}
                fallback={<GroupList state={state} />}
              >
                <Show when={props.slots?.series_view} fallback={<p class="muted">The series view is not available.</p>}>
                  <Dynamic component={props.slots!.series_view!} ops={ops} />
                </Show>
              </Show>
            </Match>
            <Match when={state.tab() === "removals"}>
              <RemovalsList state={state} />
            </Match>
          </Switch>
        </div>
        <Show when={!state.collapsed() && !narrow()}>
          <div
            class="split-handle"
            role="separator"
            tabindex="0"
            aria-label="Resize the list and inspector"
            title="Drag to resize · double-click to reset"
            onPointerDown={drag_split}
            onDblClick={() => state.set_split_pct(55)}
            onKeyDown={split_key}
          />
        </Show>
        <aside class="review-inspector-pane" classList={{ hidden: state.collapsed() }}>
          {/* The pane draws the rounded frame and an inner box scrolls: a scroller clipped to
              rounded corners costs the software compositor a mask on every frame. */}
          <div class="review-inspector-scroll">
            <button
              type="button"
              class="icon-button collapse-button"
              title={state.collapsed() ? "Show the inspector" : "Hide the inspector and give the list the full width"}
              onClick={() => state.set_collapsed(!state.collapsed())}
            >
              {state.collapsed() ? "‹" : "›"}
            </button>
            <Show when={!state.collapsed()}>
              <Show when={state.error() !== null}>
                <p class="error-line" role="alert">
                  {format_error(state.error())}
                </p>
              </Show>
              <Inspector
                active={props.active}
                detail={state.detail()}
                promoting={state.promoting()}
                view={inspector}
                mark={state.mark}
                promote={(id) => void state.promote(id)}
                dismiss={(id, dismiss) => void state.dismiss(id, dismiss)}
                pin={(group_id, item_id, pinned) => void state.pin(group_id, item_id, pinned)}
              />
            </Show>
          </div>
        </aside>
      </div>

      <div class="plan-bar small">
        <Show when={state.decision()}>
          {(decision) => (
            <span>
              {counted(decision().removals_marked, "file")} · {format_bytes(decision().removal_bytes)}
            </span>
          )}
        </Show>
        <Show when={state.accounting()}>
          {(acc) => (
            <span>
              {format_count(acc().protected_files)} protected · {format_count(acc().needs_verification_files)} unverified
            </span>
          )}
        </Show>
        <span class="muted">
          z Undo · ⇧z Redo{state.undo_depths() ? ` · ${counted(state.undo_depths()!.undo, "step")}` : ""}
        </span>
        <span class="toolbar-gap" />
        <button type="button" class="button primary" onClick={() => props.open_plan()}>
          Review plan →
        </button>
      </div>

      <Show when={state.toast_text()}>
        {(text) => (
          <div class="toast" role="status">
            {text()}
          </div>
        )}
      </Show>
      <Show when={focus()}>
        <FocusMode {...focus_props()} actions={focus_actions} />
      </Show>
      <Show when={help()}>
        <HelpOverlay on_close={() => set_help(false)} />
      </Show>
    </section>
  );
}
