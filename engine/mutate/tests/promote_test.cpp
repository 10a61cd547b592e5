// Promotion proves identity through the open descriptor, hashes, and confirms equal digests byte
// for byte; every problem is its member's reason and the records stay one-to-one with the inputs.
#include "engine/mutate/verify/promote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::file_id_of;
using TempDir = quendry::testing::Scratch;
using quendry::testing::write_file;

// Pairs the path with the file id it has now, so the identity check passes for any file left
// untouched.
PromotionInput input_for(const std::string& path) {
  return {path, file_id_of(path)};
}

// A verified member carries no detail; this name keeps expected vectors readable.
const std::optional<std::string> kVerified = std::nullopt;

// Records stay one-to-one with inputs and in input order, so position i here is input i.
std::vector<std::optional<std::string>> details(const PromotionOutcome& out) {
  std::vector<std::optional<std::string>> d;
  for (const auto& r : out.records) d.push_back(r.detail);
  return d;
}

// Collects each record's read_failed flag, in input order.
std::vector<bool> read_failures(const PromotionOutcome& out) {
  std::vector<bool> failed;
  for (const auto& r : out.records) failed.push_back(r.read_failed);
  return failed;
}

// a and c share bytes and b differs. The class lists input positions {0, 2}, and only b gets a
// reason.
TEST(PromoteTest, TwoEqualOfThreeFormOneClass) {
  TempDir dir;
  write_file(dir / "a.jpg", "same bytes");
  write_file(dir / "b.jpg", "other bytes");
  write_file(dir / "c.jpg", "same bytes");
  auto out = verify_members_for_promotion(
      {input_for(dir / "a.jpg"), input_for(dir / "b.jpg"), input_for(dir / "c.jpg")});
  ASSERT_EQ(out.records.size(), 3u);
  EXPECT_EQ(details(out), (std::vector<std::optional<std::string>>{
                              kVerified, "no byte-identical partner", kVerified}));
  EXPECT_EQ(read_failures(out), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(out.classes, (std::vector<std::vector<size_t>>{{0, 2}}));
  // Hashed members keep what was read through the descriptor, verified or not.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "b.jpg").c_str(), &st), 0);
  const PromotionRecord& b = out.records[1];
  EXPECT_EQ(b.path, dir / "b.jpg");
  // "other bytes" is 11 bytes long.
  EXPECT_EQ(b.size_bytes, 11u);
  // Nanoseconds since the epoch are seconds × 1e9 plus the nanosecond part, matching the
  // descriptor's stat.
  EXPECT_EQ(b.mtime_ns, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  EXPECT_EQ(b.file_id, file_id_of(dir / "b.jpg"));
  EXPECT_EQ(b.content_hash, sha256_file(dir / "b.jpg").value());
}

// Classes come in digest order, not by first appearance, and each class lists positions ascending:
// x1 at 0 and x2 at 4 give {0, 4}. Two empty files form a class as well.
TEST(PromoteTest, ClassesOrderedByDigestAndInputPositionsAscend) {
  TempDir dir;
  // Two pairs and an empty pair; whichever digest sorts first, its class comes first.
  write_file(dir / "x1", "xxxx");
  write_file(dir / "y1", "yyyy");
  write_file(dir / "e1", "");
  write_file(dir / "y2", "yyyy");
  write_file(dir / "x2", "xxxx");
  write_file(dir / "e2", "");
  std::vector<PromotionInput> in;
  for (const char* n : {"x1", "y1", "e1", "y2", "x2", "e2"}) in.push_back(input_for(dir / n));
  auto out = verify_members_for_promotion(in);
  std::vector<std::pair<std::string, std::vector<size_t>>> by_digest = {
      {sha256_file(dir / "x1").value(), {0, 4}},
      {sha256_file(dir / "y1").value(), {1, 3}},
      {sha256_file(dir / "e1").value(), {2, 5}},
  };
  // Sorting the pairs orders them by digest text, so the expectation holds whatever the actual
  // hash values are.
  std::sort(by_digest.begin(), by_digest.end());
  std::vector<std::vector<size_t>> want;
  for (auto& [digest, cls] : by_digest) want.push_back(cls);
  EXPECT_EQ(out.classes, want);
  for (const auto& r : out.records) EXPECT_EQ(r.detail, kVerified) << r.path;
}

TEST(PromoteTest, EqualDigestsButDifferentBytesGiveTwoSingletons) {
  TempDir dir;
  write_file(dir / "a", "first content");
  write_file(dir / "b", "other content");
  // The hasher gets a member's open descriptor. Returning one fixed 64-character digest for both
  // makes the digests match, so only the byte comparison can keep them apart.
  MemberHasher colliding = [](int) -> Result<std::string, ReadError> {
    return std::string(64, 'a');
  };
  auto out = promote_group_verified({input_for(dir / "a"), input_for(dir / "b")}, colliding);
  EXPECT_TRUE(out.classes.empty());
  EXPECT_EQ(details(out), (std::vector<std::optional<std::string>>{"no byte-identical partner",
                                                                   "no byte-identical partner"}));
  // The record keeps the digest the hasher gave even though the member ended up unverified.
  EXPECT_EQ(out.records[0].content_hash, std::string(64, 'a'));
}

// The same path given twice is read twice, compares equal, and forms a class of positions {0, 1}.
TEST(PromoteTest, SameFileTwiceFormsAClass) {
  TempDir dir;
  write_file(dir / "a", "photo");
  auto out = verify_members_for_promotion({input_for(dir / "a"), input_for(dir / "a")});
  EXPECT_EQ(out.classes, (std::vector<std::vector<size_t>>{{0, 1}}));
  EXPECT_EQ(details(out), (std::vector<std::optional<std::string>>{kVerified, kVerified}));
}

TEST(PromoteTest, UnprovableMembersGetTheirReasonAndNothingElse) {
  TempDir dir;
  write_file(dir / "good1", "content");
  write_file(dir / "good2", "content");
  write_file(dir / "target", "content");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ::mkdir((dir / "folder").c_str(), 0700);
  write_file(dir / "replaced", "content");
  // Taken before promotion because the expected detail quotes the id read through the handle.
  const std::string live_id = file_id_of(dir / "replaced");
  // Only an error the system answered counts as a file that could not be read: what stands at
  // the path now (a link, a FIFO, a folder, another file) was read well enough to refuse it.
  struct Case {
    PromotionInput in;
    std::string detail;
    bool read_failed;
  } cases[] = {
      {{dir / "link", file_id_of(dir / "target")},
       "cannot open without following links: refusing to open a symbolic link or mount point "
       "without following "
       "links",
       false},
      {{dir / "fifo", file_id_of(dir / "fifo")},
       "cannot open without following links: it is a FIFO, not a regular file",
       false},
      {{dir / "folder", file_id_of(dir / "folder")},
       "cannot open without following links: it is a directory, not a regular file",
       false},
      {{dir / "missing", "1:2"},
       "cannot open without following links: No such file or directory (os error 2)",
       true},
      {{dir / "replaced", "12:345"},
       "identity changed since review (reviewed 12:345, handle " + live_id + ")",
       false},
  };
  // good1 sits at position 0, the five cases at 1 to 5, and good2 last. Hence records[i + 1] below
  // and the class {0, 6}.
  std::vector<PromotionInput> inputs = {input_for(dir / "good1")};
  for (const auto& c : cases) inputs.push_back(c.in);
  inputs.push_back(input_for(dir / "good2"));
  auto out = verify_members_for_promotion(inputs);
  ASSERT_EQ(out.records.size(), inputs.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PromotionRecord& r = out.records[i + 1];
    EXPECT_EQ(r.path, cases[i].in.path);
    EXPECT_EQ(r.detail, cases[i].detail);
    EXPECT_EQ(r.read_failed, cases[i].read_failed) << r.path;
    // No size, time, id or hash is kept for a member whose identity or open failed.
    EXPECT_FALSE(r.size_bytes || r.mtime_ns || r.file_id || r.content_hash) << r.path;
  }
  // The unprovable ones are left out; the two good members still verify each other.
  EXPECT_EQ(out.classes, (std::vector<std::vector<size_t>>{{0, inputs.size() - 1}}));
}

// A hasher error becomes the member's reason and counts as a read failure, and no content hash is
// recorded.
TEST(PromoteTest, HasherFailureIsTheMembersReason) {
  TempDir dir;
  write_file(dir / "a", "x");
  MemberHasher failing = [](int) -> Result<std::string, ReadError> {
    return err(ReadError::system(OsError{EIO}));
  };
  auto out = promote_group_verified({input_for(dir / "a")}, failing);
  EXPECT_EQ(out.records[0].detail, "hashing failed: Input/output error (os error 5)");
  EXPECT_TRUE(out.records[0].read_failed);
  EXPECT_FALSE(out.records[0].content_hash);
}

// Empty input yields no records and no classes.
TEST(PromoteTest, NothingInNothingOut) {
  auto out = verify_members_for_promotion({});
  EXPECT_TRUE(out.records.empty());
  EXPECT_TRUE(out.classes.empty());
}

// Equal digests are not enough; a later byte comparison that sees different content leaves both
// members without a partner.
TEST(PromoteTest, FileGrownAfterHashingComparesUnequal) {
  TempDir dir;
  write_file(dir / "a", "content");
  write_file(dir / "b", "content");
  std::string grow = dir / "b";
  int calls = 0;
  // The second member grows right after it was hashed; its digest still matches the first.
  MemberHasher hasher = [&](int fd) -> Result<std::string, ReadError> {
    auto d = sha256_open_file(fd);
    // The digest was already computed over "content", so it still equals a's digest after the file
    // grows.
    if (++calls == 2) write_file(grow, "content and more");
    return d;
  };
  auto out = promote_group_verified({input_for(dir / "a"), input_for(dir / "b")}, hasher);
  EXPECT_EQ(out.records[0].content_hash, out.records[1].content_hash);
  EXPECT_TRUE(out.classes.empty());
  EXPECT_EQ(out.records[1].detail, "no byte-identical partner");
}

int g_failing_pread_fd = -1;
// Installed as pread, it fails with EIO only for the one recorded descriptor; -1 matches none.
ssize_t pread_failing_on_one_fd(int fd, void* buf, size_t n, off_t off) {
  if (fd == g_failing_pread_fd) {
    errno = EIO;
    return -1;
  }
  return sys::real_table().pread(fd, buf, n, off);
}

// When comparing b fails, only b is left out. a and c still form {0, 2}, and b alone is marked as
// a read failure.
TEST(PromoteTest, ComparisonErrorLeavesOnlyThatMemberOut) {
  TempDir dir;
  for (const char* n : {"a", "b", "c"}) write_file(dir / n, "identical");
  // Descriptors are allocated lowest-first, so the hasher learns the second member's.
  int calls = 0;
  MemberHasher hasher = [&](int fd) {
    if (++calls == 2) g_failing_pread_fd = fd;
    return sha256_open_file(fd);
  };
  sys::Table t = sys::real_table();
  t.pread = pread_failing_on_one_fd;
  sys::ScopedTable scoped(t);
  auto out = promote_group_verified(
      {input_for(dir / "a"), input_for(dir / "b"), input_for(dir / "c")}, hasher);
  // Cleared so a descriptor number reused later cannot match.
  g_failing_pread_fd = -1;
  EXPECT_EQ(details(out),
            (std::vector<std::optional<std::string>>{
                kVerified, "byte comparison failed: Input/output error (os error 5)", kVerified}));
  EXPECT_EQ(out.classes, (std::vector<std::vector<size_t>>{{0, 2}}));
  EXPECT_EQ(read_failures(out), (std::vector<bool>{false, true, false}));
}

std::string g_denied_path;
// Installed as openat, it fails with EACCES for exactly one path string and opens everything else
// for real.
int openat_denying_one_path(int dirfd, const char* path, int flags, mode_t mode) {
  if (path == g_denied_path) {
    errno = EACCES;
    return -1;
  }
  return sys::real_table().openat(dirfd, path, flags, mode);
}

// A file its user may not read is a reading failure; its partner, read in full, merely has no
// identical partner.
TEST(PromoteTest, AFileThatMayNotBeOpenedCouldNotBeRead) {
  TempDir dir;
  for (const char* n : {"a", "b"}) write_file(dir / n, "identical");
  g_denied_path = dir / "a";
  sys::Table t = sys::real_table();
  t.openat = openat_denying_one_path;
  sys::ScopedTable scoped(t);
  auto out = verify_members_for_promotion({input_for(dir / "a"), input_for(dir / "b")});
  // Cleared so later opens of the same path are not denied.
  g_denied_path.clear();
  EXPECT_EQ(details(out),
            (std::vector<std::optional<std::string>>{
                "cannot open without following links: Permission denied (os error 13)",
                "no byte-identical partner"}));
  // Only a counts as unread; b was read in full and merely has no identical partner.
  EXPECT_EQ(read_failures(out), (std::vector<bool>{true, false}));
  EXPECT_TRUE(out.classes.empty());
}

}  // namespace
}  // namespace quendry::mutate
