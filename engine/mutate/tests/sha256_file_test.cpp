// sha256_file agrees with sha256sum at the chunk boundaries and on a large file, and refuses
// what it must not read (a FIFO must not hang it).
#include "engine/mutate/verify/sha256_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using TempDir = quendry::testing::Scratch;

// sha256sum prints the hex digest, then the file name; the first 64 characters are the 32-byte
// digest in hex, which serves as the independent reference.
std::string sha256sum_of(const std::string& path) {
  return quendry::testing::run_program({"sha256sum", path}).out.substr(0, 64);
}

// Each size sits just before, at or just after a 65536-byte boundary, or several whole blocks plus
// a 7-byte tail (3 * 65536 + 7 = 196615). Seeding the pattern with the size gives each file
// different bytes.
TEST(Sha256FileTest, AgreesWithSha256sumAroundChunkBoundaries) {
  TempDir dir;
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3 * 65536 + 7}}) {
    std::string path = dir / ("f" + std::to_string(size));
    quendry::testing::write_file(
        path, quendry::testing::pattern_bytes(size, static_cast<uint32_t>(size)));
    auto digest = sha256_file(path);
    ASSERT_TRUE(digest.ok()) << size << ": " << digest.error().text();
    EXPECT_EQ(*digest, sha256sum_of(path)) << "size " << size;
  }
  // The well-known SHA-256 of empty input pins the zero-byte case without relying on sha256sum.
  EXPECT_EQ(sha256_file(dir / "f0").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Sparse, and large enough for many read chunks: what a large photo shows without its size.
TEST(Sha256FileTest, AgreesWithSha256sumOnASparseFileOfManyChunks) {
  TempDir dir;
  std::string path = dir / "big";
  // 4194304 + 12345 = 4206649 bytes: 64 whole 65536-byte blocks and a 12345-byte tail.
  constexpr off_t kSize = 4 * 1024 * 1024 + 12345;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate extends the empty file with a hole that reads back as zeros without being written.
  ASSERT_EQ(::ftruncate(fd, kSize), 0);
  // Data at the start, across a chunk boundary in the middle and at the very end, holes between.
  std::string mark = quendry::testing::pattern_bytes(4096, 7);
  // 50 * 65536 - 100 = 3276700, so that 4096-byte mark crosses 3276800, a 65536 multiple. The last
  // mark ends exactly at end of file.
  for (off_t off : {off_t{0}, off_t{50 * 65536 - 100}, kSize - 4096})
    ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), off), static_cast<ssize_t>(mark.size()));
  ::close(fd);
  auto digest = sha256_file(path);
  ASSERT_TRUE(digest.ok()) << digest.error().text();
  EXPECT_EQ(*digest, sha256sum_of(path));
}

TEST(Sha256FileTest, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  // No process opens the writing end, so a read-open of this FIFO would block; refusing it returns
  // at once instead.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ::mkdir((dir / "folder").c_str(), 0700);
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir / "fifo", "it is a FIFO, not a regular file"},
      {dir / "folder", "it is a directory, not a regular file"},
      {dir / "missing", "No such file or directory (os error 2)"},
      {"/dev/null", "it is a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    auto digest = sha256_file(c.path);
    ASSERT_FALSE(digest.ok()) << c.path;
    EXPECT_EQ(digest.error().text(), c.text);
  }
}

TEST(Sha256FileTest, FollowsLinksToRegularFiles) {
  TempDir dir;
  quendry::testing::write_file(dir / "a", "abc");
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
  // The well-known SHA-256 of "abc": the digest through the link equals that of the target's
  // bytes.
  EXPECT_EQ(sha256_file(dir / "link").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST(Sha256FileTest, ReadErrorIsTheAnswer) {
  TempDir dir;
  quendry::testing::write_file(dir / "a", "abc");
  // Only read is replaced; every other call in the table stays real, so the open succeeds and the
  // first read fails with EIO.
  sys::Table t = sys::real_table();
  t.read = failing_read;
  sys::ScopedTable scoped(t);
  auto digest = sha256_file(dir / "a");
  ASSERT_FALSE(digest.ok());
  EXPECT_EQ(digest.error().os.code, EIO);
  EXPECT_EQ(digest.error().text(), "Input/output error (os error 5)");
}

}  // namespace
}  // namespace quendry::mutate
