// errno values become the system's text with the os error code behind it, and the kinds that
// messages tell apart.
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
  struct Case {
    int code;
    OsErrorKind want;
  } cases[] = {
      {ENOSPC, OsErrorKind::NoSpace}, {EDQUOT, OsErrorKind::NoSpace}, {EIO, OsErrorKind::Other},
      {EACCES, OsErrorKind::Other},   {EROFS, OsErrorKind::Other},    {EFBIG, OsErrorKind::Other},
      {0, OsErrorKind::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os_error_kind(c.code), c.want) << c.code;
    EXPECT_EQ(OsError{c.code}.kind(), c.want) << c.code;
    EXPECT_EQ(OsError{c.code}.out_of_room(), c.want == OsErrorKind::NoSpace) << c.code;
  }
}

}  // namespace
}  // namespace quendry
