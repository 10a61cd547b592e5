// The trash self-check: ok with a working trash, the refusal with one that cannot be written,
// and never a sentinel left behind in its folder.
#include "engine/mutate/removal/trash_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::names_in;
using quendry::testing::read_file;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;
using quendry::testing::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A refusal's detail is this prefix, then the reason the OS gave, then this tail; the tests below
// check both ends and the OS error text between them.
constexpr const char* kRefusedPrefix = "the OS Trash refused a sentinel file (";
constexpr const char* kRefusedTail =
    "); Brevalith never falls back to permanent deletion, so removals would fail rather than "
    "destroy — but this machine's Trash needs attention before real use";

// XDG_DATA_HOME points the home trash at scratch/data/Trash. The sentinel is made under
// settings/trash-check and must leave that folder empty. It must arrive exactly once in
// Trash/files with its fixed text.
TEST(TrashCheckTest, AWorkingTrashReceivesTheSentinel) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  auto got = verify_trash_sentinel(scratch / "settings");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got->ok);
  EXPECT_EQ(got->detail, "a sentinel file moved to the OS Trash and left its folder");
  EXPECT_TRUE(names_in(scratch / "settings/trash-check").empty());
  auto trashed = names_in(scratch / "data/Trash/files");
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_THAT(trashed[0], StartsWith("brevalith-trash-check-"));
  EXPECT_EQ(read_file(scratch / ("data/Trash/files/" + trashed[0])),
            "Quendry Photo Cleaner Trash verification sentinel. Safe to delete.");
}

TEST(TrashCheckTest, ATrashThatCannotBeWrittenIsReportedAndTheSentinelRemoved) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  sys::Table t = sys::real_table();
  // The trash's info folder refuses new records, as a read-only folder does.
  t.openat = [](int dirfd, const char* path, int flags, mode_t mode) {
    // Only exclusive creates of names ending in .trashinfo fail, with EROFS. Every other open goes
    // to the real openat, so the sentinel itself is still written and only the trash record is
    // refused.
    if ((flags & O_EXCL) != 0 && std::string_view(path).ends_with(".trashinfo")) {
      errno = EROFS;
      return -1;
    }
    return ::openat(dirfd, path, flags, mode);
  };
  // Result has no empty state, so got starts as an error. The inner block keeps the replaced table
  // in force for the one verify call only, so the checks below run on the real calls.
  Result<TrashCheckResult, std::string> got = err(std::string());
  {
    sys::ScopedTable scoped(t);
    got = verify_trash_sentinel(scratch / "settings");
  }
  // A trash that refuses the sentinel is still an answer, not an error: the outer result is ok and
  // the refusal shows in got->ok being false with its detail.
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(got->ok);
  EXPECT_THAT(got->detail, StartsWith(std::string(kRefusedPrefix) +
                                      "the system could not move the file to the trash: "));
  EXPECT_THAT(got->detail, HasSubstr(os_error_text(EROFS) + std::string(kRefusedTail)));
  EXPECT_TRUE(names_in(scratch / "settings/trash-check").empty());
}

// The same with a real trash folder the user cannot write (as another user, since root writes
// anywhere).
TEST(TrashCheckTest, AReadOnlyTrashFolderAsAnOrdinaryUser) {
  Scratch scratch;
  // chown fails without root, and the loop turns that into a skip.
  const uid_t nobody = 65534;
  for (const char* d : {"settings", "data/Trash/files", "data/Trash/info"})
    std::filesystem::create_directories(scratch / d);
  // Every folder on the way belongs to nobody so the child can make the sentinel. Only Trash/info
  // is then made read-only (0500), and scratch is opened to 0755 so nobody can reach inside it.
  for (const char* d : {"settings", "data", "data/Trash", "data/Trash/files", "data/Trash/info"})
    if (::chown((scratch / d).c_str(), nobody, nobody) != 0) GTEST_SKIP() << "needs root";
  ::chmod((scratch / "data/Trash/info").c_str(), 0500);
  ::chmod(scratch.path().c_str(), 0755);
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  // setuid runs in a child process so the test process keeps its own identity; the child's outcome
  // comes back as one string.
  std::string report = quendry::testing::in_child([&]() -> std::string {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return "SKIP cannot become nobody";
    auto got = verify_trash_sentinel(scratch / "settings");
    if (!got) return "error: " + got.error();
    return (got->ok ? "ok: " : "refused: ") + got->detail;
  });
  // A report starting with SKIP means the child could not drop to nobody, so the test is skipped,
  // not failed.
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_THAT(report, StartsWith(std::string("refused: ") + kRefusedPrefix));
  EXPECT_THAT(report, HasSubstr(os_error_text(EACCES)));
  EXPECT_TRUE(names_in(scratch / "settings/trash-check").empty());
}

// A plain file at settings/trash-check makes creating the sentinel's folder fail with ENOTDIR.
// This is an outer error, unlike a trash refusal.
TEST(TrashCheckTest, ASettingsFolderThatCannotHoldTheSentinelIsAnError) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  write_file(scratch / "settings/trash-check", "a file in the way");
  auto got = verify_trash_sentinel(scratch / "settings");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "cannot create the sentinel dir: " + os_error_text(ENOTDIR));
}

// A settings folder on a full disk: the check's error says the disk is full and names the folder,
// whether the sentinel's folder cannot be made or the sentinel cannot be written, and no sentinel
// stays behind.
TEST(TrashCheckTest, ASettingsFolderOnAFullDiskSaysTheDiskIsFull) {
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  // With folder_made false, making trash-check on the full volume fails. With it true, the folder
  // exists before the fill, so writing the sentinel fails instead.
  struct Case {
    bool folder_made;
    std::string want;  // the error's opening, before the folder's name
  } cases[] = {
      {false, "cannot create the sentinel dir: the disk holding "},
      {true, "cannot write the sentinel: the disk holding "},
  };
  // Mounting happens in a child with private mounts, so the loop volumes disappear when it exits.
  EXPECT_CHILD_OK(quendry::testing::in_child([&]() -> std::string {
    if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
    std::string out;
    int n = 0;
    for (const Case& c : cases) {
      // n names both the mount folder and the disk image; it is incremented only after vol is
      // built, so each case pairs vol<n> with disk<n>.
      const std::string vol = scratch / ("vol" + std::to_string(n));
      auto image =
          quendry::testing::LoopImage::small_ext4(scratch / ("disk" + std::to_string(n++)));
      if (!image) return "mkfs failed";
      auto device = image->mount_at(vol);
      if (!device) return "mount failed";
      const std::string settings = vol + "/settings";
      std::filesystem::create_directories(c.folder_made ? settings + "/trash-check" : settings);
      if (!quendry::testing::fill_volume(vol)) return "never filled";
      auto got = verify_trash_sentinel(settings);
      const std::string want = c.want + settings + "/trash-check is full";
      // Any answer, even a refusal, counts as a failure here, because a full disk must give an
      // error.
      if (got) {
        out += "answered " + got->detail + "; ";
      } else if (got.error() != want) {
        out += "said \"" + got.error() + "\", not \"" + want + "\"; ";
      }
      // The leftover check runs only when trash-check existed beforehand, since in the other case
      // it could not be made.
      if (c.folder_made && !names_in(settings + "/trash-check").empty())
        out += "a sentinel stayed; ";
    }
    return out.empty() ? "ok" : out;
  }));
}

// The output is compact JSON with ok before detail. Quotes in detail are escaped, and an empty
// detail is still written as an empty string.
TEST(TrashCheckTest, SerializesCompactWithKeysInOrder) {
  EXPECT_EQ(trash_check_result_serialize({true, "a \"quoted\" detail"}),
            R"({"ok":true,"detail":"a \"quoted\" detail"})");
  EXPECT_EQ(trash_check_result_serialize({false, ""}), R"({"ok":false,"detail":""})");
}

}  // namespace
}  // namespace quendry::mutate
