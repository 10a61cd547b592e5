// The start screen: remembered and demo libraries, the folder dialog, drops and a pasted path.
// Its state and operations are in picker_state.ts.
import { createEffect, createSignal, For, on, onCleanup, onMount, Show, untrack } from "solid-js";
import type { RememberedLibrary } from "../native/records";
import { ForById } from "../util/ForById";
import { Icon } from "../util/icons";
import { counted, format_count, format_local_date } from "../util/format";
import { KEYS, read_last_scan_stats, read_text, remove_key, write_text, type LastScanMap } from "../util/storage";
import { create_picker_state, same_origin, type PickerStateOptions, type PickOrigin, type PickRefusal } from "./picker_state";

export type LibraryPickerProps = PickerStateOptions;

export function last_opened_text(unix: number): string {
  return unix > 0 ? `last opened ${format_local_date(unix)}` : "not opened yet";
}

export function last_scan_text(stats: LastScanMap, root: string): string {
  const entry = stats[root];
  if (!entry) return "not scanned yet";
  const files = entry.filesScanned === null ? "" : ` · ${counted(entry.filesScanned, "file")} scanned`;
  return `last scan ${format_local_date(entry.atUnix)}: ${counted(entry.groups, "group")}${files} · ${format_count(entry.dismissed)} dismissed`;
}

const INTRO_CARDS: { title: string; body: () => unknown }[] = [
  {
    title: "How matching works",
    body: () =>
      "Exact duplicates are byte-verified. Similar groups are visual candidates. Only byte-verified duplicates are ever pre-marked.",
  },
  {
    title: "What tiers mean",
    body: () =>
      "Verified means content matched exactly. Similar means the engine found a visual relationship; you decide whether those files are duplicates.",
  },
  {
    title: "Review them one at a time",
    body: () => (
      <>
        {"Focus mode puts one group on the table — the keeper large, every copy beside it with its size, date and path. Press "}
        <b>F</b>
        {" on the review screen; decide with the 1–9 keys, Space to accept the suggestion, F or Escape to return to the grid."}
      </>
    ),
  },
  {
    title: "Safety model",
    body: () =>
      "Removals go to the OS Trash only. At execution, content and stable identity are revalidated before mutation; the Trash call is journaled and recoverable. Interrupted runs are reported, never silently retried.",
  },
];

/**
 * A refused pick, beside the control that made it. Its text takes the focus when it shows, which
 * also scrolls it into view, and scrolls by the arrow keys when it names more files than it has
 * room for; a refusal that needs the recovery report first leads there, from a button that stays
 * beside the text's first line.
 */
function Refusal(props: { refusal: PickRefusal; on_open_recovery?(opener: HTMLElement): void }) {
  let text!: HTMLParagraphElement;
  onMount(() => {
    text.focus();
    text.scrollIntoView?.({ block: "nearest" });
  });
  return (
    <div class="refusal-box pick-refusal" role="alert">
      <p class="error-line" tabindex="-1" ref={text}>
        {props.refusal.text}
      </p>
      <Show when={props.refusal.recovery && props.on_open_recovery}>
        {(open) => (
          <button type="button" class="button" onClick={(event) => open()(event.currentTarget)}>
            View recovery report
          </button>
        )}
      </Show>
    </div>
  );
}

export function LibraryPicker(props: LibraryPickerProps) {
  const state = create_picker_state(props);
  const { demos, libraries, capabilities, busy, error, notice, refusal, drag_over, dialog_unavailable, pick, pick_typed, choose_folder } =
    state;
  const stats: LastScanMap = read_last_scan_stats();
  const [paste, set_paste] = createSignal("");
  const [intro, set_intro] = createSignal(read_text(KEYS.first_run) !== "dismissed");

  function use_paste(event: Event) {
    event.preventDefault();
    const text = paste().trim();
    if (text !== "") pick_typed(text);
  }

  function dismiss_intro() {
    write_text(KEYS.first_run, "dismissed");
    set_intro(false);
  }

  function show_intro() {
    remove_key(KEYS.first_run);
    set_intro(true);
  }

  onMount(() => {
    // For the start-up benchmark: the first frame that shows the picker.
    requestAnimationFrame(() => performance.mark("quendry:picker-frame"));
    state.start();
  });
  onCleanup(state.dispose);
  // Shown again after the recovery report it led to: a library selected meanwhile is remembered
  // now. Rows are drawn by root, so the rows (and a refusal beside one) stay as they were.
  createEffect(
    on(
      () => props.active !== false,
      (active, was) => {
        if (active && was === false) state.read_remembered();
      },
      { defer: true },
    ),
  );

  // Each refusal is a new record: a second refusal at the same place shows (and takes the focus) anew.
  const RefusalAt = (at: PickOrigin) => (
    <Show when={refusal() !== null && same_origin(refusal()!.at, at) ? refusal() : null} keyed>
      {(shown) => <Refusal refusal={shown} on_open_recovery={props.on_open_recovery} />}
    </Show>
  );

  const Row = (row: () => RememberedLibrary, demo: boolean) => {
    // The row's id: a list read again keeps the row, and the refusal beside it, as they are.
    const root = untrack(() => row().root);
    return (
      <li>
        <button
          type="button"
          class="library-row"
          disabled={busy()}
          onClick={() => void pick(root, { kind: "row", root })}
        >
          <Icon name={demo ? "sparkle" : "folder"} />
          <span class="library-text">
            <span class="library-root path">{root}</span>
            <span class="library-meta">{last_opened_text(row().last_opened_unix)}</span>
            <Show when={!demo}>
              <span class="library-meta">{last_scan_text(stats, root)}</span>
            </Show>
          </span>
        </button>
        {RefusalAt({ kind: "row", root })}
      </li>
    );
  };

  return (
    <section class="screen picker" aria-labelledby="picker-title">
      <div class="card picker-card" classList={{ "drop-target": drag_over() }} aria-busy={busy()}>
        <h1 id="picker-title">Choose a library</h1>
        <p class="muted">
          One library per review session. The review model is a snapshot; the engine re-validates everything at
          execution time.
        </p>

        <Show when={intro()}>
          <div class="intro" role="group" aria-label="Quendry Photo Cleaner safety overview">
            <div class="intro-cards">
              <For each={INTRO_CARDS}>
                {(card) => (
                  <div class="intro-card">
                    <h2>{card.title}</h2>
                    <p>{card.body() as never}</p>
                  </div>
                )}
              </For>
            </div>
            <button type="button" class="button quiet" onClick={dismiss_intro}>
              Dismiss
            </button>
          </div>
        </Show>

        <Show when={!dialog_unavailable()}>
          <div class="choose-row">
            <button type="button" class="button primary" disabled={busy()} onClick={() => void choose_folder()}>
              <Icon name="folder-open" />
              Choose folder…
            </button>
            <span class="muted">or drop a folder onto this card</span>
          </div>
        </Show>
        {RefusalAt({ kind: "choose" })}

        <Show when={notice()}>
          {(text) => (
            <p class="note warn remembered-notice" role="status">
              {text()}
            </p>
          )}
        </Show>

        <Show when={libraries().length > 0}>
          <h2 class="section-title">Remembered libraries</h2>
          <ul class="library-list">
            <ForById each={libraries()} id={(row) => row.root}>
              {(row) => Row(row, false)}
            </ForById>
          </ul>
        </Show>

        <Show when={demos().length > 0}>
          <h2 class="section-title">Demo libraries</h2>
          <p class="muted small">Synthetic data for trying the review flow — no real files.</p>
          <ul class="library-list">
            <ForById each={demos()} id={(row) => row.root}>
              {(row) => Row(row, true)}
            </ForById>
          </ul>
        </Show>

        <form class="paste-form" onSubmit={use_paste}>
          <label for="paste-path">or paste a path</label>
          <div class="paste-row">
            <input
              id="paste-path"
              class="input path"
              type="text"
              placeholder="Paste a folder path"
              value={paste()}
              disabled={busy()}
              onInput={(event) => set_paste(event.currentTarget.value)}
            />
            <button type="submit" class="button" disabled={busy() || paste().trim() === ""}>
              Use path
            </button>
          </div>
          {RefusalAt({ kind: "paste" })}
        </form>

        <details class="scan-options">
          <summary>Scan options</summary>
          <p>
            {"Rotation matching: "}
            <b>off</b>
            {" (engine default — rotated duplicates are not matched)"}
          </p>
          <Show when={capabilities()}>
            {(caps) => <p>{`Accepted formats: ${caps().accepted_extensions.join(", ")}`}</p>}
          </Show>
          <p class="muted small">
            Informational only — the engine exposes no tunable switches yet. Options arrive with the next engine phase.
          </p>
        </details>

        <Show when={error()}>
          {(text) => (
            <p class="error-line" role="alert">
              {text()}
            </p>
          )}
        </Show>

        <footer class="picker-footer">
          <button type="button" class="link" onClick={show_intro}>
            Show this again
          </button>
        </footer>
      </div>
    </section>
  );
}
