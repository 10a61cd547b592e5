// The errors and events the native side sends against the page's types: the recorded fixtures,
// the typed error a rejection carries, and the one text every screen words it with.
import { describe, expect, it } from "vitest";
import { update_error_text } from "../shell/update_steps";
import { bar_error_text } from "../bulk/bulk_texts";
import { emit_event, listen, open_envelope } from "../native/bridge";
import {
  COMMAND_ERROR_FIELDS,
  command_error,
  CommandFailure,
  type CommandErrorDto,
  type CommandErrorKind,
} from "../native/command_error";
import { EVENT_FIELDS, type EventName } from "../native/commands";
import { FakeBridge } from "./fake_bridge";
import { shown_error } from "../plan/plan_state";
import { mark_change_failure_toast } from "../review/view_state";
import { format_error } from "../util/format_error";
import { recorded_error, recorded_fixtures, unknown_to_the_page } from "./native_fixtures";

/** The rejection the bridge makes of a recorded error of `cmd`. */
function rejection(cmd: string, name: string): CommandFailure {
  try {
    open_envelope(JSON.stringify({ t: "err", e: recorded_error(cmd, name) }));
  } catch (failure) {
    if (failure instanceof CommandFailure) return failure;
    throw failure;
  }
  throw new Error(`the recorded error ${name} of ${cmd} was not refused`);
}

// What the recorder cannot make the native side send, and why. Anything else the page knows must
// be recorded, so the check above covers it and a case the recorder stops producing is noticed.
const KINDS_NOT_RECORDED: Partial<Record<CommandErrorKind, string>> = {
  SeriesStateRefused:
    "refused only for a burst with a member the scan holds no file identity for; a scan of files on disk gives every member one, and the demo library has no burst",
};
const EVENTS_NOT_RECORDED: Partial<Record<EventName, string>> = {
  "shell:drag-drop": "sent by the window shell, not the command layer",
  "shell:update-progress": "sent by the window shell's updater, not the command layer",
};

function recorded_kinds(commands: ReturnType<typeof recorded_fixtures>["commands"]): string[] {
  const kinds = new Set<string>();
  for (const cases of Object.values(commands))
    for (const call of Object.values(cases)) {
      const error: unknown = "err" in call ? call.err : undefined;
      if (error !== null && typeof error === "object" && "kind" in error) kinds.add(String(error.kind));
    }
  return [...kinds].sort();
}

const expected = (all: object, left_out: object) =>
  Object.keys(all)
    .filter((name) => !Object.hasOwn(left_out, name))
    .sort();

describe("the recorded fixtures", () => {
  it("hold every error kind the page knows but the few no script can bring about", () => {
    expect(recorded_kinds(recorded_fixtures().commands)).toEqual(expected(COMMAND_ERROR_FIELDS, KINDS_NOT_RECORDED));
  });

  it("hold every event the page listens to that the command layer sends", () => {
    expect(Object.keys(recorded_fixtures().events).sort()).toEqual(expected(EVENT_FIELDS, EVENTS_NOT_RECORDED));
  });

  it("hold no error kind, error field, event or event member the page's types do not know", () => {
    const { commands, events } = recorded_fixtures();
    expect(unknown_to_the_page(commands, events)).toEqual([]);
  });

  type Doctor = (fixtures: ReturnType<typeof recorded_fixtures>) => void;
  const error_of = (fixtures: ReturnType<typeof recorded_fixtures>, cmd: string, name: string) =>
    fixtures.commands[cmd][name].err as Record<string, unknown>;
  it.each<[string, Doctor, string[]]>([
    [
      "a misspelled kind",
      (f) => (error_of(f, "undo_mark", "empty").kind = "UndoEmtpy"),
      ["undo_mark (empty) error: the kind UndoEmtpy is not one the page knows"],
    ],
    [
      "a renamed error field",
      (f) => {
        const e = error_of(f, "add_folder_role", "duplicate");
        e.role_id = e.existing_role_id;
        delete e.existing_role_id;
      },
      [
        "add_folder_role (duplicate) error RoleDuplicate: role_id is not a member the page knows",
        "add_folder_role (duplicate) error RoleDuplicate: existing_role_id is missing",
      ],
    ],
    [
      "an error object without a kind",
      (f) => delete error_of(f, "cancel_scan", "no_scan").kind,
      ["cancel_scan (no_scan) error: neither a text nor an object with a kind"],
    ],
    [
      "an unknown event",
      (f) => (f.events["scan-finished"] = { real: { groups: 1 } }),
      ["event scan-finished: not an event the page knows"],
    ],
    [
      "a renamed event member",
      (f) => {
        const p = f.events["scan-progress"].compare as Record<string, unknown>;
        p.done = p.scanned;
        delete p.scanned;
      },
      ["event scan-progress (compare): done is not a member the page knows", "event scan-progress (compare): scanned is missing"],
    ],
    ["a member a payload may leave out", (f) => delete (f.events["scan-complete"].real as Record<string, unknown>).files_considered, []],
    ["an error the shell sent as text", (f) => (f.commands.cancel_scan.no_scan.err = "command cancel_scan not found"), []],
  ])("%s is named", (_name, doctor, faults) => {
    const fixtures = recorded_fixtures();
    doctor(fixtures);
    expect(unknown_to_the_page(fixtures.commands, fixtures.events)).toEqual(faults);
  });
});

describe("the typed error of a rejection", () => {
  it.each<[string, string, string]>([
    ["add_folder_role", "duplicate", "RoleDuplicate"],
    ["group_detail", "not_found", "GroupNotFound"],
    ["plan_preview_subset", "not_promoted", "NothingExecutable"],
    ["set_member_mark", "protected", "ProtectedMember"],
  ])("%s (%s) carries its %s with every field", (cmd, name, kind) => {
    const failure = rejection(cmd, name);
    expect(failure.kind).toBe(kind);
    expect(command_error(failure)).toEqual(recorded_error(cmd, name));
  });

  it.each<[string, unknown, CommandErrorDto | null]>([
    ["a shell text", new CommandFailure(null, "command x not found"), null],
    ["a script error", new Error("timeout"), null],
    ["a text", "no", null],
    ["an object without a text kind", { kind: 3, message: "m" }, null],
    ["an error object handed on", { kind: "ExecutionFailed", message: "m" }, { kind: "ExecutionFailed", message: "m" }],
  ])("%s", (_name, value, carried) => {
    expect(command_error(value)).toEqual(carried);
  });
});

describe("one text for a failure", () => {
  const undo = () => rejection("undo_mark", "empty");
  const protected_member = () => rejection("set_member_mark", "protected");
  const PROTECTED_TEXT =
    "Protected member — this file is inside a Protected folder; removal marks are refused. Manage roles in the Folders panel.";
  it.each<[string, () => string, string]>([
    ["a message", () => format_error(rejection("start_scan", "no_library")), "NoLibrarySelected: select a library before scanning"],
    ["an id-only kind with a fixed text", () => format_error(protected_member()), PROTECTED_TEXT],
    ["an id-only kind without one", () => format_error(rejection("group_detail", "not_found")), "GroupNotFound"],
    ["a shell text", () => format_error(new CommandFailure(null, "command x not found")), "command x not found"],
    ["the undo toast: empty", () => mark_change_failure_toast("redo", undo()), "Nothing to redo"],
    ["the undo toast: an id-only kind", () => mark_change_failure_toast("undo", protected_member()), "ProtectedMember: replay refused"],
    ["the Folders bar: a duplicate", () => bar_error_text(rejection("add_folder_role", "duplicate")), "RoleDuplicate: an existing role (#1) already covers this folder"],
    ["the Folders bar: a lost role", () => bar_error_text(rejection("remove_folder_role", "not_found")), "RoleNotFound: role #2 no longer exists"],
    ["the Folders bar: another kind", () => bar_error_text(protected_member()), "ProtectedMember: refused"],
    ["the updater's stage line", () => update_error_text(new CommandFailure(null, "updates are not configured in this build")), "updates are not configured in this build"],
  ])("%s", (_name, text, line) => {
    expect(text()).toBe(line);
  });

  it("the plan's error block shows the kind, the command and the native message as they came", () => {
    expect(shown_error(rejection("confirm_plan", "stale_digest"))).toEqual({
      kind: "PlanRefused",
      command: null,
      message: "digest mismatch: the plan being confirmed is not the stored plan",
      ledger: null,
    });
    const not_built = new CommandFailure("NotImplemented", "promotion is not available", {
      kind: "NotImplemented",
      command: "promote_group",
      message: "promotion is not available",
    });
    expect(shown_error(not_built)).toMatchObject({ kind: "NotImplemented", command: "promote_group" });
    const refused = shown_error(rejection("plan_preview_subset", "not_promoted"));
    expect(refused.kind).toBe("NothingExecutable");
    expect(refused.ledger).toEqual((recorded_error("plan_preview_subset", "not_promoted") as { ledger: unknown }).ledger);
  });
});

// Checked by `tsc --noEmit` only: each marked line must fail to compile against the error union
// and the event map.
export async function typed_errors_and_events_refuse_mistakes(failure: unknown): Promise<void> {
  const carried = command_error(failure);
  // @ts-expect-error a kind the native side does not have
  if (carried?.kind === "PlanRefsued") return;
  if (carried?.kind === "RoleDuplicate") {
    // @ts-expect-error a field of another kind
    void carried.role_id;
    // @ts-expect-error a misspelled field
    void carried.existing_roleid;
  }
  // @ts-expect-error a field the kind does not carry
  const wrong: CommandErrorDto = { kind: "GroupNotFound", group_id: 1, message: "gone" };
  // @ts-expect-error a kind the native side does not have
  const unknown_kind: CommandErrorDto = { kind: "NotFound", message: "gone" };
  // @ts-expect-error a CommandFailure's kind is one of the union's
  void new CommandFailure("Refused", "no");
  void format_error(failure, (refusal) => {
    // @ts-expect-error a field only some kinds carry, read without narrowing
    return refusal.message;
  });
  // @ts-expect-error an event the native side does not send
  await listen("scan-completed", () => undefined);
  await listen("scan-progress", (progress) => {
    // @ts-expect-error a payload member the event does not have
    void progress.scaned;
  });
  await listen("shell:drag-drop", (drag) => {
    // @ts-expect-error a drag type the shell does not send
    if (drag.type === "dropped") return;
  });
  // @ts-expect-error an event the native side does not send
  emit_event("scan-fail", { message: "x" });
  // @ts-expect-error an event the native side does not send
  new FakeBridge().emit("thumbs-warm", { done: 1, total: 2 });
  void [wrong, unknown_kind];
}
