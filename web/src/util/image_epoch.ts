// The page-wide image epoch sent with every image address, so that images of an earlier review
// are never taken from the web view's cache.
import { createSignal } from "solid-js";

const [epoch, set_epoch] = createSignal("0");

export const image_epoch = epoch;

export function set_image_epoch(value: string): void {
  set_epoch(value);
}
