// What the last recovery pass found in the library's journal: the runs whose end the journal does
// not hold (their result never shown, or shown by this program), resolved items, the photos the
// interrupted run moved to the trash (those in it now, those no longer there, and those in a trash
// this place cannot reach), the files still unresolved with what was found of them (and the
// person's word that they checked them), and copies that did not finish; every path as text. The word is given file by file from the
// keyboard: the focus goes on to the next file's button once an answer has replaced the list, and
// a refusal shows beside the button that asked.
import { batch, createMemo, createSignal, createUniqueId, For, onCleanup, onMount, Show } from "solid-js";
import type { RecoveryReport, Resolution, StoppedRun } from "../native/records";
import { format_count } from "../util/format";
import { error_message } from "../util/format_error";
import { Icon } from "../util/icons";
import { use_dialog } from "../util/dialog";
import { ForById } from "../util/ForById";
import { PathApartText, PathText } from "../util/PathText";
import { apart_below, split_path } from "../util/paths";
import { unlisted_trashes, UnlistedTrashNote } from "../util/unlisted_trash";
import { split_stopped_runs } from "./Banners";

/**
 * More unresolved files than this fill a laptop window's height below the heading: the button
 * for all of them then also stands above the list, where the person starts reading.
 */
export const SCREENFUL_OF_FILES = 8;

/** How a resolution came about, as the screen says it. */
export function resolution_wording(by: Resolution["by"]): string {
  switch (by) {
    case "person":
      return "you checked it";
    case "found_at_name":
      return "found at its own name";
    case "found_in_trash":
      return "found in the trash";
    case "found_under_safety_link":
      return "found only under its safety link, and given a name of its own";
    default:
      return by;
  }
}

/** A stopped run's counts, worded as a run report words them. */
export function stopped_run_counts(run: StoppedRun): string {
  const counts = `${format_count(run.trashed)} trashed · ${format_count(run.skipped)} skipped · ${format_count(run.failed)} failed`;
  return run.indeterminate > 0 ? `${counts} · ${format_count(run.indeterminate)} indeterminate` : counts;
}

/** The confirmation's sentences for one file or for several. */
export function checked_confirmation(paths: string[]): { title: string; body: string; action: string } {
  const one = paths.length === 1;
  return {
    title: one ? "Stop treating this file as unresolved?" : `Stop treating these ${format_count(paths.length)} files as unresolved?`,
    // The same call looks for the files once more before it records the word: a file found then
    // is reported as found, not as checked.
    body: one
      ? "Quendry Photo Cleaner will stop treating this file as unresolved: it no longer keeps this library from being scanned. It moves nothing. If the file has turned up in its folder or the Trash, the report says so; otherwise it is recorded as checked by you. A new scan treats whatever is at this path like any other file."
      : "Quendry Photo Cleaner will stop treating these files as unresolved: they no longer keep this library from being scanned. It moves nothing. If a file has turned up in its folder or the Trash, the report says so; otherwise it is recorded as checked by you. A new scan treats whatever is at these paths like any other file.",
    action: one ? "I have checked this file" : "I have checked all of them",
  };
}

/** The accessible name of one file's button: its text and the file's name. */
export function checked_button_name(path: string): string {
  return `I have checked this file: ${split_path(path).name || path}`;
}

/**
 * Where the focus goes once the word on `checked` is recorded and the list is `after`: the next
 * file of the list as it was that is still unresolved, else the nearest one before it, else none.
 */
export function next_unresolved(before: string[], checked: string[], after: string[]): string | null {
  const left = new Set(after);
  const at = before.findIndex((path) => checked.includes(path));
  const from = at === -1 ? 0 : at;
  const later = before.slice(from).find((path) => left.has(path));
  const earlier = before.slice(0, from).reverse().find((path) => left.has(path));
  return later ?? earlier ?? after[0] ?? null;
}

/**
 * The button the word was asked from: one file's, or one of the two for all of them (above the
 * list and below it). A refusal of the word shows beside that button.
 */
type WordOrigin = { kind: "file"; path: string } | { kind: "all"; place: "above" | "below" };

const same_word_origin = (a: WordOrigin, b: WordOrigin) =>
  a.kind === "file" ? b.kind === "file" && a.path === b.path : b.kind === "all" && a.place === b.place;

/** A refused word, beside the button that asked for it; the focus stays on that button. */
function WordRefusal(props: { text: string }) {
  return (
    <div class="refusal-box word-refusal" role="alert">
      <Icon name="alert" />
      <p>{props.text}</p>
    </div>
  );
}

function ConfirmChecked(props: {
  paths: string[];
  busy: boolean;
  /** The button that asked: the focus goes back to it, whether it was pressed by mouse or key. */
  opener: HTMLElement;
  on_confirm(): void;
  on_cancel(): void;
}) {
  let dialog: HTMLDivElement | undefined;
  let cancel: HTMLButtonElement | undefined;
  use_dialog({ element: () => dialog, close: () => props.on_cancel(), initial: () => cancel, opener: () => props.opener });
  const words = () => checked_confirmation(props.paths);
  const body_id = createUniqueId();
  return (
    <div
      class="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) props.on_cancel();
      }}
    >
      <div
        class="modal card recovery-confirm"
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={words().title}
        aria-describedby={body_id}
        aria-busy={props.busy}
      >
        <h2>{words().title}</h2>
        <p id={body_id}>{words().body}</p>
        {/* A region the keyboard can reach, so that a long list scrolls with the arrow keys. */}
        <div
          class="recovery-confirm-paths"
          role="region"
          tabindex="0"
          aria-label={props.paths.length === 1 ? "The file" : `The ${format_count(props.paths.length)} files`}
        >
          <ul>
            <For each={props.paths}>{(path) => <li class="path">{path}</li>}</For>
          </ul>
        </div>
        {/* While the answer is awaited the buttons stay focusable and do nothing: a disabled
            button would drop the focus out of the dialog. */}
        <div class="modal-actions">
          <button type="button" class="button" ref={cancel} aria-disabled={props.busy} onClick={() => props.on_cancel()}>
            Cancel
          </button>
          <button type="button" class="button primary" aria-disabled={props.busy} onClick={() => props.on_confirm()}>
            {words().action}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Stopped runs, each with what the list says of it, its counts and its id. */
function StoppedRuns(props: { runs: StoppedRun[]; says: string }) {
  return (
    <ul class="recovery-files">
      <For each={props.runs}>
        {(run) => (
          <li>
            <div class="recovery-file-text">
              <span>{props.says}</span>
              <span>{stopped_run_counts(run)}</span>
              <span class="muted small path">{`run ${run.run_id}`}</span>
            </div>
          </li>
        )}
      </For>
    </ul>
  );
}

export function RecoveryScreen(props: {
  report: RecoveryReport;
  /** The library's folder: the start of the table's paths that gives way to "…/" (absent: none does). */
  library_root?: string;
  on_back(): void;
  /** The person's word that they checked these files; answers when the new report is in. */
  on_resolve(paths: string[]): Promise<void>;
}) {
  const [asking, set_asking] = createSignal<{ paths: string[]; at: WordOrigin; opener: HTMLElement } | null>(null);
  const [busy, set_busy] = createSignal(false);
  const [error, set_error] = createSignal<{ text: string; at: WordOrigin } | null>(null);
  const refusal_at = (at: WordOrigin) => {
    const shown = error();
    return shown !== null && same_word_origin(shown.at, at) ? shown.text : null;
  };
  const unresolved = () => props.report.unresolved;
  const unseen_runs = () => split_stopped_runs(props.report).unseen;
  const in_unlisted_trash = createMemo(() => unlisted_trashes(props.report.in_trash));
  const seen_runs = () => split_stopped_runs(props.report).seen;
  // The table's paths with the folders below the library's and the file name whole: the library's
  // start gives way, and what still does not fit its column wraps.
  const item_paths = createMemo(() => props.report.items.map((item) => apart_below(props.library_root ?? "", item.path)));
  // Each file's button by its path: the rows are drawn by path, so a button stays while its file
  // stays unresolved, whatever answer rebuilt the list.
  const file_buttons = new Map<string, HTMLButtonElement>();
  let summary: HTMLDivElement | undefined;
  let title: HTMLHeadingElement | undefined;
  // The control that opened the report is often gone with its screen: the focus starts here.
  onMount(() => title?.focus());

  async function confirm() {
    const asked = asking();
    if (asked === null || busy()) return;
    const { paths, at } = asked;
    const before = unresolved().map((file) => file.path);
    set_busy(true);
    set_error(null);
    let refusal: string | null = null;
    try {
      await props.on_resolve(paths);
    } catch (failure) {
      refusal = error_message(failure) ?? "the files could not be marked as checked";
    }
    // The buttons are enabled before the dialog closes: on a refusal it gives the focus back to
    // the button that opened it, which is still there, and a disabled button would not take it.
    set_busy(false);
    batch(() => {
      set_asking(null);
      if (refusal !== null) set_error({ text: refusal, at });
    });
    if (refusal !== null) return;
    const next = next_unresolved(before, paths, unresolved().map((file) => file.path));
    const target = next === null ? summary : file_buttons.get(next);
    if (target?.isConnected) target.focus();
  }

  const CheckedAll = (place: "above" | "below") => (
    <div class="plan-actions recovery-all">
      <button
        type="button"
        class="button"
        disabled={busy()}
        onClick={(event) =>
          set_asking({
            paths: unresolved().map((file) => file.path),
            at: { kind: "all", place },
            opener: event.currentTarget,
          })
        }
      >
        I have checked all of them
      </button>
      <Show when={refusal_at({ kind: "all", place })}>{(text) => <WordRefusal text={text()} />}</Show>
    </div>
  );

  return (
    <section class="screen" aria-labelledby="recovery-title">
      <div class="card recovery-card">
        <div class="recovery-head">
          <div>
            <h1 id="recovery-title" tabindex="-1" ref={title}>
              Recovery report
            </h1>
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
        <div class="recovery-summary" role="group" aria-label="Recovery summary" tabindex="-1" ref={summary}>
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
            are never retried automatically and never enter execution; check the Trash and the file, then choose “I have
            checked this file” below.
          </p>
        </Show>
        <Show when={unresolved().length > 0}>
          <section class="recovery-section recovery-unresolved" aria-label="Unresolved files">
            <h2>Files still unresolved</h2>
            <p>
              Look for each of these files in the Trash and in its folder, and restore from the Trash any photo you want to
              keep. Quendry Photo Cleaner looks for them again each time this library is opened; scanning it stays refused
              until each one is found or you tell it that you have checked it.
            </p>
            <Show when={unresolved().length > SCREENFUL_OF_FILES}>{CheckedAll("above")}</Show>
            <ul class="recovery-files">
              <ForById each={unresolved()} id={(file) => file.path}>
                {(file) => {
                  const text_id = createUniqueId();
                  const path = file().path;
                  onCleanup(() => file_buttons.delete(path));
                  return (
                    <li>
                      <div class="recovery-file-text" id={text_id}>
                        <span class="path">{file().path}</span>
                        <span class="muted small">{file().reason}</span>
                      </div>
                      <button
                        type="button"
                        class="button"
                        ref={(button) => file_buttons.set(path, button)}
                        aria-label={checked_button_name(file().path)}
                        aria-describedby={text_id}
                        disabled={busy()}
                        onClick={(event) =>
                          set_asking({ paths: [path], at: { kind: "file", path }, opener: event.currentTarget })
                        }
                      >
                        I have checked this file
                      </button>
                      <Show when={refusal_at({ kind: "file", path })}>
                        {(text) => <WordRefusal text={text()} />}
                      </Show>
                    </li>
                  );
                }}
              </ForById>
            </ul>
            <Show when={unresolved().length > 1}>{CheckedAll("below")}</Show>
          </section>
        </Show>
        <Show when={props.report.resolved.length > 0}>
          <section class="recovery-section" aria-label="Files no longer unresolved">
            <h2>No longer unresolved</h2>
            <Show when={unresolved().length === 0}>
              <p>Nothing in this library is unresolved any more: go back and choose the library to scan it again.</p>
            </Show>
            <ul class="recovery-files">
              <For each={props.report.resolved}>
                {(resolution) => (
                  <li>
                    <div class="recovery-file-text">
                      <span class="path">{resolution.path}</span>
                      <span class="muted small">{resolution_wording(resolution.by)}</span>
                      {/* Where the photo is now: the detail names its new name. */}
                      <Show when={resolution.by === "found_under_safety_link"}>
                        <span class="muted small">{resolution.detail}</span>
                      </Show>
                    </div>
                  </li>
                )}
              </For>
            </ul>
          </section>
        </Show>
        <Show when={unseen_runs().length > 0}>
          <section class="recovery-section" aria-label="Runs whose result was not shown">
            <h2>Runs whose result was not shown</h2>
            <StoppedRuns runs={unseen_runs()} says="This run stopped before its result was shown" />
          </section>
        </Show>
        <Show when={seen_runs().length > 0}>
          <section class="recovery-section" aria-label="Runs whose result was shown">
            <h2>Runs whose result was shown</h2>
            <StoppedRuns
              runs={seen_runs()}
              says="This run's result was shown, but it stopped before its journal recorded its end"
            />
          </section>
        </Show>
        <Show when={props.report.in_trash.length > 0}>
          <section class="recovery-section" aria-label="Photos moved to the trash">
            <h2>Photos the interrupted run moved to the trash</h2>
            <Show
              when={in_unlisted_trash().length > 0}
              fallback={
                <p>
                  These photos went to the Trash before the run stopped. They stay there until the Trash is emptied;
                  restore any you want to keep from the Trash.
                </p>
              }
            >
              <UnlistedTrashNote trashes={in_unlisted_trash()} subject="recovery" />
              <Show when={props.report.in_trash.some((photo) => photo.unlisted_trash_folder === "")}>
                <p>The others went to the Trash before the run stopped; restore any you want to keep from the Trash.</p>
              </Show>
            </Show>
            <ul class="recovery-files">
              <For each={props.report.in_trash}>
                {(photo) => (
                  <li>
                    <div class="recovery-file-text">
                      <span class="path">{photo.path}</span>
                      <Show when={photo.unlisted_trash_folder}>
                        {(folder) => <span class="muted small unlisted-trash-of">{`in ${folder()}`}</span>}
                      </Show>
                    </div>
                  </li>
                )}
              </For>
            </ul>
          </section>
        </Show>
        <Show when={props.report.left_trash.length > 0}>
          <section class="recovery-section" aria-label="Photos no longer in the trash">
            <h2>
              Moved to the Trash by the interrupted run, and no longer there (the Trash was emptied, or they were restored)
            </h2>
            <p>
              No trash holds these photos now. If you restored them, they are where you restored them to; if the Trash was
              emptied, they are gone.
            </p>
            <ul class="recovery-files">
              <For each={props.report.left_trash}>{(photo) => <li class="path">{photo.path}</li>}</For>
            </ul>
          </section>
        </Show>
        <Show when={props.report.out_of_reach.length > 0}>
          <section class="recovery-section" aria-label="Photos in a trash out of reach">
            <h2>Moved to the trash by the interrupted run, in a trash Quendry can't reach from here</h2>
            <p>
              The run moved these photos to the trash of their disk, and they may still be there: this library is reached
              through a mount that shows only a folder of that disk, and that trash is a folder at the top of the disk (on
              btrfs, of the subvolume that holds the library), which no mount shows now. Each photo below names that
              folder. Mount that top and open the library there to see them in that trash; until then Quendry Photo
              Cleaner looks for them again each time this library is opened.
            </p>
            <ul class="recovery-files">
              <For each={props.report.out_of_reach}>
                {(photo) => (
                  <li>
                    <div class="recovery-file-text">
                      <span class="path">{photo.path}</span>
                      <span class="muted small">{photo.detail}</span>
                    </div>
                  </li>
                )}
              </For>
            </ul>
          </section>
        </Show>
        <Show when={props.report.interrupted_copies.length > 0}>
          <section class="recovery-section recovery-copies">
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
                    {/* Its disk came back at another mount point: the paths the copy recorded. */}
                    <Show when={copy.detail}>
                      <br />
                      <span class="muted small path">{copy.detail}</span>
                    </Show>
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
          <div class="recovery-table">
            <table class="table">
              {/* Widths of their own: a long detail never squeezes a path into breaking a name. */}
              <colgroup>
                <col class="recovery-col-path" />
                <col class="recovery-col-was" />
                <col class="recovery-col-now" />
                <col />
                <col class="recovery-col-run" />
              </colgroup>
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
                  {(item, index) => (
                    <tr>
                      <td class="recovery-path">
                        <PathApartText path={item.path} apart={item_paths()[index()]} wrap />
                        {/* Given a new name beside the file that took its own: where it is now. */}
                        <Show when={item.new_name}>
                          {(now) => (
                            <span class="recovery-now">
                              <span class="muted small">now at </span>
                              <PathText path={now()} />
                            </span>
                          )}
                        </Show>
                      </td>
                      <td class="nowrap">{item.was}</td>
                      <td class="nowrap">{item.now}</td>
                      <td>{item.detail}</td>
                      <td class="path recovery-run">{item.run_id}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        </Show>
      </div>
      <Show when={asking()}>
        {(asked) => (
          <ConfirmChecked
            paths={asked().paths}
            opener={asked().opener}
            busy={busy()}
            on_confirm={() => void confirm()}
            on_cancel={() => {
              if (!busy()) set_asking(null);
            }}
          />
        )}
      </Show>
    </section>
  );
}
