// Atomic replacement: readers see the old bytes or the new, the temporary never outlives a
// failure, and the syncs happen only when asked for.
#include "engine/platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

using testing::names_in;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// The fake fsync is a plain function with no state of its own, so the count lives in a global that
// each case resets before its write.
int g_fsyncs = 0;
int counting_fsync(int fd) {
  ++g_fsyncs;
  return ::fsync(fd);
}

TEST(AtomicFile, ReplacesTheContentAndLeavesOnlyTheFile) {
  Scratch scratch;
  const std::string path = scratch / "state.json";
  // The old bytes are longer than the new, so reading back exactly "new" shows the file was
  // replaced, not overwritten in place with an old tail left behind.
  write_file(path, "old content that is longer");
  auto done = write_file_atomically(path, "new", {.mode = 0640});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(read_file(path), "new");
  // The temporary was renamed onto the target, so the name "state.json" is the only entry left in
  // the folder.
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFile, NewFilesGetTheGivenMode) {
  Scratch scratch;
  // Fixing the umask makes the result the same on any runner: 0640 & ~022 is still 0640, while a
  // runner's umask of 077 would otherwise give 0600.
  const mode_t old_mask = ::umask(022);
  auto done = write_file_atomically(scratch / "a", "x", {.mode = 0640});
  ::umask(old_mask);
  ASSERT_TRUE(done.ok());
  struct stat st {};
  ASSERT_EQ(::stat((scratch / "a").c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, SyncsOnlyWhatIsAskedFor) {
  struct Case {
    Sync file, folder;
    // Each Sync::Yes costs one fsync, one on the file and one on its folder, so the rows expect 0,
    // 1, 1 and 2.
    int want_fsyncs;
  } cases[] = {{Sync::No, Sync::No, 0},
               {Sync::Yes, Sync::No, 1},
               {Sync::No, Sync::Yes, 1},
               {Sync::Yes, Sync::Yes, 2}};
  Scratch scratch;
  for (const Case& c : cases) {
    sys::Table t = sys::real_table();
    t.fsync = counting_fsync;
    g_fsyncs = 0;
    {
      // The scope ends before the count is checked, so the real table is back in place for the
      // assertions.
      sys::ScopedTable scoped(t);
      ASSERT_TRUE(
          write_file_atomically(scratch / "f", "x", {.file_sync = c.file, .folder_sync = c.folder})
              .ok());
    }
    EXPECT_EQ(g_fsyncs, c.want_fsyncs);
  }
}

// Each injected failure: the step it reports, whether the new bytes are in place, and that no
// temporary is left beside the file.
TEST(AtomicFile, AFailureKeepsTheOldContentAndRemovesTheTemporary) {
  struct Case {
    const char* what;
    void (*inject)(sys::Table&);
    AtomicWriteStep step;
    const char* want_content;
  } cases[] = {
      {"create",
       [](sys::Table& t) {
         t.openat = [](int, const char*, int, mode_t) {
           errno = EACCES;
           return -1;
         };
       },
       AtomicWriteStep::Create, "old"},
      {"write",
       [](sys::Table& t) {
         t.write = [](int, const void*, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       },
       AtomicWriteStep::Write, "old"},
      {"short write then full disk",
       [](sys::Table& t) {
         t.write = [](int fd, const void* p, size_t n) -> ssize_t {
           static bool first = true;
           // The flag is static, so only the first write of the run is short. For "new content"
           // (11 bytes), 1 byte lands and the write of the remaining 10 gets ENOSPC.
           if (first && n > 1) {
             first = false;
             return ::write(fd, p, 1);
           }
           errno = ENOSPC;
           return -1;
         };
       },
       AtomicWriteStep::Write, "old"},
      {"file fsync",
       [](sys::Table& t) {
         t.fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       AtomicWriteStep::FileSync, "old"},
      {"rename",
       [](sys::Table& t) {
         t.renameat2 = [](int, const char*, int, const char*, unsigned) {
           errno = EXDEV;
           return -1;
         };
       },
       AtomicWriteStep::Rename, "old"},
      {"folder fsync",
       [](sys::Table& t) {
         t.fsync = [](int fd) {
           struct stat st {};
           // Only a folder's fsync fails, so the file sync and the rename succeed first; that is
           // why this case expects "new content" to be in place.
           if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
             errno = EIO;
             return -1;
           }
           return ::fsync(fd);
         };
       },
       AtomicWriteStep::FolderSync, "new content"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::string path = scratch / "state.json";
    write_file(path, "old");
    sys::Table t = sys::real_table();
    c.inject(t);
    // Declared outside the scope so the result survives it, while the injected table is dropped
    // before the checks run.
    Result<void, AtomicWriteError> got = {};
    {
      sys::ScopedTable scoped(t);
      got = write_file_atomically(path, "new content");
    }
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().step, c.step) << c.what;
    // Only a failure after the rename, the folder sync, leaves the new bytes in place.
    EXPECT_EQ(got.error().content_in_place(), c.step == AtomicWriteStep::FolderSync) << c.what;
    EXPECT_NE(got.error().os.code, 0) << c.what;
    EXPECT_EQ(read_file(path), c.want_content) << c.what;
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"state.json"}) << c.what;
  }
}

TEST(AtomicFile, AMissingFolderIsACreateError) {
  Scratch scratch;
  // The folder "absent" does not exist, so creating the temporary inside it fails with ENOENT,
  // reported as the Create step.
  auto got = write_file_atomically(scratch / "absent/f", "x");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().step, AtomicWriteStep::Create);
  EXPECT_EQ(got.error().os.code, ENOENT);
}

}  // namespace
}  // namespace quendry
