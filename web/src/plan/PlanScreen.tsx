// The plan screen: builds the executable plan of the review's marks, shows it with the groups left
// out, takes the acknowledgement and the confirmation by digest, then executes it into the Trash
// or copies its files to a folder, and shows what happened. Every safety gate is native; this
// screen only shows, sends the digest it was given, and stops offering what was refused. Its state
// and operations are in plan_state.ts.
import { createMemo, For, onCleanup, onMount, Show } from "solid-js";
import { format_count } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import { ExportViewer } from "./ExportViewer";
import type { NoTrashKind } from "../native/records";
import { clean_up_advice } from "../util/no_trash";
import { open_at_top } from "../util/open_at_top";
import {
  ACKNOWLEDGE_NO_TRASH,
  ACKNOWLEDGE_TRASH,
  COPY_TITLE_NO_TRASH,
  COPY_TITLE_TRASH,
  freed_bytes,
  no_trash_notice,
  NO_TRASH_COPY_ONLY,
  plan_shows_ledger,
  run_is_clean,
  run_review_line,
  TOTAL_NO_TRASH,
  TOTAL_TO_TRASH,
  trash_sentence,
} from "./plan_texts";
import { create_plan_state, type PlanRestore } from "./plan_state";
import { SkipLedgerPanel } from "./SkipLedgerPanel";
import { VirtualRows } from "./VirtualRows";
import { plan_rows, type PlanRow } from "./plan_rows";
import { PathApartText } from "../util/PathText";
import { tell_apart } from "../util/paths";
import { unlisted_trashes, UnlistedTrashNote } from "../util/unlisted_trash";

export interface PlanScreenProps {
  /** Leaves the screen; `review_changed` is true exactly when a run report is shown. */
  on_back(review_changed: boolean): void;
  /** Told while an execution or copy runs, so the shell keeps the screen from being left. */
  on_running?(running: boolean): void;
  /** Why the library's photos cannot go to the trash (the library record's reason); null when they can. */
  no_recycle_bin?: string | null;
  no_recycle_bin_kind?: NoTrashKind | null;
  /** An execution failed once under way (photos may have moved before it stopped). */
  on_execution_failed?(): void;
  /** The screen as a page loaded again rebuilds it; read once, when the screen opens. */
  restore?: PlanRestore | null;
}

export function PlanScreen(props: PlanScreenProps) {
  // A library whose photos cannot go to the trash is never offered the execution: its plan can
  // only be copied to a folder. The native execute gate refuses it all the same.
  const no_trash = () => props.no_recycle_bin ?? null;
  const state = create_plan_state({
    on_running: (running) => props.on_running?.(running),
    can_trash: () => no_trash() === null,
    on_execution_failed: () => props.on_execution_failed?.(),
    // Read once: the screen opens with it and goes on from there.
    restore: props.restore ?? null,
  });
  const { summary, plan, confirmed, acknowledged, set_acknowledged, run_report, executed_plan, accounting } = state;
  const { shown_export, error, busy, copy_report, copying, executing, freed_shown } = state;
  const { build, confirm, execute, copy_to_folder, export_report } = state;
  onMount(state.load_summary);
  onCleanup(state.dispose);

  const freed = createMemo(() => {
    const report = run_report();
    return report ? freed_bytes(executed_plan(), report) : null;
  });

  // The trash folders the Trash of GLib desktops does not show: where the plan's files will go,
  // and where the run's went.
  const plan_unlisted = createMemo(() =>
    (plan()?.unlisted_trash_folders ?? []).map((trash) => ({ folder: trash.folder, count: trash.removals })),
  );
  const run_unlisted = createMemo(() => unlisted_trashes(run_report()?.items ?? []));

  // The run's paths with the folders that tell them apart; the start they share given up.
  const run_paths = createMemo(() => tell_apart(run_report()?.items.map((item) => item.path) ?? []));

  const rows = createMemo(() => {
    const shown = plan();
    return shown ? plan_rows(shown) : { count: 0, row: () => ({ group: false, text: "" }) as PlanRow };
  });

  const accounting_cells = () => {
    const a = accounting();
    if (!a) return [];
    return [
      [format_bytes(a.reclaimable_bytes), `${format_count(a.reclaimable_files)} reclaimable file(s)`],
      [format_bytes(a.needs_verification_bytes), `${format_count(a.needs_verification_files)} need verification`],
      [format_bytes(a.dismissed_bytes), `${format_count(a.dismissed_groups)} dismissed group(s)`],
      [format_bytes(a.protected_bytes), `${format_count(a.protected_files)} protected file(s)`],
      [format_count(a.skipped_invalid), "skipped invalid row(s)"],
      [format_count(a.plan_ineligible_groups), "plan-ineligible group(s)"],
    ];
  };

  const leaving_blocked = () => busy() || copying();

  // The export viewer gives the focus back to the button that opened it when it closes.
  let export_opener: HTMLElement | undefined;
  const export_from = (button: HTMLElement, format: "Csv" | "Json") => {
    export_opener = button;
    void export_report(format);
  };

  // Once the plan is confirmed the next control is "Execute confirmed plan" (or, where nothing can
  // go to the trash, the copy): it takes the focus, which the confirm button lost when it went away.
  let execute_button: HTMLButtonElement | undefined;
  let copy_button: HTMLButtonElement | undefined;
  const confirm_and_focus = async () => {
    await confirm();
    if (confirmed()) (no_trash() === null ? execute_button : copy_button)?.focus();
  };
  // A page loaded again during a run opens where the run shows: its button, at the plan's end,
  // reads "Executing…" or "Copying…". The shell shows the rebuilt screen once the restore that
  // built it has ended, after this task: only then can it be scrolled.
  onMount(() => {
    const running = executing() ? execute_button : copying() ? copy_button : undefined;
    if (running) queueMicrotask(() => running.scrollIntoView?.({ block: "center" }));
  });

  return (
    <section class="screen plan-screen" aria-labelledby="plan-title">
      <div class="card plan-card">
        <h1 id="plan-title">Plan preview</h1>
        <Show when={no_trash()}>
          {(reason) => (
            <div class="note warn no-trash-notice" role="note">
              <p>
                <b>{no_trash_notice(reason())}</b>
              </p>
              <p>{`${NO_TRASH_COPY_ONLY} ${clean_up_advice(props.no_recycle_bin_kind ?? null)}`}</p>
            </div>
          )}
        </Show>
        <p class="plan-safety">
          Trash-only removals. At execution, before touching files, the engine byte-verifies reviewed content and stable
          identity; immediately before the Trash call it re-reads the live stable ids of the removal target and survivor.
          It journals first, records the outcome for recovery, and never retries an interrupted run silently.
        </p>

        <Show when={summary()}>
          {(s) => (
            <dl class="plan-facts">
              <div>
                <dt>Groups with decisions</dt>
                <dd>{format_count(s().groups_with_marks)}</dd>
              </div>
              <div>
                <dt>Files marked for removal</dt>
                <dd>{format_count(s().removals_marked)}</dd>
              </div>
              <div>
                <dt>Bytes marked for removal</dt>
                <dd>{format_bytes(s().removal_bytes)}</dd>
              </div>
              <Show when={s().skipped_invalid > 0}>
                <div>
                  <dt>Invalid files skipped by engine</dt>
                  <dd>{format_count(s().skipped_invalid)}</dd>
                </div>
              </Show>
            </dl>
          )}
        </Show>

        <Show when={accounting()}>
          <section class="accounting" aria-label="Audit accounting buckets">
            <h2>Audit accounting</h2>
            <div class="accounting-cells">
              <For each={accounting_cells()}>
                {([figure, caption]) => (
                  <div class="accounting-cell">
                    <span class="accounting-figure">{figure}</span>
                    <span class="accounting-caption">{caption}</span>
                  </div>
                )}
              </For>
            </div>
          </section>
        </Show>

        <Show when={run_report() === null}>
          <div class="plan-actions">
            <button type="button" class="button primary" disabled={busy() || copying()} onClick={() => void build()}>
              Build plan preview
            </button>
            <button type="button" class="button" disabled={leaving_blocked()} onClick={() => props.on_back(false)}>
              ← Back to review
            </button>
          </div>
        </Show>

        <Show when={run_report() === null ? plan() : null}>
          {(shown) => (
            <section class="plan-body" aria-label="Plan">
              <p class="plan-total">
                <b>{`${format_count(shown().total_removals)} file(s), ${format_bytes(shown().total_bytes)}`}</b>
                {no_trash() === null ? TOTAL_TO_TRASH : TOTAL_NO_TRASH}
              </p>
              <Show when={no_trash() === null}>
                <UnlistedTrashNote trashes={plan_unlisted()} subject="plan" />
              </Show>
              <p class="plan-digest">
                plan digest: <code>{`${shown().digest.slice(0, 16)}…`}</code>
              </p>
              <div class="export-box">
                <b>Export report</b>
                <span>Export this plan as a CSV or JSON report. It opens here so you can copy it.</span>
                <button type="button" class="button" disabled={busy()} onClick={(event) => export_from(event.currentTarget, "Csv")}>
                  CSV
                </button>
                <button type="button" class="button" disabled={busy()} onClick={(event) => export_from(event.currentTarget, "Json")}>
                  JSON
                </button>
              </div>
              <VirtualRows
                count={rows().count}
                content={rows()}
                row_height={24}
                max_height={360}
                label="Plan groups"
                class="plan-groups"
                row={(i) => {
                  const row = rows().row(i);
                  return row.group ? (
                    <b class="plan-group-head path" title={row.text}>
                      {row.text}
                    </b>
                  ) : (
                    <span class="plan-removal path" title={row.text}>
                      {row.text}
                    </span>
                  );
                }}
              />
              <Show when={plan_shows_ledger(shown())}>
                <SkipLedgerPanel ledger={shown().skipped} refused={false} />
              </Show>
              <label class="acknowledge">
                <input
                  type="checkbox"
                  checked={acknowledged()}
                  disabled={confirmed()}
                  onChange={(event) => set_acknowledged(event.currentTarget.checked)}
                />
                {no_trash() === null ? ACKNOWLEDGE_TRASH : ACKNOWLEDGE_NO_TRASH}
              </label>
              <Show
                when={confirmed()}
                fallback={
                  <button
                    type="button"
                    class="button primary"
                    disabled={!acknowledged() || busy() || copying()}
                    onClick={() => void confirm_and_focus()}
                  >
                    Confirm this plan
                  </button>
                }
              >
                <div class="plan-actions">
                  <Show when={no_trash() === null}>
                    <button
                      type="button"
                      class="button danger"
                      ref={execute_button}
                      disabled={busy() || copying()}
                      // A held Enter that confirmed the plan does not run it as well.
                      onKeyDown={(event) => {
                        if (event.repeat) event.preventDefault();
                      }}
                      onClick={() => void execute()}
                    >
                      {executing() ? "Executing…" : "Execute confirmed plan"}
                    </button>
                  </Show>
                  <button
                    type="button"
                    class={no_trash() === null ? "button" : "button primary"}
                    ref={copy_button}
                    disabled={busy() || copying()}
                    title={no_trash() === null ? COPY_TITLE_TRASH : COPY_TITLE_NO_TRASH}
                    // A held Enter that confirmed the plan does not open the folder picker as well.
                    onKeyDown={(event) => {
                      if (event.repeat) event.preventDefault();
                    }}
                    onClick={() => void copy_to_folder()}
                  >
                    {copying() ? "Copying…" : no_trash() === null ? "Copy to a folder instead…" : "Copy to a folder…"}
                  </button>
                </div>
              </Show>
            </section>
          )}
        </Show>

        <Show when={run_report() === null ? copy_report() : null}>
          {(report) => (
            <section class="copy-report" aria-label="Copy report" ref={open_at_top()}>
              <h2>Copied to a folder</h2>
              <p class="path">{report().destination}</p>
              <p>
                {`${format_count(report().copied)} copied`}
                {report().skipped > 0 ? ` · ${format_count(report().skipped)} skipped` : ""}
                {report().failed > 0 ? ` · ${format_count(report().failed)} failed` : ""}
              </p>
              <p>
                {no_trash() === null
                  ? "Your originals have not been touched. Nothing was removed and no space was freed — check the copies, then Trash the originals if you want to."
                  : "Your originals have not been touched. Nothing was removed and no space was freed — check the copies."}
              </p>
              <ul class="copy-issues">
                <For each={report().results.filter((result) => result.outcome !== "copied")}>
                  {(result) => (
                    <li>
                      <span class="path">{result.source}</span>
                      {` — ${result.outcome}: ${result.reason ?? ""}`}
                    </li>
                  )}
                </For>
              </ul>
            </section>
          )}
        </Show>

        <Show when={run_report()}>
          {(report) => (
            // The plan it replaces may have been scrolled far down: the report opens at its top, and
            // takes the focus from the execute button it replaced.
            <section class="run-report" aria-label="Run report" tabindex="-1" ref={open_at_top({ focus: true })}>
              <Show when={run_is_clean(report())}>
                <div class="finish-banner" role="status">
                  <Show when={freed() !== null}>
                    <p class="finish-freed">{`${format_bytes(freed_shown())} back.`}</p>
                  </Show>
                  <p>{trash_sentence(report().trashed, run_unlisted())}</p>
                  <UnlistedTrashNote trashes={run_unlisted()} subject="run" />
                </div>
              </Show>
              <h2>Run report</h2>
              <p>
                {`${format_count(report().trashed)} trashed · ${format_count(report().skipped)} skipped · ${format_count(report().failed)} failed`}
                {report().cancelled ? " · run cancelled" : ""}
              </p>
              {/* A clean run names them in its banner. */}
              <Show when={!run_is_clean(report())}>
                <UnlistedTrashNote trashes={run_unlisted()} subject="run" />
              </Show>
              <Show when={report().failed > 0}>
                <p class="run-failed">
                  A Trash call failed and the rest of that group was abandoned (never permanently deleted). Details below.
                </p>
              </Show>
              <VirtualRows
                count={report().items.length}
                content={report()}
                row_height={24}
                max_height={360}
                label="Run items"
                row={(i) => {
                  const item = report().items[i];
                  return (
                    <span class={`run-item run-${item.outcome}`}>
                      <b>{item.outcome}</b> <PathApartText path={item.path} apart={run_paths()[i]} wrap />
                      {item.detail ? ` — ${item.detail}` : ""}
                    </span>
                  );
                }}
              />
              <p class="run-review-line">{run_review_line(report())}</p>
              <div class="plan-actions">
                <button type="button" class="button" disabled={busy()} onClick={(event) => export_from(event.currentTarget, "Csv")}>
                  Export report (CSV)
                </button>
                <button type="button" class="button" disabled={busy()} onClick={(event) => export_from(event.currentTarget, "Json")}>
                  Export report (JSON)
                </button>
                <button type="button" class="button" disabled={leaving_blocked()} onClick={() => props.on_back(true)}>
                  ← Back to review
                </button>
              </div>
            </section>
          )}
        </Show>

        <Show when={error()}>
          {(shown) => (
            <div class="error-block" role="alert">
              <p>
                <Show when={shown().kind}>{(kind) => <b>{kind()}</b>}</Show>
                {shown().command ? ` in ${shown().command}` : ""}
                {shown().kind ? ": " : ""}
                {shown().message}
              </p>
              <Show when={shown().ledger}>{(ledger) => <SkipLedgerPanel ledger={ledger()} refused={true} />}</Show>
            </div>
          )}
        </Show>

        <p class="plan-footnote">
          Before anything moves, every photo in this plan is checked again against what you reviewed. If a file changed
          since then, it is left where it is.
        </p>
      </div>
      <Show when={shown_export()}>
        {(shown) => (
          <ExportViewer shown={shown()} on_close={state.close_export} opener={export_opener} />
        )}
      </Show>
    </section>
  );
}
