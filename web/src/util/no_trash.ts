// What a person is told about a library whose photos cannot go to the trash, on every screen that
// says so.
import type { NoTrashKind } from "../native/records";

/**
 * What would let the photos be cleaned up, by the kind of reason the native side gives: a
 * read-only volume only needs remounting; from any other the photos have to be copied off first,
 * to a local disk when theirs is not one.
 */
export function clean_up_advice(kind: NoTrashKind | null): string {
  if (kind === "read_only") return "To clean these photos up, remount the volume writable, then scan the library again.";
  if (kind === "not_local") return "To clean these photos up, copy them to a local disk first.";
  return "To clean these photos up, copy them to another disk first.";
}
