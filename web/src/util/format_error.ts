// How every screen turns a failure into one line of text.
import { CommandFailure } from "../native/bridge";

const FIXED_TEXTS: Record<string, string> = {
  ProtectedMember:
    "Protected member — this file is inside a Protected folder; removal marks are refused. Manage roles in the Folders panel.",
  GroupDismissed: "Group dismissed — marks are inert until the group is undismissed.",
};

const UNDISPLAYABLE = "Unexpected error (details could not be displayed)";

function json_text(value: unknown): string | undefined {
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

/** A failure (a CommandError object, the shell's plain text or a script error) as text. */
export function format_error(error: unknown): string {
  if (typeof error === "string") return error;
  const record = error !== null && typeof error === "object" ? (error as Record<string, unknown>) : null;
  const kind = record?.kind;
  const message = record?.message;
  if (typeof kind !== "string") {
    if (typeof message === "string") return message;
    const text = json_text(error);
    if (text !== undefined) return text;
    return record ? UNDISPLAYABLE : String(error);
  }
  if (typeof message === "string" && message !== "") return `${kind}: ${message}`;
  return FIXED_TEXTS[kind] ?? kind;
}

/** What a screen shows for a caught failure. */
export function failure_text(error: unknown): string {
  return error !== null && typeof error === "object" ? format_error(error) : String(error);
}

/** The message of an error value, when it carries one. */
export function error_message(error: unknown): string | null {
  if (error !== null && typeof error === "object") {
    const { kind, message } = error as { kind?: unknown; message?: unknown };
    // A failure the shell sent as plain text (kind null) carries no message of its own.
    if (kind === null) return null;
    if (typeof message === "string" && message !== "") return message;
  }
  return null;
}

/** A failure as the measurement report writes it: a command's refusal as the CommandError (or text) it carried. */
export function json_or_text(value: unknown): string {
  if (value instanceof CommandFailure) return json_or_text(value.kind === null ? value.message : value.fields);
  try {
    const text = JSON.stringify(value);
    if (text !== undefined) return text;
  } catch {
    // Falls through to plain text.
  }
  return String(value);
}
