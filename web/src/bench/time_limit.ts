// A time limit around a promise, with the label the measurement report names failures by.
import { CommandFailure } from "../native/command_error";
import { json_or_text } from "../util/format_error";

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
