// The plan screen: builds the executable plan of the review's marks, shows it with the groups left
// out, takes the acknowledgement and the confirmation by digest, then executes it into the Trash
// or copies its files to a folder, and shows what happened. Every safety gate is native; this
// screen only shows, sends the digest it was given, and stops offering what was refused.
import { batch, createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { invoke } from "../native/bridge";
import type {
  AuditAccounting,
  CopyReportDto,
  PlanPreview,
  RunReportDto,
  SkipLedgerDto,
} from "../native/plan_records";
import { report_accounting } from "../native/plan_records";
import { error_kind, type DecisionSummary } from "../native/records";
import { open_folder } from "../native/shell";
import { format_count } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import { strip_verbatim_in_message, strip_verbatim_prefix } from "../util/paths";
import { count_up } from "./count_up";
import { ExportViewer, type ExportShown } from "./ExportViewer";
import { freed_bytes, NOTHING_EXECUTABLE, plan_shows_ledger, run_is_clean, trash_sentence } from "./plan_texts";
import { SkipLedgerPanel } from "./SkipLedgerPanel";
import { VirtualRows } from "./VirtualRows";
import { plan_rows, type PlanRow } from "./plan_rows";

export interface PlanScreenProps {
  /** Leaves the screen; `review_changed` is true exactly when a run report is shown. */
  on_back(review_changed: boolean): void;
  /** Told while an execution or copy runs, so the shell keeps the screen from being left. */
  on_running?(running: boolean): void;
}

/** An error as the block shows it: kind, the command it names, the message, and a refusal's ledger. */
export interface ShownError {
  kind: string | null;
  command: string | null;
  message: string;
  ledger: SkipLedgerDto | null;
}

export function shown_error(error: unknown): ShownError {
  if (error !== null && typeof error === "object") {
    const record = error as Record<string, unknown>;
    const kind = error_kind(error);
    const message = typeof record.message === "string" ? strip_verbatim_in_message(record.message) : "";
    const command = typeof record.command === "string" ? record.command : null;
    const ledger =
      kind === "NothingExecutable" && record.ledger !== null && typeof record.ledger === "object"
        ? (record.ledger as SkipLedgerDto)
        : null;
    if (kind === null && message === "") return { kind: null, command, message: JSON.stringify(error) ?? "", ledger };
    // The native sentence sums the reasons in its own words; the ledger below words each one.
    if (ledger !== null) return { kind, command, message: NOTHING_EXECUTABLE, ledger };
    return { kind, command, message, ledger };
  }
  return { kind: null, command: null, message: strip_verbatim_in_message(String(error)), ledger: null };
}

const FOLDER_PICKER_UNAVAILABLE = { kind: "ExecutionFailed", message: "the folder picker is unavailable on this system" };

export function PlanScreen(props: PlanScreenProps) {
  const [summary, set_summary] = createSignal<DecisionSummary | null>(null);
  const [plan, set_plan] = createSignal<PlanPreview | null>(null);
  const [confirmed, set_confirmed] = createSignal(false);
  const [acknowledged, set_acknowledged] = createSignal(false);
  const [run_report, set_run_report] = createSignal<RunReportDto | null>(null);
  const [executed_plan, set_executed_plan] = createSignal<PlanPreview | null>(null);
  const [accounting, set_accounting] = createSignal<AuditAccounting | null>(null);
  const [shown_export, set_shown_export] = createSignal<ExportShown | null>(null);
  const [error, set_error] = createSignal<ShownError | null>(null);
  const [busy, set_busy_signal] = createSignal(false);
  const [copy_report, set_copy_report] = createSignal<CopyReportDto | null>(null);
  const [copying, set_copying_signal] = createSignal(false);
  const [executing, set_executing] = createSignal(false);
  const [freed_shown, set_freed_shown] = createSignal(0);

  // Answers count only while this screen shows.
  let alive = true;
  let stop_count: () => void = () => undefined;
  onCleanup(() => {
    alive = false;
    stop_count();
    props.on_running?.(false);
  });

  // An execution or copy in flight keeps the screen from being left: its report would be lost.
  let running = 0;
  const running_changed = (delta: number) => {
    running += delta;
    props.on_running?.(running > 0);
  };
  const set_busy = (value: boolean) => set_busy_signal(value);
  const set_copying = (value: boolean) => set_copying_signal(value);
  const fail = (value: unknown) => set_error(shown_error(value));

  onMount(() => {
    invoke<DecisionSummary>("decision_summary").then(
      (answer) => alive && set_summary(answer),
      (failure) => alive && fail(failure),
    );
  });

  async function refresh_accounting(text: string) {
    set_accounting(report_accounting(text));
  }

  async function build() {
    if (busy() || copying()) return;
    batch(() => {
      set_error(null);
      set_run_report(null);
      set_confirmed(false);
      set_acknowledged(false);
      set_busy(true);
    });
    try {
      let answer: PlanPreview;
      try {
        answer = await invoke<PlanPreview>("plan_preview_subset");
      } catch (failure) {
        if (!alive) return;
        batch(() => {
          set_plan(null);
          set_accounting(null);
          fail(failure);
        });
        return;
      }
      if (!alive) return;
      set_plan(answer);
      try {
        const text = await invoke<string>("export_report", { format: "Json" });
        if (alive) await refresh_accounting(String(text));
      } catch {
        if (alive) set_accounting(null);
      }
    } finally {
      if (alive) set_busy(false);
    }
  }

  async function confirm() {
    const shown = plan();
    if (!shown || !acknowledged() || busy() || copying()) return;
    batch(() => {
      set_error(null);
      set_busy(true);
    });
    try {
      await invoke("confirm_plan", { planDigest: shown.digest });
      if (alive) set_confirmed(true);
    } catch (failure) {
      if (!alive) return;
      batch(() => {
        set_confirmed(false);
        set_plan(null);
        fail(failure);
      });
    } finally {
      if (alive) set_busy(false);
    }
  }

  async function execute() {
    const shown = plan();
    if (!shown || !confirmed() || busy() || copying()) return;
    // Busy is set before the call goes out: a second click finds it set.
    batch(() => {
      set_error(null);
      set_copy_report(null);
      set_busy(true);
      set_executing(true);
    });
    running_changed(1);
    try {
      const report = await invoke<RunReportDto>("execute_plan", { planDigest: shown.digest });
      if (!alive) return;
      batch(() => {
        set_executed_plan(shown);
        set_run_report(report);
        set_plan(null);
        set_confirmed(false);
      });
      start_count(report, shown);
    } catch (failure) {
      if (!alive) return;
      const kind = error_kind(failure);
      batch(() => {
        fail(failure);
        if (kind === "PlanRefused" || kind === "ExecutionFailed") {
          set_plan(null);
          set_confirmed(false);
        }
      });
    } finally {
      running_changed(-1);
      if (alive) {
        set_busy(false);
        set_executing(false);
      }
    }
  }

  async function copy_to_folder() {
    const shown = plan();
    if (!shown || !confirmed() || busy() || copying()) return;
    batch(() => {
      set_error(null);
      set_copying(true);
    });
    running_changed(1);
    try {
      let destination: string | null;
      try {
        destination = await open_folder();
      } catch (failure) {
        console.error("[copy] native folder dialog unavailable:", failure);
        if (alive) fail(FOLDER_PICKER_UNAVAILABLE);
        return;
      }
      if (destination === null || !alive) return;
      try {
        const report = await invoke<CopyReportDto>("copy_plan_to_folder", { planDigest: shown.digest, destination });
        if (alive) set_copy_report(report);
      } catch (failure) {
        if (!alive) return;
        batch(() => {
          fail(failure);
          if (error_kind(failure) === "PlanRefused") {
            set_plan(null);
            set_confirmed(false);
          }
        });
      }
    } finally {
      running_changed(-1);
      if (alive) set_copying(false);
    }
  }

  async function export_report(format: "Csv" | "Json") {
    if (busy()) return;
    batch(() => {
      set_error(null);
      set_busy(true);
    });
    try {
      const text = String(await invoke<string>("export_report", { format }));
      if (!alive) return;
      if (format === "Json") await refresh_accounting(text);
      set_shown_export({ format, text });
    } catch (failure) {
      if (alive) fail(failure);
    } finally {
      if (alive) set_busy(false);
    }
  }

  const freed = createMemo(() => {
    const report = run_report();
    return report ? freed_bytes(executed_plan(), report) : null;
  });

  function start_count(report: RunReportDto, ran: PlanPreview) {
    stop_count();
    const target = freed_bytes(ran, report);
    if (!run_is_clean(report) || target === null) return;
    stop_count = count_up(target, (value) => alive && set_freed_shown(value));
  }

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

  return (
    <section class="screen plan-screen" aria-labelledby="plan-title">
      <div class="card plan-card">
        <h1 id="plan-title">Plan preview</h1>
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
                {" — to the OS Trash (recoverable), never permanently deleted"}
              </p>
              <p class="plan-digest">
                plan digest: <code>{`${shown().digest.slice(0, 16)}…`}</code>
              </p>
              <div class="export-box">
                <b>Export report</b>
                <span>Export this plan as a CSV or JSON report. It opens here so you can copy it.</span>
                <button type="button" class="button" disabled={busy()} onClick={() => void export_report("Csv")}>
                  CSV
                </button>
                <button type="button" class="button" disabled={busy()} onClick={() => void export_report("Json")}>
                  JSON
                </button>
              </div>
              <VirtualRows
                count={rows().count}
                row_height={24}
                max_height={360}
                label="Plan groups"
                class="plan-groups"
                row={(i) => {
                  const row = rows().row(i);
                  return row.group ? (
                    <b class="plan-group-head path">{row.text}</b>
                  ) : (
                    <span class="plan-removal path">{row.text}</span>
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
                I reviewed this plan; move the listed files to the Trash.
              </label>
              <Show
                when={confirmed()}
                fallback={
                  <button
                    type="button"
                    class="button primary"
                    disabled={!acknowledged() || busy() || copying()}
                    onClick={() => void confirm()}
                  >
                    Confirm this plan
                  </button>
                }
              >
                <div class="plan-actions">
                  <button
                    type="button"
                    class="button danger"
                    disabled={busy() || copying()}
                    onClick={() => void execute()}
                  >
                    {executing() ? "Executing…" : "Execute confirmed plan"}
                  </button>
                  <button
                    type="button"
                    class="button"
                    disabled={busy() || copying()}
                    title="Copy these files to a folder you choose. Nothing is removed — your originals stay exactly where they are, and the plan stays ready if you want to Trash them afterwards."
                    onClick={() => void copy_to_folder()}
                  >
                    {copying() ? "Copying…" : "Copy to a folder instead…"}
                  </button>
                </div>
              </Show>
            </section>
          )}
        </Show>

        <Show when={run_report() === null ? copy_report() : null}>
          {(report) => (
            <section class="copy-report" aria-label="Copy report">
              <h2>Copied to a folder</h2>
              <p class="path">{strip_verbatim_prefix(report().destination)}</p>
              <p>
                {`${format_count(report().copied)} copied`}
                {report().skipped > 0 ? ` · ${format_count(report().skipped)} skipped` : ""}
                {report().failed > 0 ? ` · ${format_count(report().failed)} failed` : ""}
              </p>
              <p>
                Your originals have not been touched. Nothing was removed and no space was freed — check the copies, then
                Trash the originals if you want to.
              </p>
              <ul class="copy-issues">
                <For each={report().results.filter((result) => result.outcome !== "copied")}>
                  {(result) => (
                    <li>
                      <span class="path">{strip_verbatim_prefix(result.source)}</span>
                      {` — ${result.outcome}: ${strip_verbatim_in_message(result.reason ?? "")}`}
                    </li>
                  )}
                </For>
              </ul>
            </section>
          )}
        </Show>

        <Show when={run_report()}>
          {(report) => (
            <section class="run-report" aria-label="Run report">
              <Show when={run_is_clean(report())}>
                <div class="finish-banner" role="status">
                  <Show when={freed() !== null}>
                    <p class="finish-freed">{`${format_bytes(freed_shown())} back.`}</p>
                  </Show>
                  <p>{trash_sentence(report().trashed)}</p>
                </div>
              </Show>
              <h2>Run report</h2>
              <p>
                {`${format_count(report().trashed)} trashed · ${format_count(report().skipped)} skipped · ${format_count(report().failed)} failed`}
                {report().cancelled ? " · run cancelled" : ""}
              </p>
              <Show when={report().failed > 0}>
                <p class="run-failed">
                  A Trash call failed and the rest of that group was abandoned (never permanently deleted). Details below.
                </p>
              </Show>
              <VirtualRows
                count={report().items.length}
                row_height={24}
                max_height={360}
                label="Run items"
                row={(i) => {
                  const item = report().items[i];
                  return (
                    <span class={`run-item run-${item.outcome}`}>
                      <b>{item.outcome}</b> <span class="path">{strip_verbatim_prefix(item.path)}</span>
                      {item.detail ? ` — ${strip_verbatim_in_message(item.detail)}` : ""}
                    </span>
                  );
                }}
              />
              <p>The review model is now stale where files moved; rescan before further decisions.</p>
              <div class="plan-actions">
                <button type="button" class="button" disabled={busy()} onClick={() => void export_report("Csv")}>
                  Export report (CSV)
                </button>
                <button type="button" class="button" disabled={busy()} onClick={() => void export_report("Json")}>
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
          <ExportViewer shown={shown()} on_close={() => set_shown_export(null)} />
        )}
      </Show>
    </section>
  );
}
