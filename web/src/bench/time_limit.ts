// A time limit around a promise, with the label the measurement report names failures by.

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
        if (reason instanceof Error) reject(reason);
        else reject(new Error(`${label}: ${json_or_text(reason)}`));
      },
    );
  });
}

export function json_or_text(value: unknown): string {
  try {
    const text = JSON.stringify(value);
    if (text !== undefined) return text;
  } catch {
    // Falls through to plain text.
  }
  return String(value);
}
