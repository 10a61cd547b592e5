// A time limit around a promise, with the label the measurement report names failures by.
import { CommandFailure } from "../native/command_error";

export function with_time_limit<T>(work: Promise<T>, ms: number, label: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timeout after ${ms}ms in ${label}`)), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (reason: unknown) => {
        clearTimeout(timer);
        if (reason instanceof Error && !(reason instanceof CommandFailure)) reject(reason);
        else reject(new Error(`${label}: ${json_or_text(reason)}`));
      },
    );
  });
}

/** A failure as the report writes it: a command's refusal as the CommandError (or text) it carried. */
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
