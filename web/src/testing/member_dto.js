// A group member as the review commands answer it, for page tests, the preview's fake review and
// the end-to-end benches (plain JavaScript, so that Node can load it without a build step; its
// types are in member_dto.d.ts).

/**
 * A member no one has decided on: no mark, not pinned, in no role folder, its file identity known
 * and not verified yet; no modified time, dimensions or capture time unless `more` gives them.
 */
export function member_dto(item_id, path, size_bytes, more = {}) {
  return {
    item_id,
    path,
    size_bytes,
    mtime_unix: 0,
    mark: null,
    mark_origin: null,
    pinned: false,
    folder_role: null,
    keep_reason: null,
    has_file_id: true,
    verified: null,
    unverified_reason: null,
    width: null,
    height: null,
    captured_unix: null,
    ...more,
  };
}
