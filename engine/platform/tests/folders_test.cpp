// Folder creation: every missing folder gets exactly the mode asked for, existing ones keep
// theirs, and a file in the way is an error rather than a success.
#include "engine/platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

using testing::Scratch;
using testing::write_file;

// Only the permission and special bits are kept, since the 07777 mask drops the file-type bits; a
// path that cannot be stat'ed gives 0, which no mode asked for here equals.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(MakeFolders, CreatedFoldersGetTheModeWhateverTheUmask) {
  struct Case {
    mode_t umask, mode;
  } cases[] = {{022, 0700}, {077, 0755}, {0, 0750}};
  for (const Case& c : cases) {
    Scratch scratch;
    // The umask is set just around the call and put back before any assertion, so a failing case
    // cannot leave a changed umask for later cases; with umask 077 a plain mkdir of 0755 would
    // give 0700, so the check shows the mode is set in full.
    const mode_t old_mask = ::umask(c.umask);
    auto made = make_folders(scratch / "a/b/c", c.mode);
    ::umask(old_mask);
    ASSERT_TRUE(made.ok()) << made.error().text();
    for (const char* rel : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(scratch / rel), c.mode) << rel;
  }
}

TEST(MakeFolders, ExistingFoldersKeepTheirModeAndRepeatsSucceed) {
  Scratch scratch;
  ASSERT_EQ(::mkdir((scratch / "kept").c_str(), 0755), 0);
  // The chmod is needed because mkdir's 0755 may have lost bits to the umask.
  ASSERT_EQ(::chmod((scratch / "kept").c_str(), 0755), 0);
  // The doubled and trailing slashes must be accepted, and the second call, on folders that now
  // exist, must still succeed.
  ASSERT_TRUE(make_folders(scratch / "kept//new/", 0700).ok());
  ASSERT_TRUE(make_folders(scratch / "kept/new", 0700).ok());
  EXPECT_EQ(mode_of(scratch / "kept"), 0755u);
  EXPECT_EQ(mode_of(scratch / "kept/new"), 0700u);
}

TEST(MakeFolders, AFileInTheWayIsNotAFolder) {
  Scratch scratch;
  write_file(scratch / "file", "x");
  // Both the file itself and a path below it must fail with ENOTDIR.
  for (const char* rel : {"file", "file/below"}) {
    auto made = make_folders(scratch / rel, 0700);
    ASSERT_FALSE(made.ok()) << rel;
    EXPECT_EQ(made.error().code, ENOTDIR) << rel;
  }
}

TEST(MakeFolders, AFailedMkdirIsReported) {
  Scratch scratch;
  sys::Table t = sys::real_table();
  // mkdirat is replaced with one that always fails with EACCES, so the error must come from the
  // mkdir step itself.
  t.mkdirat = [](int, const char*, mode_t) {
    errno = EACCES;
    return -1;
  };
  Result<void, OsError> made = {};
  {
    // The scoped table lives in its own block so the real syscalls are back before the assertions
    // run.
    sys::ScopedTable scoped(t);
    made = make_folders(scratch / "new", 0700);
  }
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().code, EACCES);
}

}  // namespace
}  // namespace quendry
