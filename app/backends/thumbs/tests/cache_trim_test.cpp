// Trimming a cache folder: the marks, the order, what is counted and what is never touched.
#include "app/backends/thumbs/cache_trim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::thumbs {
namespace {

using quendry::testing::Scratch;

constexpr uint64_t kMiB = 1024 * 1024;

// A sparse file of `size` bytes whose modification time is `seconds` since 1970.
void sparse(const std::string& path, uint64_t size, int64_t seconds) {
  quendry::testing::write_file(path, "");
  // truncate grows the file without writing data: no disk space is used, yet lstat reports the
  // full st_size.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
  const struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// Eight 64 MiB files, f0 oldest: exactly the high mark.
void fill_to_high_mark(const Scratch& dir) {
  // 8 x 64 MiB = 512 MiB = kCacheHighMark; times 1000 to 1007 s make f0 the oldest and f7 the
  // newest.
  for (int i = 0; i < 8; ++i)
    sparse(dir / ("f" + std::to_string(i) + ".webp"), 64 * kMiB, 1000 + i);
}

TEST(TrimCacheFolder, ExactlyTheHighMarkDeletesNothing) {
  Scratch dir;
  fill_to_high_mark(dir);
  const TrimReport r = trim_cache_folder(dir.path());
  EXPECT_TRUE(r.deleted.empty());
  EXPECT_EQ(r.remaining_bytes, kCacheHighMark);
}

// Total 512 MiB + 1 byte. Deleting f0 leaves 448 MiB + 1, and f1 leaves 384 MiB + 1, still above
// the low mark, so f2 goes too, ending at 320 MiB + 1; the stray file, newest at 2000 s, stays.
TEST(TrimCacheFolder, OneByteMoreDeletesOldestFirstDownToTheLowMark) {
  Scratch dir;
  fill_to_high_mark(dir);
  sparse(dir / "stray name.txt", 1, 2000);  // any file counts, whatever its name
  const TrimReport r = trim_cache_folder(dir.path());
  EXPECT_EQ(r.deleted, (std::vector<std::string>{"f0.webp", "f1.webp", "f2.webp"}));
  EXPECT_EQ(r.remaining_bytes, 5 * 64 * kMiB + 1);
  EXPECT_LE(r.remaining_bytes, kCacheLowMark);
  EXPECT_EQ(quendry::testing::names_in(dir.path()),
            (std::vector<std::string>{"f3.webp", "f4.webp", "f5.webp", "f6.webp", "f7.webp",
                                      "stray name.txt"}));
}

// Nine files, 576 MiB, all at 5000 s; tv_nsec runs from 900 down to 100, so g8 is the oldest.
// Deleting g8, g7 and g6 reaches exactly 384 MiB, which ends the trim.
TEST(TrimCacheFolder, NanosecondsOrderTheFiles) {
  Scratch dir;
  for (int i = 0; i < 9; ++i) {
    const std::string path = dir / ("g" + std::to_string(i));
    sparse(path, 64 * kMiB, 0);
    const struct timespec t[2] = {{5000, 900 - i * 100}, {5000, 900 - i * 100}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }
  const TrimReport r = trim_cache_folder(dir.path());
  EXPECT_EQ(r.deleted, (std::vector<std::string>{"g8", "g7", "g6"}));
}

// Followed or recursed into, the 1 GiB link target or the 512 MiB inner file would lift the count
// far above the high mark; counting regular entries only, it stays at exactly 512 MiB.
TEST(TrimCacheFolder, FoldersAndSymbolicLinksAreNeitherCountedNorDeleted) {
  Scratch dir, outside;
  fill_to_high_mark(dir);
  sparse(outside / "huge", 1024 * kMiB, 1);
  ASSERT_EQ(::symlink((outside / "huge").c_str(), (dir / "a-link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  sparse(dir / "sub/inner", 512 * kMiB, 1);
  const TrimReport r = trim_cache_folder(dir.path());
  EXPECT_TRUE(r.deleted.empty());
  EXPECT_EQ(r.remaining_bytes, kCacheHighMark);
  EXPECT_TRUE(quendry::testing::exists_nofollow(dir / "a-link"));
  EXPECT_TRUE(quendry::testing::exists_nofollow(dir / "sub/inner"));
  EXPECT_TRUE(quendry::testing::exists_nofollow(outside / "huge"));
}

TEST(TrimCacheFolder, AFailedDeletionIsPassedOverAndTheNextFileTaken) {
  Scratch dir;
  fill_to_high_mark(dir);
  sparse(dir / "z", 1, 2000);
  sys::Table t = sys::real_table();
  // The trim hands unlinkat the joined path with AT_FDCWD, so the suffix picks out f1. Its 64 MiB
  // stays counted: f0 gives 448 MiB + 1, f2 384 MiB + 1, f3 320 MiB + 1.
  t.unlinkat = [](int dirfd, const char* path, int flags) {
    if (std::string(path).ends_with("/f1.webp")) {
      errno = EACCES;
      return -1;
    }
    return sys::real_table().unlinkat(dirfd, path, flags);
  };
  sys::ScopedTable injected(t);
  const TrimReport r = trim_cache_folder(dir.path());
  EXPECT_EQ(r.deleted, (std::vector<std::string>{"f0.webp", "f2.webp", "f3.webp"}));
  EXPECT_TRUE(quendry::testing::exists_nofollow(dir / "f1.webp"));
}

TEST(TrimCacheFolder, AFolderThatCannotBeListedIsLeftAlone) {
  Scratch dir;
  // The open fails, so the report stays default: nothing deleted, zero bytes.
  const TrimReport r = trim_cache_folder(dir / "missing");
  EXPECT_TRUE(r.deleted.empty());
  EXPECT_EQ(r.remaining_bytes, 0u);
}

}  // namespace
}  // namespace quendry::thumbs
