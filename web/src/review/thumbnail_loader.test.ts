// The thumbnail loader: FIFO order, the cap of six, cancellation and the 8 s limit.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ThumbnailLoader } from "./thumbnail_loader";
import { set_image_epoch } from "../util/image_epoch";
import { preview_url, thumb_url } from "./image_urls";

class Images {
  started: string[] = [];
  finishers = new Map<string, (ok: boolean) => void>();
  start = (url: string, finish: (ok: boolean) => void) => {
    this.started.push(url);
    this.finishers.set(url, finish);
  };
  finish(url: string, ok = true) {
    this.finishers.get(url)!(ok);
  }
}

const flush = () => new Promise<void>((resolve) => queueMicrotask(resolve));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ThumbnailLoader", () => {
  it("starts six at once in order, the seventh when one ends", async () => {
    const images = new Images();
    const loader = new ThumbnailLoader(images.start);
    const entries = Array.from({ length: 8 }, (_, i) => loader.enqueue(`u${i}`));
    expect(images.started).toEqual(["u0", "u1", "u2", "u3", "u4", "u5"]);
    expect(loader.queue_length()).toBe(2);
    expect(loader.peak_concurrency()).toBe(6);
    images.finish("u3");
    expect(await entries[3].done).toBe(true);
    expect(images.started.slice(6)).toEqual(["u6"]);
    images.finish("u0", false);
    expect(await entries[0].done).toBe(false);
    expect(images.started.slice(6)).toEqual(["u6", "u7"]);
    expect(loader.queue_length()).toBe(0);
  });

  it("an entry cancelled before it starts is counted, never decoded, and settles false", async () => {
    const images = new Images();
    const loader = new ThumbnailLoader(images.start);
    for (let i = 0; i < 6; i += 1) loader.enqueue(`busy${i}`);
    const waiting = loader.enqueue("late");
    waiting.cancel();
    waiting.cancel();
    expect(await waiting.done).toBe(false);
    expect(loader.cancelled_count()).toBe(1);
    images.finish("busy0");
    await flush();
    expect(images.started).not.toContain("late");
    expect(loader.queue_length()).toBe(0);
  });

  it.each<[string, (images: Images) => void]>([
    ["its load", (images) => images.finish("a")],
    ["its error", (images) => images.finish("a", false)],
    ["8 s", () => vi.advanceTimersByTime(8000)],
  ])("a started cancel settles at once but holds its slot until %s", async (_name, end) => {
    const images = new Images();
    const loader = new ThumbnailLoader(images.start, 1);
    const first = loader.enqueue("a");
    const second = loader.enqueue("b");
    first.cancel();
    expect(await first.done).toBe(false);
    expect(loader.cancelled_count()).toBe(0);
    vi.advanceTimersByTime(7999);
    expect(images.started).toEqual(["a"]);
    end(images);
    expect(images.started).toEqual(["a", "b"]);
    images.finish("b");
    expect(await second.done).toBe(true);
  });

  it("an image that never answers settles false after 8 s and frees its slot", async () => {
    const images = new Images();
    const loader = new ThumbnailLoader(images.start, 1);
    const entry = loader.enqueue("slow");
    loader.enqueue("next");
    vi.advanceTimersByTime(8000);
    expect(await entry.done).toBe(false);
    expect(images.started).toEqual(["slow", "next"]);
    // A load after the time-out changes nothing.
    images.finish("slow", true);
    expect(loader.running_count()).toBe(1);
  });

  it("the peak resets to what is running now", () => {
    const images = new Images();
    const loader = new ThumbnailLoader(images.start);
    for (let i = 0; i < 4; i += 1) loader.enqueue(`p${i}`);
    images.finish("p0");
    images.finish("p1");
    loader.reset_peak();
    expect(loader.peak_concurrency()).toBe(2);
  });
});

describe("image addresses", () => {
  it.each([
    ["0", 42, "thumb://localhost/42?e=0", "preview://localhost/42?e=0"],
    ["lib-00ff", 1, "thumb://localhost/1?e=lib-00ff", "preview://localhost/1?e=lib-00ff"],
    ["a b&c", 7, "thumb://localhost/7?e=a%20b%26c", "preview://localhost/7?e=a%20b%26c"],
  ])("epoch %s", (epoch, id, thumb, preview) => {
    set_image_epoch(epoch);
    expect(thumb_url(id)).toBe(thumb);
    expect(preview_url(id)).toBe(preview);
  });
});
