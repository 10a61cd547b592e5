// The copy to a folder: destination refusals, free names, verified copies, partial copies removed
// only when provably this copy's own, and the journal's rows for each file.
#include "engine/mutate/copy/copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/mutate/tests/plan_fixture.h"
#include "engine/platform/json_text.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::exists_nofollow;
using quendry::testing::names_in;
using quendry::testing::read_file;
using quendry::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::outcome_text;
using testing::reviewed_now;

// Adds nothing to CopyFixture; the tests below take photo(), dest, lib, scratch and anchor() from
// it.
class CopyTest : public testing::CopyFixture {};

// The k-th candidate keeps the name as it is for k = 1. For higher k it puts " (k)" before the
// last dot only, so "archive.tar.gz" becomes "archive.tar (2).gz". A leading dot does not start an
// extension, so ".hidden" becomes ".hidden (2)". A trailing dot keeps its empty extension.
TEST(CopyNamesTest, FreeNameCandidates) {
  struct Case {
    std::string name;
    int k;
    std::string want;
  } cases[] = {
      {"a.jpg", 1, "a.jpg"},
      {"a.jpg", 2, "a (2).jpg"},
      {"IMG_0001.JPG", 10000, "IMG_0001 (10000).JPG"},
      {".hidden", 2, ".hidden (2)"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"noext", 3, "noext (3)"},
      {"trailing.", 2, "trailing (2)."},
  };
  // The case's name is streamed so that a failing row says which input it was.
  for (const auto& c : cases) EXPECT_EQ(free_name_candidate(c.name, c.k), c.want) << c.name;
}

TEST_F(CopyTest, CopiesUnderFreeNamesAndVerifiesEachCopy) {
  std::string a1 = photo("one/a.jpg", "first"), a2 = photo("two/a.jpg", "second");
  std::string a3 = photo("three/a.jpg", "third"), h1 = photo("one/.hidden", "h1");
  std::string h2 = photo("two/.hidden", "h2"), t1 = photo("one/archive.tar.gz", "t1");
  std::string t2 = photo("two/archive.tar.gz", "t2");
  write_file(dest + "/a.jpg", "already here");
  std::vector<ReviewedFile> sources;
  for (const auto& p : {a1, a2, a3, h1, h2, t1, t2}) sources.push_back(reviewed_now(p));

  auto got = copy_plan_unjournaled(sources, dest, {lib});
  ASSERT_TRUE(got.ok()) << destination_error_display(got.error());
  std::vector<std::string> texts;
  for (const auto& o : got->outcomes) texts.push_back(outcome_text(o));
  // Outcomes come back in the order of the sources, one per source.
  EXPECT_THAT(texts,
              ElementsAre("copied " + dest + "/a (2).jpg", "copied " + dest + "/a (3).jpg",
                          "copied " + dest + "/a (4).jpg", "copied " + dest + "/.hidden",
                          "copied " + dest + "/.hidden (2)", "copied " + dest + "/archive.tar.gz",
                          "copied " + dest + "/archive.tar (2).gz"));
  // The file that was already there keeps its bytes. A taken name moves the copy to the next
  // candidate.
  EXPECT_EQ(read_file(dest + "/a.jpg"), "already here");  // never overwritten
  EXPECT_EQ(read_file(dest + "/a (2).jpg"), "first");
  EXPECT_EQ(read_file(dest + "/a (4).jpg"), "third");
  // The second outcome belongs to the second source, so each outcome can be matched to its source
  // by position.
  EXPECT_EQ(got->outcomes[1].source, a2);
  EXPECT_EQ(copied_count(*got), 7u);
  EXPECT_EQ(skipped_count(*got) + failed_count(*got), 0u);
  EXPECT_EQ(read_file(a1), "first");  // the library is not changed
}

// Each refusal fails the whole call before any file is copied, rather than giving a per-file
// outcome.
TEST_F(CopyTest, DestinationRefusals) {
  write_file(scratch / "a file", "x");
  std::filesystem::create_directories(scratch / "ro");
  ::chmod((scratch / "ro").c_str(), 0555);
  std::filesystem::create_directories(lib + "/inside");
  // The folder link reaches the library from outside it. The refusal is only met if the
  // destination is resolved through the link.
  std::filesystem::create_directory_symlink(lib + "/inside", scratch / "via-link");
  struct Case {
    std::string destination, want;
  } cases[] = {
      {scratch / "missing", "the destination folder does not exist"},
      {scratch / "a file", "the destination is not a folder"},
      {scratch / "ro",
       "the destination folder cannot be written to: the folder is marked "
       "read-only"},
      {lib, "the destination is inside the library being scanned (" + lib +
                ") — copies placed there would be found as duplicates of their own originals on "
                "the next scan; choose a folder outside the library"},
      {scratch / "lib/inside/../inside", "the destination is inside the library being scanned (" +
                                             lib +
                                             ") — copies placed there would be found as "
                                             "duplicates of their own originals on the next "
                                             "scan; choose a folder outside the library"},
      {scratch / "via-link", "the destination is inside the library being scanned (" + lib +
                                 ") — copies placed there would be found as duplicates of their "
                                 "own originals on the next scan; choose a folder outside the "
                                 "library"},
  };
  std::string a = photo("a.jpg", "x");
  for (const auto& c : cases) {
    // A single source is enough, because the destination is checked before any source is looked
    // at.
    auto got = copy_plan_unjournaled({reviewed_now(a)}, c.destination, {lib});
    ASSERT_FALSE(got.ok()) << c.destination;
    EXPECT_EQ(destination_error_display(got.error()), c.want) << c.destination;
  }
  // None of the refused calls placed a copy inside the library.
  EXPECT_THAT(names_in(lib + "/inside"), ::testing::IsEmpty());
  ::chmod((scratch / "ro").c_str(), 0755);
}

TEST_F(CopyTest, ASourceChangedSinceReviewIsSkippedAndNothingCreated) {
  std::string a = photo("a.jpg", "abc");
  ReviewedFile reviewed = reviewed_now(a);
  // "abc" and "xyz" have the same length, so neither size nor (once restored) mtime shows the
  // edit.
  write_file(a, "xyz");
  // Same size, so the content hash is what catches it; put the time back too.
  struct timespec times[2] = {{0, UTIME_OMIT},
                              {static_cast<time_t>(reviewed.mtime_ns / 1000000000),
                               static_cast<long>(reviewed.mtime_ns % 1000000000)}};
  // The reviewed mtime in nanoseconds is split into seconds and remainder: 5000000007 gives 5 s
  // and 7 ns. UTIME_OMIT leaves the access time alone.
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  auto got = copy_plan_unjournaled({reviewed}, dest, {lib});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(outcome_text(got->outcomes[0]),
            "skipped not copied — its CONTENT changed since review");
  // The change is found before the destination file is created, so no name is claimed.
  EXPECT_THAT(names_in(dest), ::testing::IsEmpty());
}

TEST_F(CopyTest, ACorruptedReadBackRemovesThePartialCopy) {
  std::string a = photo("a.jpg", "the original bytes");
  sys::Table t = sys::real_table();
  // The bytes that reach the disk differ from those that were read.
  t.write = [](int fd, const void* buf, size_t n) -> ssize_t {
    std::string bad(static_cast<const char*>(buf), n);
    // XOR with 0x20 flips one bit of the first byte of every write call, for example 't' becomes
    // 'T'.
    bad[0] = static_cast<char>(bad[0] ^ 0x20);
    return ::write(fd, bad.data(), bad.size());
  };
  // The Result is given an error value first so that it can be assigned inside the scope below.
  Result<CopyReport, DestinationError> got = err(DestinationError::Missing{});
  {
    // The altered table is in force only for this block. The assertions after it use the real
    // calls.
    sys::ScopedTable scoped(t);
    got = copy_plan_unjournaled({reviewed_now(a)}, dest, {lib});
  }
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(outcome_text(got->outcomes[0]),
            "failed the copy did not match the source when read back; the partial copy was "
            "removed");
  EXPECT_THAT(names_in(dest), ::testing::IsEmpty());
  EXPECT_EQ(failed_count(*got), 1u);
}

TEST_F(CopyTest, APartialCopyReplacedByAnotherFileIsLeftAlone) {
  std::string a = photo("a.jpg", "the original bytes");
  // Once the copy exists its name is given to another file; the read-back then sees that file.
  auto outcome = copy_one_verified(reviewed_now(a), dest, [](const std::string& created, auto&) {
    std::filesystem::remove(created);
    write_file(created, "someone else's file");
  });
  EXPECT_EQ(outcome_text(outcome),
            "failed the copy did not match the source when read back; the partial copy could NOT "
            "be removed and was left in place (the path now names a different file) — delete it "
            "yourself; it is not a usable copy");
  EXPECT_EQ(read_file(dest + "/a.jpg"), "someone else's file");
}

// Every candidate name taken: the system answers EEXIST for each exclusive create in the
// destination (no 10,000 real files needed), and the copy gives up after the last candidate.
int g_taken_attempts = 0;
// Only relative paths opened with O_EXCL are refused, which are the exclusive creates inside the
// destination folder. Absolute opens, such as reading the source, go to the real call.
int taken_openat(int dirfd, const char* path, int flags, mode_t mode) {
  if (path[0] != '/' && (flags & O_EXCL) != 0) {
    ++g_taken_attempts;
    errno = EEXIST;
    return -1;
  }
  return sys::real_table().openat(dirfd, path, flags, mode);
}

TEST_F(CopyTest, TenThousandTakenNamesGiveUpWithoutCreatingAnything) {
  std::string a = photo("a.jpg", "x");
  g_taken_attempts = 0;
  sys::Table t = sys::real_table();
  t.openat = taken_openat;
  sys::ScopedTable scoped(t);
  auto got = copy_plan_unjournaled({reviewed_now(a)}, dest, {lib});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(outcome_text(got->outcomes[0]),
            "failed could not create the destination file: 10000 files in the destination "
            "already use this name");
  // One attempt is made per candidate, so the count equals the candidate limit. The limit is the
  // 10000 named in the message.
  EXPECT_EQ(g_taken_attempts, kMaxNameCandidates);
  EXPECT_TRUE(names_in(dest).empty());
}

// remove_partial_copy returns nullopt once it has removed the file, and otherwise returns the
// reason it would not.
TEST_F(CopyTest, PartialCopyRemovalChecks) {
  write_file(dest + "/p.jpg", "partial");
  std::string id = stable_file_id(dest + "/p.jpg").value();
  // Without a recorded identity the file is never removed.
  EXPECT_EQ(remove_partial_copy(dest + "/p.jpg", std::nullopt), "its identity was never recorded");
  // "1:1" is an identity that does not match this file, so the path is treated as naming another
  // file.
  EXPECT_EQ(remove_partial_copy(dest + "/p.jpg", std::string("1:1")),
            "the path now names a different file");
  std::filesystem::create_symlink(dest + "/p.jpg", dest + "/l.jpg");
  // The link resolves to the file whose identity is given, yet it is refused. This shows the path
  // itself is examined without following links.
  EXPECT_EQ(remove_partial_copy(dest + "/l.jpg", id), "the path is now a symlink");
  EXPECT_EQ(remove_partial_copy(dest + "/p.jpg", id), std::nullopt);
  EXPECT_FALSE(exists_nofollow(dest + "/p.jpg"));
  // Once the file is gone, a second call fails at the stat and reports the system's reason.
  EXPECT_THAT(*remove_partial_copy(dest + "/p.jpg", id),
              ::testing::StartsWith("it cannot be stat'd: "));
}

// The defaulted equality lets ElementsAre compare whole rows.
struct CopyRow {
  std::string source, dest_path, state, detail;
  bool operator==(const CopyRow&) const = default;
};

// b grows from one byte to two after review, so its row is a skip with the size change in its
// detail.
TEST_F(CopyTest, AJournaledCopyRecordsEveryFile) {
  std::string a = photo("a.jpg", "a"), b = photo("b.jpg", "b");
  ReviewedFile rb = reviewed_now(b);
  write_file(b, "bb");
  // The lease is taken before the journal is opened, and both are handed to the journaled copy.
  auto lease = acquire_run_lease(anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  auto journal = open_journal(anchor(), "copy-1");
  ASSERT_TRUE(journal.ok()) << journal.error().text();
  auto got = copy_plan_run({reviewed_now(a), rb}, dest, {lib}, *journal, *lease);
  ASSERT_TRUE(got.ok());
  auto st =
      sqlite::Statement::prepare(journal->connection(),
                                 "SELECT source_path, coalesce(dest_path, ''), state, "
                                 "coalesce(detail, ''), dest_dir FROM copies ORDER BY source_path");
  ASSERT_TRUE(st.ok());
  std::vector<CopyRow> rows;
  while (st->step().value_or(false)) {
    rows.push_back(
        {st->column_text(0), st->column_text(1), st->column_text(2), st->column_text(3)});
    // Every row records the destination folder, including the skipped one.
    EXPECT_EQ(st->column_text(4), dest);
  }
  EXPECT_THAT(rows,
              ElementsAre(CopyRow{a, dest + "/a.jpg", "copied", ""},
                          CopyRow{b, "", "skipped", "not copied — its size changed (1 → 2)"}));
}

TEST_F(CopyTest, AnInterruptedCopyIsReportedAsLeftOver) {
  // The tool runs as a separate process, so the kill cannot take the test with it.
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  std::string a = photo("a.jpg", "a"), b = photo("b.jpg", "b");
  Json sources = Json::array();
  for (const auto& p : {a, b}) {
    ReviewedFile f = reviewed_now(p);
    sources.push_back({{"path", f.path},
                       {"file_id", f.file_id},
                       {"content_hash", f.content_hash},
                       {"size_bytes", f.size_bytes},
                       {"mtime_ns", f.mtime_ns}});
  }
  // Both tool runs share this state folder, so the second run sees the first one's journal.
  std::vector<std::pair<std::string, std::string>> env = {{"XDG_STATE_HOME", scratch / "state"}};
  auto run = quendry::testing::run_dev(
      {"copy-plan", lib, dest, "--crash-at", "after_copy_destination_created:2"}, env,
      json_dump(sources));
  EXPECT_EQ(run.signal, SIGKILL) << run.out;
  auto left = quendry::testing::run_dev({"copy-leftovers", lib}, env);
  EXPECT_EQ(left.exit_code, 0);
  // Only b is listed, as created but never recorded as done.
  EXPECT_EQ(left.out,
            json_dump(OrderedJson{{"source", b}, {"destination", dest + "/b.jpg"}}) + "\n");
  // The copy that completed before the kill is whole.
  EXPECT_EQ(read_file(dest + "/a.jpg"), "a");
}

}  // namespace
}  // namespace quendry::mutate
