// The review workspace: toolbar, notes, stats and filters over the group list (or the Removals
// list), the inspector beside it, the plan bar under both, the toast, focus mode and Help. The
// Rules and Folders bars and the series view are mounted from outside through `slots`.
import { createEffect, createMemo, createSignal, For, Match, onCleanup, onMount, Show, Switch } from "solid-js";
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
import { guard_typing } from "./typing_guard";
import type { ReviewSlots } from "./operations";
import { RemovalsList } from "./RemovalsList";
import type { MarkFilter, TierFilter } from "../native/review_records";
import { create_review_state, type ReviewState } from "./review_state";
import {
  dismissal_note_lines,
  heading_text,
  more_folders_text,
  plural,
  unreadable_folders_text,
  unsaved_dismissal_notice,
  unsaved_dismissals_lines,
} from "./view_state";
import { PathText } from "../util/PathText";
import { folder_labels } from "../util/paths";
import { Icon } from "../util/icons";

export interface ReviewScreenProps {
  summary: ScanSummary;
  /** The library's folder, as it was chosen. */
  library_root: string;
  /** Whether this is the screen showing (its keyboard handling works only then). */
  active: boolean;
  report_header_stats(stats: HeaderStats): void;
  /** Told the review's active dismissals each time they are read (the picker's count follows them). */
  report_dismissals?(active: number): void;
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
/** The folder filter's longest folder name, in characters. */
const FOLDER_LABEL_MAX = 60;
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
    report_dismissals: (active) => props.report_dismissals?.(active),
  });
  props.on_state?.(state);
  const { layout, toasts, summaries, rows, view: list_view, selection, actions } = state;
  const inspector = create_inspector_state(selection.detail);
  const [help, set_help] = createSignal(false);
  // Where the focus was when Help opened: closing Help gives it back there, so that the review's
  // keys work at once. A press on the Help button focuses that button before it clicks, where the
  // next Space would press it again; what had the focus before the press is where it was.
  let help_return: HTMLElement = document.body;
  let focus_at_press: Element | null = null;
  const open_help = (from: Element | null) => {
    help_return = from instanceof HTMLElement ? from : document.body;
    set_help(true);
  };
  const [focus, set_focus] = createSignal(false);
  const [rules_open, set_rules_open] = createSignal(false);
  const [folders_open, set_folders_open] = createSignal(false);
  let area!: HTMLDivElement;
  let screen_root: HTMLElement | undefined;

  // Over the open group, when the file lacks its dismissal or undismissal (the native side keeps
  // which, so a page drawn again says it as well).
  const unsaved_dismissal = () => {
    const open = selection.detail();
    const unsaved = open ? summaries.unsaved_of(open.group_id) : null;
    return unsaved === null ? null : unsaved_dismissal_notice(unsaved.dismissed, unsaved.cause);
  };
  const focus_props = () => ({
    detail: selection.detail(),
    unsaved_dismissal: unsaved_dismissal(),
    cursor: selection.place(),
    visible: rows.visible(),
    removal_bytes: summaries.decision()?.removal_bytes ?? null,
    mark: actions.mark,
    dismiss: (group_id: number, dismiss: boolean) => void actions.dismiss(group_id, dismiss),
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
    if (selection.cursor() === null) void selection.next_unresolved_group();
  };

  const series_view = () => layout.tab() === "groups" && layout.view_mode() === "series";
  // The folder filter's first 20 folders, each named short enough for the list pane: the start
  // they share given up, a long name cut in its middle (the whole path is the option's tooltip).
  const folder_choices = createMemo(() => {
    const rows = summaries.rollup().slice(0, 20);
    const labels = folder_labels(
      rows.map((row) => row.display_path),
      FOLDER_LABEL_MAX,
    );
    return rows.map((row, i) => ({ row, label: labels[i] }));
  });

  function toggle_remove(n: number): void {
    const detail = selection.detail();
    const member = inspector.shown()[n - 1];
    if (!detail || !member) return;
    inspector.set_last_touched(member.item_id);
    actions.mark(detail.group_id, member.item_id, member.mark === "Remove" ? null : "remove").catch(() => {});
  }
  function toggle_keep(): void {
    const detail = selection.detail();
    const member = inspector.touched();
    if (!detail || !member) return;
    actions.mark(detail.group_id, member.item_id, member.mark === "Keep" ? null : "keep").catch(() => {});
  }
  function pin_touched(): void {
    const detail = selection.detail();
    const member = inspector.touched();
    if (!detail || !member) return;
    void actions.pin(detail.group_id, member.item_id, !member.pinned);
  }

  const on_key = (event: KeyboardEvent) => {
    const detail = selection.detail();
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
      open_help: () => open_help(document.activeElement),
      set_view_mode: (mode) => layout.set_view_mode(mode),
      toggle_focus,
      next: () => void selection.next_group(),
      previous: () => void selection.previous_group(),
      next_unresolved: () => void selection.next_unresolved_group(),
      undo: () => void actions.undo(),
      redo: () => void actions.redo(),
      dismiss: (dismiss) => detail && void actions.dismiss(detail.group_id, dismiss),
      toggle_remove,
      toggle_keep,
      pin: pin_touched,
      focus_keep: (n) => void focus_actions.keep(n),
      accept: () => void focus_actions.accept(),
    });
    if (handled) event.preventDefault();
  };

  // Keys typed into a field of the screen stay with it, even when the field lost the focus without
  // the person's doing (before the shortcuts below see any key).
  const stop_guard = guard_typing(
    () => screen_root,
    () => props.active,
  );
  onMount(() => {
    document.addEventListener("keydown", on_key);
    state.start();
  });
  onCleanup(() => {
    stop_guard();
    document.removeEventListener("keydown", on_key);
  });

  // Split handle: the pointer's position as a share of the review area while the button is held.
  const [narrow, set_narrow] = createSignal(false);
  onMount(() => {
    const check = () => set_narrow(window.innerWidth < 1000);
    check();
    window.addEventListener("resize", check);
    onCleanup(() => window.removeEventListener("resize", check));
  });
  const drag_split = (event: PointerEvent) => {
    if (event.button !== 0 || layout.collapsed()) return;
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture?.(event.pointerId);
    const move = (e: PointerEvent) => {
      const box = area.getBoundingClientRect();
      if (box.width > 0) layout.set_split_pct(Math.round(((e.clientX - box.left) / box.width) * 100));
    };
    const up = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
  };
  const split_key = (event: KeyboardEvent) => {
    if (event.key === "ArrowLeft") layout.set_split_pct(layout.split_pct() - 2);
    else if (event.key === "ArrowRight") layout.set_split_pct(layout.split_pct() + 2);
    else if (event.key === "Home" || event.key === "Enter") layout.set_split_pct(55);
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
      list_view.search_input("");
    } else {
      area.querySelector<HTMLElement>(".review-list-pane .list-scroll")?.focus();
    }
  };

  const view = () => list_view.pending();
  const notes = () => {
    const caps = summaries.capabilities();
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
  const [folders_shown, set_folders_shown] = createSignal(false);
  const unnamed_folders = () =>
    Math.max(0, props.summary.unreadable_folders - props.summary.unreadable_folder_paths.length);
  const dismissal_note = () =>
    dismissal_note_lines(props.summary, summaries.dismissals());
  const ops = state.operations;

  return (
    <section class="screen review-screen" aria-label="Review" ref={screen_root}>
      <div class="review-toolbar">
        <div class="tabs" role="tablist">
          <For each={["groups", "removals"] as const}>
            {(tab) => (
              <button
                type="button"
                role="tab"
                class="tab"
                aria-selected={layout.tab() === tab}
                onClick={() => layout.set_tab(tab)}
              >
                {tab === "groups" ? "Groups" : "Removals"}
              </button>
            )}
          </For>
        </div>
        <h1 class="review-heading">
          {heading_text(rows.visible(), props.summary.groups, props.summary.files_considered)}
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
          Folders{summaries.folder_role_count() > 0 ? ` (${summaries.folder_role_count()})` : ""}
        </button>
        <button type="button" class="button" disabled={actions.promoting()} onClick={() => void actions.promote_all()}>
          {actions.promoting() ? "Verifying…" : "Verify all identical"}
        </button>
        <button type="button" class="button" onClick={() => props.open_plan()}>
          Plan preview
        </button>
        <button
          type="button"
          class="button"
          title="What the marks, seals and colours mean — plus keyboard shortcuts (?)"
          onPointerDown={() => (focus_at_press = document.activeElement)}
          // A click the keyboard made (no press count) came from the focus on this button.
          onClick={(event) => open_help(event.detail > 0 ? focus_at_press : event.currentTarget)}
        >
          Help
        </button>
      </div>
      {/* Photos left out of the review: a warning, not a note, so it stays at any window height. */}
      <Show when={props.summary.unreadable_folders > 0}>
        <details class="unreadable-warning" on:toggle={(event) => set_folders_shown(event.currentTarget.open)}>
          <summary>
            <Icon name="alert" />
            <b>{unreadable_folders_text(props.summary.unreadable_folders)}</b>
            <span class="unreadable-toggle">{folders_shown() ? "Hide the folders" : "Show the folders"}</span>
          </summary>
          <ul class="unreadable-folders" aria-label="Folders that could not be read">
            <For each={props.summary.unreadable_folder_paths}>
              {(path) => (
                <li>
                  <PathText path={path} />
                </li>
              )}
            </For>
            <Show when={unnamed_folders() > 0}>
              <li>{more_folders_text(unnamed_folders())}</li>
            </Show>
          </ul>
        </details>
      </Show>
      <div class="review-notes small muted">
        <For each={notes()}>{(line) => <p>{line}</p>}</For>
      </div>

      <div class="review-area" ref={area} classList={{ narrow: narrow(), collapsed: layout.collapsed() }}>
        <div
          class="review-list-pane"
          style={layout.collapsed() || narrow() ? undefined : { width: `${layout.split_pct()}%` }}
        >
          <Switch>
            <Match when={layout.tab() === "groups"}>
              <Show when={summaries.decision()}>
                {(decision) => (
                  <div class="stats small">
                    <span>{format_count(decision().groups_total)} total</span>
                    <span>{format_count(rows.visible())} visible</span>
                    <span>{format_count(decision().groups_with_marks)} with marks</span>
                    <span>
                      {summaries.accounting() ? format_bytes(summaries.accounting()!.reclaimable_bytes) : "…"} reclaimable
                    </span>
                  </div>
                )}
              </Show>
              <For each={dismissal_note()}>{(line) => <p class="small muted dismissal-note">{line}</p>}</For>
              <For each={unsaved_dismissals_lines(summaries.dismissals()?.unsaved ?? [])}>
                {(line) => (
                  <p class="note warn small unsaved-dismissals" role="status">
                    {line}
                  </p>
                )}
              </For>
              <div class="view-tabs" role="tablist">
                <For each={VIEW_TABS}>
                  {(tab) => (
                    <button
                      type="button"
                      role="tab"
                      class="tab"
                      title={tab.tip}
                      aria-selected={layout.view_mode() === tab.mode}
                      onClick={() => layout.set_view_mode(tab.mode)}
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
                    value={list_view.search_text()}
                    onInput={(event) => list_view.search_input(event.currentTarget.value)}
                    onKeyDown={search_key}
                  />
                  <select
                    class="select"
                    aria-label="Minimum group size"
                    title="Minimum group size (total bytes)"
                    value={String(view().min_group_bytes ?? "")}
                    onChange={(event) => {
                      const value = event.currentTarget.value;
                      void list_view.apply_view({ min_group_bytes: value === "" ? null : Number(value) });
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
                      void list_view.apply_view({ folder_id: value === "" ? null : Number(value) });
                    }}
                  >
                    <option value="">All folders</option>
                    <For each={folder_choices()}>
                      {(choice) => (
                        <option value={String(choice.row.folder_id)} title={choice.row.display_path}>
                          {choice.label} ({format_bytes(choice.row.bytes)})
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
                          onClick={() => void list_view.apply_view({ tier_filter: value })}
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
                          onClick={() => void list_view.apply_view({ mark_filter: value })}
                        >
                          {label}
                          {value === "Dismissed" && summaries.dismissals() ? ` (${summaries.dismissals()!.active})` : ""}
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
                fallback={
                  <GroupList
                    list={{ rows, view: list_view, selection, unsaved_of: summaries.unsaved_of }}
                    view_mode={layout.view_mode()}
                  />
                }
              >
                <Show when={props.slots?.series_view} fallback={<p class="muted">The series view is not available.</p>}>
                  <Dynamic component={props.slots!.series_view!} ops={ops} />
                </Show>
              </Show>
            </Match>
            <Match when={layout.tab() === "removals"}>
              <RemovalsList
                library_root={props.library_root}
                review_revision={actions.review_revision}
                accounting={summaries.accounting}
                open_group={(group_id) => void selection.open_group(group_id)}
              />
            </Match>
          </Switch>
        </div>
        <Show when={!layout.collapsed() && !narrow()}>
          <div
            class="split-handle"
            role="separator"
            tabindex="0"
            aria-label="Resize the list and inspector"
            title="Drag to resize · double-click to reset"
            onPointerDown={drag_split}
            onDblClick={() => layout.set_split_pct(55)}
            onKeyDown={split_key}
          />
        </Show>
        <aside class="review-inspector-pane" classList={{ hidden: layout.collapsed() }}>
          {/* The pane draws the rounded frame and an inner box scrolls: a scroller clipped to
              rounded corners costs the software compositor a mask on every frame. */}
          <div class="review-inspector-scroll">
            <button
              type="button"
              class="icon-button collapse-button"
              title={layout.collapsed() ? "Show the inspector" : "Hide the inspector and give the list the full width"}
              onClick={() => layout.set_collapsed(!layout.collapsed())}
            >
              {layout.collapsed() ? "‹" : "›"}
            </button>
            <Show when={!layout.collapsed()}>
              <Show when={selection.error() !== null}>
                <p class="error-line" role="alert">
                  {format_error(selection.error())}
                </p>
              </Show>
              <Inspector
                active={props.active}
                detail={selection.detail()}
                promoting={actions.promoting()}
                view={inspector}
                mark={actions.mark}
                promote={(id) => void actions.promote(id)}
                dismiss={(id, dismiss) => void actions.dismiss(id, dismiss)}
                pin={(group_id, item_id, pinned) => void actions.pin(group_id, item_id, pinned)}
                unsaved_dismissal={unsaved_dismissal()}
              />
            </Show>
          </div>
        </aside>
      </div>

      <div class="plan-bar small">
        <Show when={summaries.decision()}>
          {(decision) => (
            <span>
              {counted(decision().removals_marked, "file")} · {format_bytes(decision().removal_bytes)}
            </span>
          )}
        </Show>
        <Show when={summaries.accounting()}>
          {(acc) => (
            <span>
              {format_count(acc().protected_files)} protected · {format_count(acc().needs_verification_files)} unverified
            </span>
          )}
        </Show>
        <span class="muted">
          z Undo · ⇧z Redo{actions.undo_depths() ? ` · ${counted(actions.undo_depths()!.undo, "step")}` : ""}
        </span>
        <span class="toolbar-gap" />
        <button type="button" class="button primary" onClick={() => props.open_plan()}>
          Review plan →
        </button>
      </div>

      <Show when={toasts.toast_text()}>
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
        <HelpOverlay opener={help_return} on_close={() => set_help(false)} />
      </Show>
    </section>
  );
}
