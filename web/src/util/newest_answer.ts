// "Only the newest answer counts": for a value asked for again and again (a summary, a group's
// detail), where answers can come back in any order and an older one must not overwrite a newer.

/** A check, taken when a request is sent, that holds while that request is still the newest. */
export type Current = () => boolean;

export interface NewestAnswer {
  /**
   * Makes a new request the newest one. The check returned holds until a later request begins,
   * or the guard is cancelled or disposed.
   */
  begin(): Current;
  /**
   * Begins a request and hands its answer to `use`, or its failure to `fail`, only while it is
   * still the newest; an older request's answer and its failure are both dropped. The promise
   * returned settles when the request has, and never rejects.
   */
  take<T>(request: Promise<T>, use: (value: T) => void, fail?: (error: unknown) => void): Promise<void>;
  /** Makes every request begun so far stale; later requests count again. */
  cancel(): void;
  /** Makes every request stale for good: the owner of the answers is gone. */
  dispose(): void;
}

export function newest_answer(): NewestAnswer {
  let newest = 0;
  let disposed = false;

  function begin(): Current {
    newest += 1;
    const mine = newest;
    return () => !disposed && mine === newest;
  }

  return {
    begin,
    take(request, use, fail) {
      const current = begin();
      return request.then(
        (value) => {
          if (current()) use(value);
        },
        (error) => {
          if (current()) fail?.(error);
        },
      );
    },
    cancel() {
      newest += 1;
    },
    dispose() {
      disposed = true;
    },
  };
}
