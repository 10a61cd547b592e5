// The plan screen's state and operations, apart from its drawing: the decision summary, the plan
// built with its acknowledgement and confirmation, the execution and the copy with their reports,
// the audit accounting and the export shown. Answers count only while the screen shows: every
// request goes through `while_shown`, so nothing continues once `dispose` has run.
import { batch, createSignal } from "solid-js";
import { invoke } from "../native/bridge";
import type { AuditAccounting, CopyReportDto, PlanPreview, RunReportDto, SkipLedgerDto } from "../native/plan_records";
import { report_accounting } from "../native/plan_records";
import { command_error, type CommandErrorDto } from "../native/command_error";
import type { DecisionSummary } from "../native/records";
import type { RunCommand } from "../native/session_records";
import { open_folder } from "../native/shell";
import { count_up } from "./count_up";
import type { ExportShown } from "./ExportViewer";
import { COPY_FOLDER_TITLE, freed_bytes, NOTHING_EXECUTABLE, run_is_clean } from "./plan_texts";

/** An error as the block shows it: kind, the command it names, the message, and a refusal's ledger. */
export interface ShownError {
  kind: CommandErrorDto["kind"] | null;
  command: string | null;
  message: string;
  ledger: SkipLedgerDto | null;
}

export function shown_error(error: unknown): ShownError {
  if (error !== null && typeof error === "object") {
    const record = error as Record<string, unknown>;
    const refusal = command_error(error);
    const kind = refusal?.kind ?? null;
    const message = typeof record.message === "string" ? record.message : "";
    const command = refusal?.kind === "NotImplemented" && typeof refusal.command === "string" ? refusal.command : null;
    // The ledger is checked: an error value handed on by hand may lack it.
    const ledger: SkipLedgerDto | null =
      refusal?.kind === "NothingExecutable" && refusal.ledger !== null && typeof refusal.ledger === "object" ? refusal.ledger : null;
    if (kind === null && message === "") return { kind: null, command, message: JSON.stringify(error) ?? "", ledger };
    // The native sentence sums the reasons in its own words; the ledger below words each one.
    if (ledger !== null) return { kind, command, message: NOTHING_EXECUTABLE, ledger };
    return { kind, command, message, ledger };
  }
  return { kind: null, command: null, message: String(error), ledger: null };
}

const FOLDER_PICKER_UNAVAILABLE: CommandErrorDto = {
  kind: "ExecutionFailed",
  message: "the folder picker is unavailable on this system",
};

/**
 * What a page loaded again shows of the plan screen it rebuilds: the plan (the pending one, or
 * the one a run under way or ended was given) and whether it was confirmed, and the run or copy
 * whose answer it waits for (`call_outcome` answers as the call itself would have).
 */
export interface PlanRestore {
  plan: PlanPreview | null;
  confirmed: boolean;
  run: { call_id: number; command: RunCommand } | null;
}

export interface PlanStateOptions {
  /** Told while an execution or copy runs, so the shell keeps the screen from being left. */
  on_running?(running: boolean): void;
  /** Whether the library's photos can go to the trash; where they cannot, nothing is executed. */
  can_trash?(): boolean;
  /** An execution failed once under way: what it moved before it stopped is the recovery report's. */
  on_execution_failed?(): void;
  /** The screen as a page loaded again rebuilds it. */
  restore?: PlanRestore | null;
}

export function create_plan_state(options: PlanStateOptions = {}) {
  const [summary, set_summary] = createSignal<DecisionSummary | null>(null);
  const [plan, set_plan] = createSignal<PlanPreview | null>(null);
  const [confirmed, set_confirmed] = createSignal(false);
  const [acknowledged, set_acknowledged] = createSignal(false);
  const [run_report, set_run_report] = createSignal<RunReportDto | null>(null);
  const [executed_plan, set_executed_plan] = createSignal<PlanPreview | null>(null);
  const [accounting, set_accounting] = createSignal<AuditAccounting | null>(null);
  const [shown_export, set_shown_export] = createSignal<ExportShown | null>(null);
  const [error, set_error] = createSignal<ShownError | null>(null);
  const [busy, set_busy] = createSignal(false);
  const [copy_report, set_copy_report] = createSignal<CopyReportDto | null>(null);
  const [copying, set_copying] = createSignal(false);
  const [executing, set_executing] = createSignal(false);
  const [freed_shown, set_freed_shown] = createSignal(0);

  let alive = true;
  let stop_count: () => void = () => undefined;

  /** The request's outcome while the screen shows; once it is gone, one that never settles. */
  function while_shown<T>(request: Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      request.then(
        (value) => {
          if (alive) resolve(value);
        },
        (failure: unknown) => {
          if (alive) reject(failure);
        },
      );
    });
  }

  // An execution or copy in flight keeps the screen from being left: its report would be lost.
  let running = 0;
  const running_changed = (delta: number) => {
    running += delta;
    options.on_running?.(running > 0);
  };
  const fail = (value: unknown) => set_error(shown_error(value));

  function load_summary() {
    while_shown(invoke("decision_summary")).then(set_summary, fail);
  }

  function refresh_accounting(text: string) {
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
        answer = await while_shown(invoke("plan_preview_subset"));
      } catch (failure) {
        batch(() => {
          set_plan(null);
          set_accounting(null);
          fail(failure);
        });
        return;
      }
      set_plan(answer);
      try {
        refresh_accounting(await while_shown(invoke("export_report", { format: "Json" })));
      } catch {
        set_accounting(null);
      }
    } finally {
      set_busy(false);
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
      await while_shown(invoke("confirm_plan", { planDigest: shown.digest }));
      set_confirmed(true);
    } catch (failure) {
      batch(() => {
        set_confirmed(false);
        set_plan(null);
        fail(failure);
      });
    } finally {
      set_busy(false);
    }
  }

  function start_count(report: RunReportDto, ran: PlanPreview) {
    stop_count();
    const target = freed_bytes(ran, report);
    if (!run_is_clean(report) || target === null) return;
    stop_count = count_up(target, (value) => alive && set_freed_shown(value));
  }

  async function execute() {
    const shown = plan();
    if (!shown || !confirmed() || busy() || copying()) return;
    if (options.can_trash && !options.can_trash()) return;
    await execution(shown, () => invoke("execute_plan", { planDigest: shown.digest }));
  }

  /** Runs the execution `send` asks for, or waits for one under way, and shows its answer. */
  async function execution(shown: PlanPreview | null, send: () => Promise<RunReportDto | null>) {
    // Busy is set before the call goes out: a second click finds it set.
    batch(() => {
      set_error(null);
      set_copy_report(null);
      set_busy(true);
      set_executing(true);
    });
    running_changed(1);
    try {
      const report = await while_shown(send());
      if (report === null) return;
      batch(() => {
        set_executed_plan(shown);
        set_run_report(report);
        set_plan(null);
        set_confirmed(false);
      });
      if (shown) start_count(report, shown);
    } catch (failure) {
      const kind = command_error(failure)?.kind;
      batch(() => {
        fail(failure);
        if (kind === "PlanRefused" || kind === "ExecutionFailed") {
          set_plan(null);
          set_confirmed(false);
        }
      });
      if (kind === "ExecutionFailed") options.on_execution_failed?.();
    } finally {
      running_changed(-1);
      set_busy(false);
      set_executing(false);
    }
  }

  async function copy_to_folder() {
    const shown = plan();
    if (!shown || !confirmed() || busy() || copying()) return;
    await copy(async () => {
      let destination: string | null;
      try {
        destination = await while_shown(open_folder(COPY_FOLDER_TITLE));
      } catch (failure) {
        console.error("[copy] native folder dialog unavailable:", failure);
        fail(FOLDER_PICKER_UNAVAILABLE);
        return;
      }
      if (destination === null) return;
      await copy_answer(invoke("copy_plan_to_folder", { planDigest: shown.digest, destination }));
    });
  }

  /** Runs the copy `work` asks for, or waits for one under way: the screen is held until it ends. */
  async function copy(work: () => Promise<void>) {
    batch(() => {
      set_error(null);
      set_copying(true);
    });
    running_changed(1);
    try {
      await work();
    } finally {
      running_changed(-1);
      set_copying(false);
    }
  }

  /** Shows the answer of a copy: its report, or why it was refused. */
  async function copy_answer(request: Promise<CopyReportDto | null>) {
    try {
      const report = await while_shown(request);
      if (report !== null) set_copy_report(report);
    } catch (failure) {
      batch(() => {
        fail(failure);
        if (command_error(failure)?.kind === "PlanRefused") {
          set_plan(null);
          set_confirmed(false);
        }
      });
    }
  }

  /** A page loaded again: the plan as it stood, and the answer of the run or copy it waits for. */
  function restore(given: PlanRestore) {
    batch(() => {
      set_plan(given.plan);
      set_confirmed(given.confirmed);
      set_acknowledged(given.confirmed);
    });
    const run = given.run;
    if (run === null) return;
    const outcome = () => invoke("call_outcome", { callId: run.call_id });
    if (run.command === "execute_plan") {
      void execution(given.plan, () => outcome() as Promise<RunReportDto | null>);
      return;
    }
    void copy(() => copy_answer(outcome() as Promise<CopyReportDto | null>));
  }

  async function export_report(format: "Csv" | "Json") {
    if (busy()) return;
    batch(() => {
      set_error(null);
      set_busy(true);
    });
    try {
      const text = await while_shown(invoke("export_report", { format }));
      if (format === "Json") refresh_accounting(text);
      set_shown_export({ format, text });
    } catch (failure) {
      fail(failure);
    } finally {
      set_busy(false);
    }
  }

  if (options.restore) restore(options.restore);

  /** Drops every later answer and stops the count; the screen is gone. */
  function dispose() {
    alive = false;
    stop_count();
    options.on_running?.(false);
  }

  return {
    summary,
    plan,
    confirmed,
    acknowledged,
    set_acknowledged,
    run_report,
    executed_plan,
    accounting,
    shown_export,
    close_export: () => set_shown_export(null),
    error,
    busy,
    copy_report,
    copying,
    executing,
    freed_shown,
    load_summary,
    build,
    confirm,
    execute,
    copy_to_folder,
    export_report,
    dispose,
  };
}

export type PlanState = ReturnType<typeof create_plan_state>;
