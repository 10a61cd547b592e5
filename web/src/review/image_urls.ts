// Addresses of the thumbnail and preview images of one item.
import { image_epoch } from "../util/image_epoch";

const THUMB_BASE = "thumb://localhost/";
const PREVIEW_BASE = "preview://localhost/";

export function thumb_url(item_id: number): string {
  return `${THUMB_BASE}${item_id}?e=${encodeURIComponent(image_epoch())}`;
}

export function preview_url(item_id: number): string {
  return `${PREVIEW_BASE}${item_id}?e=${encodeURIComponent(image_epoch())}`;
}
