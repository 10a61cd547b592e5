// A number counting up from 0 to its target on animation frames with a cubic ease-out; at once
// when the system asks for reduced motion. Nothing is scheduled once the target is reached.

export const COUNT_UP_MS = 900;

export function ease_out_cubic(t: number): number {
  const clamped = Math.min(1, Math.max(0, t));
  return 1 - (1 - clamped) ** 3;
}

export function prefers_reduced_motion(): boolean {
  try {
    return globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
}

/** Calls `show` with each frame's whole-number value until `target`; answers the stop operation. */
export function count_up(
  target: number,
  show: (value: number) => void,
  options: { duration_ms?: number; reduced_motion?: boolean } = {},
): () => void {
  const duration = options.duration_ms ?? COUNT_UP_MS;
  const reduced = options.reduced_motion ?? prefers_reduced_motion();
  if (reduced || duration <= 0 || target <= 0 || typeof requestAnimationFrame !== "function") {
    show(target);
    return () => undefined;
  }
  const start = performance.now();
  let frame: number | null = null;
  show(0);
  const step = () => {
    const t = (performance.now() - start) / duration;
    if (t >= 1) {
      frame = null;
      show(target);
      return;
    }
    show(Math.round(target * ease_out_cubic(t)));
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
  };
}
