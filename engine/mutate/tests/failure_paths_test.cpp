// Failure paths of the copy, the runner and the trash call, each with its fault injected through
// the system-call table or the SQLite VFS: what the user is told and what is left on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/mutate/copy/copy.h"
#include "engine/mutate/crash_points.h"
#include "engine/mutate/removal/runner.h"
#include "engine/mutate/removal/start_removal.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/mutate/tests/plan_fixture.h"
#include "engine/platform/sqlite_vfs.h"
#include "engine/platform/syscalls.h"

namespace quendry::mutate {
namespace {

using quendry::testing::exists_nofollow;
using quendry::testing::inode_of;
using quendry::testing::names_in;
using quendry::testing::read_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::outcome_text;
using testing::removal_of;
using testing::reviewed_now;
using ::testing::StartsWith;

std::string os_text(int code) {
  return OsError{code}.text();
}

class FailurePathTest : public testing::CopyFixture {};

// --- the copy to a folder ---

enum class CopyFault { Write, FileSync, FolderSync, WriteAndUnlink };
CopyFault g_copy_fault = CopyFault::Write;

bool is_folder(int fd) {
  struct stat st {};
  return sys::real_table().fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

sys::Table copy_fault_table() {
  sys::Table t = sys::real_table();
  t.write = [](int fd, const void* b, size_t n) -> ssize_t {
    if (g_copy_fault == CopyFault::Write || g_copy_fault == CopyFault::WriteAndUnlink) {
      errno = ENOSPC;
      return -1;
    }
    return sys::real_table().write(fd, b, n);
  };
  t.fsync = [](int fd) {
    const bool folder = is_folder(fd);
    if ((g_copy_fault == CopyFault::FileSync && !folder) ||
        (g_copy_fault == CopyFault::FolderSync && folder)) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().fsync(fd);
  };
  t.unlinkat = [](int d, const char* p, int flags) {
    if (g_copy_fault == CopyFault::WriteAndUnlink) {
      errno = EACCES;
      return -1;
    }
    return sys::real_table().unlinkat(d, p, flags);
  };
  return t;
}

// Every way the bytes or the name can fail to reach the disk: the file is reported failed with
// the system's reason, and its partial copy is removed, or named as left when it cannot be.
TEST_F(FailurePathTest, ACopyThatCannotReachTheDiskIsFailedAndItsPartialCopyHandled) {
  struct Case {
    CopyFault fault;
    std::string want;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {CopyFault::Write,
       "failed the copy did not complete: " + os_text(ENOSPC) + "; the partial copy was removed",
       {}},
      {CopyFault::FileSync,
       "failed the copy could not be flushed to disk: " + os_text(EIO) +
           "; the partial copy was removed",
       {}},
      {CopyFault::FolderSync,
       "failed the copy could not be flushed to disk: " + os_text(EIO) +
           "; the partial copy was removed",
       {}},
      {CopyFault::WriteAndUnlink,
       "failed the copy did not complete: " + os_text(ENOSPC) +
           "; the partial copy could NOT be removed and was left in place (it could not be "
           "removed: " +
           os_text(EACCES) + ") — delete it yourself; it is not a usable copy",
       {"a.jpg"}},
  };
  const std::string a = photo("a.jpg", "the photo's bytes");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    for (const std::string& name : names_in(dest)) std::filesystem::remove(dest + "/" + name);
    g_copy_fault = c.fault;
    Result<CopyReport, DestinationError> got = err(DestinationError::Missing{});
    {
      sys::ScopedTable scoped(copy_fault_table());
      got = copy_plan_unjournaled({reviewed_now(a)}, dest, {lib});
    }
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->outcomes.size(), 1u);
    EXPECT_EQ(outcome_text(got->outcomes[0]), c.want);
    EXPECT_EQ(failed_count(*got), 1u);
    EXPECT_EQ(names_in(dest), c.left);
    EXPECT_EQ(read_file(a), "the photo's bytes");
  }
}

// The journal refuses the copy's intent: the copy goes on unjournaled and says so, the file is
// copied and verified, and the journal holds no row of it.
TEST_F(FailurePathTest, ACopyIntentTheJournalRefusesStillCopiesAndSaysSo) {
  const std::string a = photo("a.jpg", "a");
  auto lease = acquire_run_lease(anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  auto journal = open_journal(anchor(), "copy-1");
  ASSERT_TRUE(journal.ok()) << journal.error().text();
  Result<CopyReport, DestinationError> got = err(DestinationError::Missing{});
  ::testing::internal::CaptureStderr();
  {
    sqlite::ScopedIoFault fault(sqlite::IoFault::Write, "/journals/");
    got = copy_plan_run({reviewed_now(a)}, dest, {lib}, *journal, *lease);
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(outcome_text(got->outcomes[0]), "copied " + dest + "/a.jpg");
  EXPECT_EQ(read_file(dest + "/a.jpg"), "a");
  EXPECT_THAT(said, HasSubstr("[copy] the intent could not be journaled (journal sqlite: disk I/O "
                              "error); continuing unjournaled\n"));
  auto count = sqlite::Statement::prepare(journal->connection(), "SELECT count(*) FROM copies");
  ASSERT_TRUE(count.ok());
  ASSERT_TRUE(count->step().value_or(false));
  EXPECT_EQ(count->column_int64(0), 0);
}

// --- the removal runner ---

// The journal refuses the first item's trashing intent: that photo is never touched and is
// reported as skipped with the journal's reason; the next item, once the journal writes again,
// goes to the trash as usual.
TEST_F(FailurePathTest, ATrashingIntentTheJournalRefusesLeavesThePhotoUntouched) {
  const std::string keep = photo("keep.jpg", "1"), a1 = photo("a1.jpg", "1"),
                    a2 = photo("a2.jpg", "1");
  const ino_t a1_inode = inode_of(a1);
  PlanGroup g{"g", reviewed_now(keep), "oldest copy", {}, PlanTier::verified};
  for (const auto& r : {a1, a2}) g.removals.push_back(removal_of(reviewed_now(r), true));

  std::unique_ptr<sqlite::ScopedIoFault> fault;
  int intents = 0;
  PointHook hook([&](std::string_view point) {
    if (point != crash_point::kBeforeTrashingState) return;
    if (++intents == 1)
      fault = std::make_unique<sqlite::ScopedIoFault>(sqlite::IoFault::Write, "/journals/");
    else
      fault.reset();
  });
  auto got = run_removal_plan({g}, anchor(), lib, "run-1", new_cancel_token(), hook,
                              freedesktop_trash_backend());
  ASSERT_TRUE(got.ok()) << got.error().text();
  ASSERT_EQ(got->outcomes.size(), 2u);
  EXPECT_EQ(got->outcomes[0].kind, RunOutcomeKind::skipped);
  EXPECT_EQ(got->outcomes[0].detail,
            "refusing to touch this file: the journal would not record the intent (journal "
            "sqlite: disk I/O error)");
  EXPECT_EQ(got->outcomes[1].kind, RunOutcomeKind::trashed);
  EXPECT_EQ(inode_of(a1), a1_inode);
  EXPECT_FALSE(exists_nofollow(a2));
  EXPECT_TRUE(exists_nofollow(trash_files + "/a2.jpg"));
  EXPECT_EQ(got->trashed, 1u);
}

// --- the trash call ---

// The photo reached the trash but its safety link cannot be removed: the call still succeeds,
// the photo is in the trash, and the link left behind is named on standard error.
TEST_F(FailurePathTest, ASafetyLinkThatCannotBeRemovedAfterTheMoveIsNamed) {
  const std::string a = photo("a.jpg", "bytes");
  const ino_t ino = inode_of(a);
  sys::Table t = sys::real_table();
  t.unlinkat = [](int d, const char* p, int flags) {
    if (std::strstr(p, ".qrguard-") != nullptr) {
      errno = EACCES;
      return -1;
    }
    return sys::real_table().unlinkat(d, p, flags);
  };
  Result<TrashReceipt, std::string> got = err(std::string());
  ::testing::internal::CaptureStderr();
  {
    sys::ScopedTable scoped(t);
    got = trash_with_safety_link(a);
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(inode_of(got->entry_path), ino);
  std::vector<std::string> left = names_in(lib);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_THAT(left[0], StartsWith(".a.jpg.qrguard-"));
  EXPECT_EQ(inode_of(lib + "/" + left[0]), ino);
  EXPECT_EQ(said, "brevalith: moved to the trash, but (Quendry couldn't remove its safety link " +
                      lib + "/" + left[0] +
                      "; it is an extra name for the same photo and can be deleted once the "
                      "photo is where you expect)\n");
}

}  // namespace
}  // namespace quendry::mutate
