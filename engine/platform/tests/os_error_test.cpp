// errno values become the system's text with the os error code behind it.
#include "engine/platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quendry {
namespace {

TEST(OsErrorTest, TextCarriesSystemTextAndCode) {
  struct Case {
    int code;
    const char* want;
  } cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EEXIST, "File exists (os error 17)"},
      {ENOSPC, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.code), c.want) << c.code;
}

TEST(OsErrorTest, OnlyAFullDiskOrAUsedUpQuotaIsOutOfRoom) {
  for (int code : {ENOSPC, EDQUOT}) EXPECT_TRUE(OsError{code}.out_of_room()) << code;
  for (int code : {0, EIO, EROFS, EFBIG, EACCES, EMLINK})
    EXPECT_FALSE(OsError{code}.out_of_room()) << code;
}

}  // namespace
}  // namespace quendry
