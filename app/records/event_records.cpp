// The JSON form of the event payloads: members in declaration order, all present.
#include "app/records/event_records.h"

#include "app/records/json_write.h"

namespace quendry {

void to_json(OrderedJson& j, const ScanProgressDto& v) {
  // Assigning a fresh object first drops whatever j held before, so the payload carries only the
  // members written below, in this order.
  j = OrderedJson::object();
  j["phase"] = v.phase;
  j["scanned"] = v.scanned;
  j["total"] = v.total;
}

void to_json(OrderedJson& j, const ScanCompleteDto& v) {
  j = OrderedJson::object();
  // Every count is written even when it is zero, and both lists go out as JSON arrays, an empty
  // one as [].
  j["groups"] = v.groups;
  j["files_considered"] = v.files_considered;
  j["skipped_invalid"] = v.skipped_invalid;
  j["dismissed"] = v.dismissed;
  j["stale_dismissals"] = v.stale_dismissals;
  j["unreadable_folders"] = v.unreadable_folders;
  j["unreadable_folder_paths"] = v.unreadable_folder_paths;
  j["dismissed_before_rescan"] = v.dismissed_before_rescan;
  j["dismissed_before_rescan_group_ids"] = v.dismissed_before_rescan_group_ids;
}

void to_json(OrderedJson& j, const ScanFailedDto& v) {
  j = OrderedJson::object();
  j["message"] = v.message;
}

void to_json(OrderedJson& j, const ThumbsWarmedDto& v) {
  // done and total are written as they stand; nothing here compares one with the other.
  j = OrderedJson::object();
  j["done"] = v.done;
  j["total"] = v.total;
}

}  // namespace quendry
