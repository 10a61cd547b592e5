// One page-wide first-in-first-out queue of thumbnail decodes, at most six at once.
//
// An entry settles once: true when the image decoded with a size, false on error, after 8 s, or
// when cancelled. A started entry that is cancelled settles at once but keeps its decode slot
// until the decode itself ends, so the cap always bounds the work the web view is really doing.

export const MAX_CONCURRENT_DECODES = 6;
export const DECODE_TIMEOUT_MS = 8000;

export interface LoaderEntry {
  done: Promise<boolean>;
  cancel(): void;
}

/** Starts decoding one image; calls finish once with whether it decoded with a size. */
export type ImageStarter = (url: string, finish: (ok: boolean) => void) => void;

const start_image: ImageStarter = (url, finish) => {
  const image = new Image();
  image.decoding = "async";
  image.onload = () => finish(image.naturalWidth > 0 && image.naturalHeight > 0);
  image.onerror = () => finish(false);
  image.src = url;
};

interface Pending {
  url: string;
  cancelled: boolean;
  started: boolean;
  settled: boolean;
  resolve(ok: boolean): void;
}

export class ThumbnailLoader {
  private queue: Pending[] = [];
  private head = 0;
  private running = 0;
  private peak = 0;
  private cancelled_before_start = 0;

  constructor(
    private readonly starter: ImageStarter = start_image,
    private readonly max_concurrent = MAX_CONCURRENT_DECODES,
    private readonly timeout_ms = DECODE_TIMEOUT_MS,
  ) {}

  enqueue(url: string): LoaderEntry {
    let resolve!: (ok: boolean) => void;
    const done = new Promise<boolean>((res) => (resolve = res));
    const entry: Pending = { url, cancelled: false, started: false, settled: false, resolve };
    this.queue.push(entry);
    this.pump();
    return { done, cancel: () => this.cancel(entry) };
  }

  /** Entries waiting to start (cancelled ones included until the queue reaches them). */
  queue_length(): number {
    return this.queue.length - this.head;
  }

  peak_concurrency(): number {
    return this.peak;
  }

  reset_peak(): void {
    this.peak = this.running;
  }

  cancelled_count(): number {
    return this.cancelled_before_start;
  }

  running_count(): number {
    return this.running;
  }

  private settle(entry: Pending, ok: boolean): void {
    if (entry.settled) return;
    entry.settled = true;
    entry.resolve(ok);
  }

  private cancel(entry: Pending): void {
    if (entry.settled) return;
    if (!entry.started) {
      entry.cancelled = true;
      this.cancelled_before_start += 1;
    }
    this.settle(entry, false);
  }

  private take(): Pending | undefined {
    const entry = this.queue[this.head];
    if (entry === undefined) return undefined;
    this.head += 1;
    if (this.head > 1024 && this.head * 2 > this.queue.length) {
      this.queue = this.queue.slice(this.head);
      this.head = 0;
    }
    return entry;
  }

  private pump(): void {
    while (this.running < this.max_concurrent) {
      const entry = this.take();
      if (!entry) return;
      if (entry.cancelled) {
        this.settle(entry, false);
        continue;
      }
      this.begin(entry);
    }
  }

  private begin(entry: Pending): void {
    entry.started = true;
    this.running += 1;
    this.peak = Math.max(this.peak, this.running);
    let ended = false;
    const end = (ok: boolean) => {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      this.running -= 1;
      this.settle(entry, ok);
      this.pump();
    };
    const timer = setTimeout(() => end(false), this.timeout_ms);
    try {
      this.starter(entry.url, end);
    } catch {
      end(false);
    }
  }
}

/** The loader every list style and the measurement workload share. */
export const thumbnail_loader = new ThumbnailLoader();
