// Library and application replies.
#include "app/records/library_records.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "app/records/json_write.h"

namespace quendry {
namespace {

TEST(LibraryRecordsTest, LibraryWithAndWithoutATrash) {
  // Absent optionals are written as null, never left out, so every member is always present.
  EXPECT_EQ(reply_text(LibraryDto{"/home/u/Photos", "lib-0123456789abcdef", false, std::nullopt,
                                  std::nullopt, std::nullopt}),
            R"({"root":"/home/u/Photos","library_id":"lib-0123456789abcdef",)"
            R"("network_volume":false,"no_recycle_bin":null,"no_recycle_bin_kind":null,)"
            R"("not_remembered":null})");
  EXPECT_EQ(reply_text(LibraryDto{"/mnt/nas", "lib-ffffffffffffffff", true, "no trash on /mnt",
                                  NoTrashKind::NotLocal, "forgotten when unmounted"}),
            R"({"root":"/mnt/nas","library_id":"lib-ffffffffffffffff","network_volume":true,)"
            R"("no_recycle_bin":"no trash on /mnt","no_recycle_bin_kind":"not_local",)"
            R"("not_remembered":"forgotten when unmounted"})");
  // Each kind by its written name, as the page tells them apart.
  const char* const names[] = {"read_only", "not_local", "no_usable_trash", "no_safety_link",
                               "unidentified"};
  // k walks names alongside enum_values. Each kind must write the name at its position, so the two
  // orders must match.
  std::size_t k = 0;
  for (NoTrashKind kind : enum_values<NoTrashKind>())
    EXPECT_EQ(reply_text(LibraryDto{"/r", "lib-0", false, "why", kind, std::nullopt}),
              std::string(R"({"root":"/r","library_id":"lib-0","network_volume":false,)") +
                  R"("no_recycle_bin":"why","no_recycle_bin_kind":")" + names[k++] +
                  R"(","not_remembered":null})");
  // k equal to the names count shows enum_values yielded exactly five kinds.
  EXPECT_EQ(k, std::size(names));
}

TEST(LibraryRecordsTest, RememberedLibrariesListAndPrettyStore) {
  // An empty list writes "[]".
  EXPECT_EQ(reply_text(std::vector<RememberedLibrary>{}), "[]");
  // The list keeps the order given; it is not sorted by root or by time.
  const std::vector<RememberedLibrary> libs = {{"/b", 1700000000}, {"/a", 0}};
  EXPECT_EQ(reply_text(libs),
            R"([{"root":"/b","last_opened_unix":1700000000},{"root":"/a","last_opened_unix":0}])");
  // The pretty style indents two spaces per level, separates with ": " and ends without a trailing
  // newline.
  EXPECT_EQ(json_dump(OrderedJson(libs), JsonStyle::Pretty),
            "[\n  {\n    \"root\": \"/b\",\n    \"last_opened_unix\": 1700000000\n  },\n  {\n"
            "    \"root\": \"/a\",\n    \"last_opened_unix\": 0\n  }\n]");
}

TEST(LibraryRecordsTest, ApplicationConstants) {
  // The version is the project version of the top CMakeLists.txt, handed to this test apart.
  EXPECT_EQ(reply_text(app_version_dto()), std::string(R"({"version":")") +
                                               QUENDRY_PROJECT_VERSION +
                                               R"(","identifier":"dev.brevalith.app"})");
  // Members are written in declaration order: ok, then detail.
  EXPECT_EQ(reply_text(TrashCheckDto{true, "the trash received the sentinel"}),
            R"({"ok":true,"detail":"the trash received the sentinel"})");
  // Both extension lists are lower case without dots, each in a fixed order.
  EXPECT_EQ(reply_text(capabilities_dto()),
            R"({"accepted_extensions":["jpg","jpeg","png","gif","webp","bmp","tif","tiff"],)"
            R"("known_unsupported":["heic","heif","avif","raw","dng","cr2","nef","arw"]})");
}

}  // namespace
}  // namespace quendry
