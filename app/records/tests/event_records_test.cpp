// Event payloads: members in their fixed order, every member present.
#include "app/records/event_records.h"

#include <gtest/gtest.h>

#include "app/records/json_write.h"

namespace quendry {
namespace {

TEST(EventRecordsTest, PayloadsInDeclarationOrder) {
  // Payload members keep declaration order rather than byte order, e.g. "phase", "scanned",
  // "total".
  EXPECT_EQ(reply_text(ScanProgressDto{"scan", 0, 1}), R"({"phase":"scan","scanned":0,"total":1})");
  // The two trailing members left out of the initializer are still written, as 0 and []. The u64
  // maximum stays an exact integer.
  EXPECT_EQ(reply_text(ScanCompleteDto{50000, 150000, 0, 2, 18446744073709551615ull, 0, {}}),
            R"({"groups":50000,"files_considered":150000,"skipped_invalid":0,"dismissed":2,)"
            R"("stale_dismissals":18446744073709551615,"unreadable_folders":0,)"
            R"("unreadable_folder_paths":[],"dismissed_before_rescan":0,)"
            R"("dismissed_before_rescan_group_ids":[]})");
  // Quotes inside a folder path are escaped, and the group ids keep their given order.
  EXPECT_EQ(reply_text(ScanCompleteDto{1, 2, 3, 4, 5, 21, {"/lib/a \"b\"", "/lib/c"}, 6, {2, 4}}),
            R"({"groups":1,"files_considered":2,"skipped_invalid":3,"dismissed":4,)"
            R"("stale_dismissals":5,"unreadable_folders":21,)"
            R"("unreadable_folder_paths":["/lib/a \"b\"","/lib/c"],"dismissed_before_rescan":6,)"
            R"("dismissed_before_rescan_group_ids":[2,4]})");
  EXPECT_EQ(reply_text(ScanFailedDto{"the scan worker stopped unexpectedly"}),
            R"({"message":"the scan worker stopped unexpectedly"})");
  // Declaration order puts "done" before "total", though byte order would agree here.
  EXPECT_EQ(reply_text(ThumbsWarmedDto{3, 7}), R"({"done":3,"total":7})");
}

}  // namespace
}  // namespace quendry
