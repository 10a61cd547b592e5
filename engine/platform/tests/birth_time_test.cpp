// Birth times tell a file from the one that had its inode number before: every name of one file
// gives the same birth time, a file made later another; where the system gives none, or another
// inode is at the name, there is none.
#include "engine/platform/birth_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

using quendry::testing::inode_of;
using quendry::testing::Scratch;
using quendry::testing::write_file;

TEST(BirthTimeTest, EveryNameOfAFileGivesItsBirthAndALaterFileAnother) {
  Scratch scratch;
  const std::string a = scratch / "a.jpg", b = scratch / "b.jpg";
  write_file(a, "a");
  auto born = birth_ns_of(AT_FDCWD, a, inode_of(a));
  if (!born) GTEST_SKIP() << "the scratch folder's file system keeps no birth times";
  ASSERT_EQ(::link(a.c_str(), (scratch / "a-link.jpg").c_str()), 0);
  EXPECT_EQ(birth_ns_of(AT_FDCWD, scratch / "a-link.jpg", inode_of(a)), born);
  auto folder = sys::open(scratch.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(birth_ns_of(folder->get(), "a.jpg", inode_of(a)), born);
  auto held = sys::open(a, O_PATH | O_NOFOLLOW);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(birth_ns_of(held->get(), "", inode_of(a)), born);

  write_file(b, "b");
  auto later = birth_ns_of(AT_FDCWD, b, inode_of(b));
  ASSERT_TRUE(later.has_value());
  EXPECT_GE(*later, *born);
  // Another inode at the name than the one asked about: none.
  EXPECT_EQ(birth_ns_of(AT_FDCWD, b, inode_of(a)), std::nullopt);
  EXPECT_EQ(birth_ns_of(AT_FDCWD, scratch / "missing.jpg", inode_of(a)), std::nullopt);
}

TEST(BirthTimeTest, NoneWhereTheSystemGivesNone) {
  Scratch scratch;
  const std::string a = scratch / "a.jpg";
  write_file(a, "a");
  sys::Table t = sys::real_table();
  t.statx = [](int d, const char* p, int f, unsigned m, struct statx* sx) {
    const int r = sys::real_table().statx(d, p, f, m, sx);
    sx->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
    return r;
  };
  sys::ScopedTable scoped(t);
  EXPECT_EQ(birth_ns_of(AT_FDCWD, a, inode_of(a)), std::nullopt);
}

}  // namespace
}  // namespace quendry
