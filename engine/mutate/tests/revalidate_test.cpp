// A reviewed file passes revalidation only while identity, size, time and content all match;
// the first check that fails names the change, and says whether the file changed or could not be
// read. Planning-time revalidation checks identity only.
#include "engine/mutate/removal/revalidate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

namespace fs = std::filesystem;
using TempDir = quendry::testing::Scratch;
using quendry::testing::write_file;

// lstat records the path itself without following links, as a review would have seen it.
ReviewedFile review(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return ReviewedFile{path, file_id_text(st, path), sha256_file(path).value(),
                      static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(mtime_ns_of(st))};
}

// UTIME_OMIT leaves the access time alone. 1'600'000'000'123'456'789 ns splits into 1600000000 s
// and 123456789 ns.
void set_mtime(const std::string& path, int64_t ns) {
  timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each case makes one change after review, and the reason expected is that of the first check to
// fail.
TEST(RevalidateMemberTest, EachChangeIsNamedByItsCheck) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const ReviewedFile& r)> change;
    std::optional<std::string> reason;
  } cases[] = {
      {"unchanged", [](const std::string&, const ReviewedFile&) {}, std::nullopt},
      {"missing", [](const std::string& p, const ReviewedFile&) { fs::remove(p); },
       "it is missing"},
      {"size", [](const std::string& p, const ReviewedFile&) { write_file(p, "photo bytes+"); },
       "its size changed (11 → 12)"},
      {"mtime by 1 ns",
       [](const std::string& p, const ReviewedFile& r) {
         // A single nanosecond is enough; modification time is compared at full precision.
         set_mtime(p, static_cast<int64_t>(r.mtime_ns) + 1);
       },
       "its modification time changed"},
      {"directory",
       [](const std::string& p, const ReviewedFile&) {
         fs::remove(p);
         // A folder now stands at the reviewed path.
         fs::create_directory(p);
       },
       "it is now a directory"},
      {"symlink to itself",
       [](const std::string& p, const ReviewedFile&) {
         fs::rename(p, p + ".real");
         // The original file lives on behind a link, yet the path is refused because it is now a
         // symlink rather than the file itself.
         fs::create_symlink(p + ".real", p);
       },
       "it is now a symlink"},
      {"content, same size and restored time",
       [](const std::string& p, const ReviewedFile& r) {
         write_file(p, "PHOTO BYTES");
         // Same length and restored time leave only the hash to notice the new bytes.
         set_mtime(p, static_cast<int64_t>(r.mtime_ns));
       },
       "its CONTENT changed since review"},
      {"another file, same size, time and bytes",
       [](const std::string& p, const ReviewedFile& r) {
         write_file(p + ".new", "photo bytes");
         set_mtime(p + ".new", static_cast<int64_t>(r.mtime_ns));
         // Identical bytes, size and time in a new file put over the path are still caught, by
         // identity alone.
         fs::rename(p + ".new", p);
       },
       "the path now names a different file"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir / "a.jpg";
    write_file(path, "photo bytes");
    // A fixed time makes the restore and the +1 ns cases exact.
    set_mtime(path, 1'600'000'000'123'456'789);
    ReviewedFile reviewed = review(path);
    c.change(path, reviewed);
    EXPECT_EQ(revalidate_member(reviewed), c.reason) << c.name;
    // Each of these is a change of the file since review, not a failure to read it.
    std::optional<RevalidationFailure> changed;
    // Every change here carries the "changed" flag true.
    if (c.reason) changed = RevalidationFailure{*c.reason, true};
    EXPECT_EQ(revalidation_failure(reviewed), changed) << c.name;
  }
}

TEST(RevalidateMemberTest, FifoInThePhotosPlaceDoesNotHang) {
  TempDir dir;
  std::string path = dir / "a.jpg";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  // Everything the checks before the hash can see matches: only the read can tell.
  ReviewedFile reviewed{path, file_id_text(st, path), std::string(64, '0'), 0,
                        static_cast<uint64_t>(mtime_ns_of(st))};
  // The pre-filled digest is never reached; the hash step refuses the FIFO, and the test returning
  // at all shows it was not opened to block.
  EXPECT_EQ(revalidate_member(reviewed), "it cannot be hashed: it is a FIFO, not a regular file");
}

// Failure injection into the stat calls: lstat (AT_SYMLINK_NOFOLLOW) and link-following stat.
int g_lstat_calls = 0;
int g_fail_lstat_call = 0;  // 1-based; -1 fails them all
bool g_fail_follow_stat = false;
// Calls made with AT_SYMLINK_NOFOLLOW count as lstat calls and can fail by their 1-based number;
// all other calls are link-following stats and fail only when asked.
int injected_fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  if ((flags & AT_SYMLINK_NOFOLLOW) != 0) {
    ++g_lstat_calls;
    if (g_fail_lstat_call == -1 || g_fail_lstat_call == g_lstat_calls) {
      errno = EACCES;
      return -1;
    }
  } else if (g_fail_follow_stat) {
    errno = EACCES;
    return -1;
  }
  return sys::real_table().fstatat(dirfd, path, st, flags);
}

// Installed as read, it fails every call with EIO.
ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}

// Failing every lstat stops the first stat. Failing only the second lstat hits the identity read.
// A failing link-following stat leaves no stable id, and a failing read stops the hash. Each is
// reported as unreadable, not changed.
TEST(RevalidateMemberTest, SystemFailuresAreRefusalsWithTheirText) {
  TempDir dir;
  std::string path = dir / "a.jpg";
  write_file(path, "photo bytes");
  ReviewedFile reviewed = review(path);
  struct Case {
    int fail_lstat_call;
    bool fail_follow_stat;
    bool fail_read;
    std::string reason;
  } cases[] = {
      {-1, false, false, "it cannot be stat'd: Permission denied (os error 13)"},
      {2, false, false, "its live identity cannot be read: Permission denied (os error 13)"},
      {0, true, false,
       "the live file has no stable id, so it cannot be shown to be the reviewed file"},
      {0, false, true, "it cannot be hashed: Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    // The counter restarts for each case, since failure numbers count from the start of one
    // revalidation.
    g_lstat_calls = 0;
    g_fail_lstat_call = c.fail_lstat_call;
    g_fail_follow_stat = c.fail_follow_stat;
    sys::Table t = sys::real_table();
    t.fstatat = injected_fstatat;
    if (c.fail_read) t.read = failing_read;
    sys::ScopedTable scoped(t);
    // A file that cannot be read is not known to have changed.
    EXPECT_EQ(revalidation_failure(reviewed), (RevalidationFailure{c.reason, false}));
  }
}

// Only identity is checked at planning. Size and time come from the live file: "changed, longer
// bytes" is 21 bytes. The given hash is passed through unchecked.
TEST(RevalidateBeforePlanningTest, TakesLiveSizeAndTimeButNeverHashes) {
  TempDir dir;
  std::string path = dir / "a.jpg";
  write_file(path, "photo bytes");
  ReviewedFile reviewed = review(path);
  write_file(path, "changed, longer bytes");  // same inode
  set_mtime(path, 1'000'000'000'000'000'007);
  auto live = revalidate_before_planning(path, reviewed.file_id, "reviewed-hash");
  ASSERT_TRUE(live.ok()) << live.error().text();
  EXPECT_EQ(live->path, path);
  EXPECT_EQ(live->file_id, reviewed.file_id);
  EXPECT_EQ(live->content_hash, "reviewed-hash");
  EXPECT_EQ(live->size_bytes, 21u);
  EXPECT_EQ(live->mtime_ns, 1'000'000'000'000'000'007u);
}

// A different reviewed id is an unsafe plan quoting both ids; a missing path is a plain io error.
TEST(RevalidateBeforePlanningTest, SubstituteAndMissingFilesAreRefused) {
  TempDir dir;
  std::string path = dir / "a.jpg";
  write_file(path, "photo bytes");
  std::string live_id = quendry::testing::file_id_of(path);
  auto substitute = revalidate_before_planning(path, "1:2", "h");
  ASSERT_FALSE(substitute.ok());
  EXPECT_TRUE(substitute.error().is<MutateError::UnsafePlan>());
  EXPECT_EQ(substitute.error().text(), "refusing unsafe plan: " + path +
                                           " is no longer the file that was reviewed (reviewed "
                                           "1:2, now " +
                                           live_id + "); refusing to plan against a substitute");
  auto missing = revalidate_before_planning(dir / "gone.jpg", "1:2", "h");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is<MutateError::Io>());
  EXPECT_EQ(missing.error().text(), "io: No such file or directory (os error 2)");
}

// A blocking open of a FIFO with no writer would hang the test; returning an UnsafePlan refusal
// shows it did not.
TEST(RevalidateBeforePlanningTest, FifoDoesNotHang) {
  TempDir dir;
  std::string path = dir / "a.jpg";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto r = revalidate_before_planning(path, "1:2", "h");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<MutateError::UnsafePlan>());
}

}  // namespace
}  // namespace quendry::mutate
