// What the review screen shows about the whole review rather than one group: the decision and
// dismissal summaries, the accounting behind the header's figures, the folder roll-up, the
// capabilities and the folder-role count. Each summary keeps only the answer to its newest
// question; nothing waits on them.
import { createSignal, onCleanup } from "solid-js";
import { invoke } from "../native/bridge";
import { accounting_record, report_accounting } from "../native/plan_records";
import type { CapabilitiesDto, DecisionSummary } from "../native/records";
import type { HeaderStats } from "./header_stats";
import { newest_answer } from "../util/newest_answer";
import type { Accounting, DismissalSummaryDto, FolderRollupRowDto, UnsavedDismissal } from "../native/review_records";

/**
 * Where the header's accounting is read from: the whole audit report when the review opens and
 * after a promotion; the back end's tallies alone after any other change, so that a mark does not
 * make the native side build and re-read the executable plan ahead of the commands behind it.
 */
export type AccountingSource = "report" | "tallies";

export interface ReviewSummariesOptions {
  report_header_stats(stats: HeaderStats): void;
  /** Told the review's active dismissals each time they are read. */
  report_dismissals?(active: number): void;
}

export function create_review_summaries(options: ReviewSummariesOptions) {
  const [decision, set_decision] = createSignal<DecisionSummary | null>(null);
  const [accounting, set_accounting] = createSignal<Accounting | null>(null);
  const [dismissals, set_dismissals] = createSignal<DismissalSummaryDto | null>(null);
  const [rollup, set_rollup] = createSignal<FolderRollupRowDto[]>([]);
  const [capabilities, set_capabilities] = createSignal<CapabilitiesDto | null>(null);
  const [folder_role_count, set_folder_role_count] = createSignal(0);

  const summary_answers = newest_answer();
  const dismissal_answers = newest_answer();
  const accounting_answers = newest_answer();
  onCleanup(() => {
    summary_answers.dispose();
    dismissal_answers.dispose();
    accounting_answers.dispose();
  });

  function report_stats(): void {
    if (decision() === null) return;
    const acc = accounting();
    options.report_header_stats({
      readyBytes: acc ? acc.reclaimable_bytes : null,
      needsVerifyBytes: acc ? acc.needs_verification_bytes : null,
    });
  }

  /**
   * Reads the summaries and the header's figures again, after a change that moves them. Answers
   * the dismissal summary once it is in, or null when it failed or a later read replaced it.
   */
  function refresh(source: AccountingSource): Promise<DismissalSummaryDto | null> {
    void summary_answers.take(
      invoke("decision_summary"),
      (value) => {
        set_decision(value);
        report_stats();
      },
      (err) => console.error("[grid] decision summary failed", err),
    );
    let dismissal_answer: DismissalSummaryDto | null = null;
    const dismissals_read = dismissal_answers.take(
      invoke("dismissal_summary"),
      (value) => {
        set_dismissals(value);
        dismissal_answer = value;
        options.report_dismissals?.(value.active);
      },
      (err) => console.error("[grid] dismissal summary failed", err),
    );
    void refresh_accounting(source);
    return dismissals_read.then(() => dismissal_answer);
  }

  /** The change of a group's dismissal that the file does not hold, if any. */
  const unsaved_of = (group_id: number): UnsavedDismissal | null =>
    dismissals()?.unsaved.find((u) => u.group_id === group_id) ?? null;

  function refresh_accounting(source: AccountingSource): Promise<void> {
    const asked =
      source === "report"
        ? invoke("export_report", { format: "Json" }).then(report_accounting)
        : invoke("report_accounting").then(accounting_record);
    return accounting_answers.take(
      asked,
      (value) => {
        set_accounting(value);
        report_stats();
      },
      (err) => {
        set_accounting(null);
        console.error("[grid] accounting failed", err);
      },
    );
  }

  /** The opening reads; none waits on another. */
  function load(): void {
    invoke("folder_rollup").then(set_rollup, (err) => console.error("[grid] folder rollup failed", err));
    invoke("list_folder_roles").then(
      (rows) => set_folder_role_count(Array.isArray(rows) ? rows.length : 0),
      (err) => console.error("[grid] list folder roles failed", err),
    );
    invoke("capabilities").then(set_capabilities, (err) => console.error("[grid] capabilities failed", err));
    void refresh("report");
  }

  return {
    decision,
    accounting,
    dismissals,
    unsaved_of,
    rollup,
    capabilities,
    folder_role_count,
    set_folder_role_count,
    load,
    refresh,
  };
}

export type ReviewSummaries = ReturnType<typeof create_review_summaries>;
