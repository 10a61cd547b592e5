// The removal runner: what reaches the trash, what is skipped and why, what the journal says,
// and that nothing is touched when set-up fails.
#include "engine/mutate/removal/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/removal/start_removal.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/mutate/tests/plan_fixture.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/trashinfo_reader.h"

namespace quendry::mutate {
namespace {

using quendry::testing::exists_nofollow;
using quendry::testing::inode_of;
using quendry::testing::read_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::JournalRow;
using testing::removal_of;
using testing::reviewed_now;

// Runs plans against the fixture's library under the fixed run id "run-1" and records, in
// `points`, each crash point the runner reaches, so tests can check the order of its steps.
// `group` builds plan groups from photos as they are at that moment, and the two static helpers
// flatten a report into per-outcome lists for matching.
class RunnerTest : public testing::LibraryFixture {
 protected:
  // Crash points in the order reached, appended across every run() of one test and never cleared,
  // so a test that runs twice sees both runs.
  std::vector<std::string> points;

  // The hook captures `this`, so it must not outlive the fixture; run_removal_plan calls it at
  // each crash point instead of crashing.
  PointHook recording_hook() {
    return PointHook([this](std::string_view p) { points.emplace_back(p); });
  }

  // By default the freedesktop trash is used and the cancel token is fresh (not set), so only
  // tests that pass their own backend or token change how the run behaves.
  Result<RunReport, MutateError> run(const std::vector<PlanGroup>& plan,
                                     const TrashBackend& backend = freedesktop_trash_backend(),
                                     const CancelToken& cancel = new_cancel_token()) {
    return run_removal_plan(plan, anchor(), lib, "run-1", cancel, recording_hook(), backend);
  }

  // reviewed_now snapshots each file when group() is called, so anything a test changes on disk
  // afterwards is a change since review; `by_human` applies to every removal of the group alike.
  PlanGroup group(const std::string& id, const std::string& survivor,
                  const std::vector<std::string>& removals, PlanTier tier = PlanTier::verified,
                  bool by_human = true) {
    // The removals start empty and are filled below, one per path, in the order given; that order
    // is the order of the outcomes.
    PlanGroup g{id, reviewed_now(survivor), "oldest copy", {}, tier};
    for (const auto& r : removals) g.removals.push_back(removal_of(reviewed_now(r), by_human));
    return g;
  }

  // One entry per outcome in report order, so ElementsAre also checks which item came first.
  static std::vector<std::string> details(const RunReport& r) {
    std::vector<std::string> out;
    for (const auto& o : r.outcomes) out.push_back(o.detail);
    return out;
  }
  // Same order as details(), so the two lists can be read side by side.
  static std::vector<bool> changed_since_review(const RunReport& r) {
    std::vector<bool> out;
    for (const auto& o : r.outcomes) out.push_back(o.changed_since_review);
    return out;
  }
};

TEST_F(RunnerTest, TrashesRemovalsKeepsSurvivorsAndJournalsEachOutcome) {
  std::string a = photo("a.jpg", "first"), a2 = photo("sub/a copy.jpg", "first");
  std::string b = photo("b.jpg", "second"), b2 = photo("b2.jpg", "second");
  ino_t a2_ino = inode_of(a2), b2_ino = inode_of(b2);
  auto got = run({group("g1", a, {a2}), group("g2", b, {b2})});
  ASSERT_TRUE(got.ok()) << got.error().text();

  // The detail names the folder the photo left, not the photo: a2 lived in "sub", so its outcome
  // reads lib + "/sub".
  const std::string from_lib = "moved to OS Trash from " + lib;
  EXPECT_THAT(details(*got), ElementsAre(from_lib + "/sub", from_lib));
  EXPECT_THAT(changed_since_review(*got), ElementsAre(false, false));
  EXPECT_EQ(got->trashed, 2u);
  EXPECT_EQ(got->outcomes[0].group_id, "g1");
  EXPECT_EQ(got->outcomes[0].path, a2);
  // An equal inode shows the trash holds the very file, moved and not copied, under its own base
  // name.
  EXPECT_EQ(inode_of(trash_files + "/a copy.jpg"), a2_ino);
  EXPECT_EQ(inode_of(trash_files + "/b2.jpg"), b2_ino);
  EXPECT_EQ(read_file(a), "first");
  EXPECT_EQ(read_file(b), "second");
  EXPECT_FALSE(exists_nofollow(a2));
  // Each record reads as desktop file managers read it, naming where the photo was.
  if (quendry::testing::have_glib()) {
    for (auto [entry, original] : {std::pair{"a copy.jpg", a2}, std::pair{"b2.jpg", b2}}) {
      auto info = quendry::testing::parse_trashinfo(
          scratch / ("data/Trash/info/" + std::string(entry) + ".trashinfo"));
      ASSERT_TRUE(info.has_value()) << entry;
      EXPECT_EQ(info->path, original);
    }
  }
  // No safety link is left anywhere in the library.
  for (auto& e : std::filesystem::recursive_directory_iterator(lib))
    EXPECT_EQ(e.path().filename().string().find(".qrguard-"), std::string::npos) << e.path();
  EXPECT_THAT(item_rows(), ElementsAre(JournalRow{"g1", a2, "trashed", from_lib + "/sub"},
                                       JournalRow{"g2", b2, "trashed", from_lib}));
  // Each trashed item adds four points (before/after the trashing state, after the OS trash, after
  // the record) between the plan and run-end points: 1 + 2×4 + 2 = 11 entries for two removals.
  EXPECT_THAT(
      points,
      ElementsAre("after_plan_journalled", "before_trashing_state", "after_trashing_state",
                  "after_os_trash_before_record", "after_trashed_recorded", "before_trashing_state",
                  "after_trashing_state", "after_os_trash_before_record", "after_trashed_recorded",
                  "before_run_end_recorded", "after_run_end_recorded"));
}

// The check table: each row a situation made on disk and the text it must be skipped with.
TEST_F(RunnerTest, RefusalsOfTheCheckTable) {
  std::string keep = photo("keep.jpg", "same"), hard = photo("hard.jpg", "same");
  std::string similar_keep = photo("sk.jpg", "sim"), similar_auto = photo("sa.jpg", "sim");
  std::string edited_keep = photo("ek.jpg", "ed"), edited = photo("e.jpg", "ed");
  std::string s_keep = photo("s.jpg", "sv"), s1 = photo("s1.jpg", "sv"), s2 = photo("s2.jpg", "sv");
  std::string link_keep = photo("lk.jpg", "ln"), link = photo("ln.jpg", "ln");
  std::vector<PlanGroup> plan = {
      group("hard", keep, {hard}),
      group("similar", similar_keep, {similar_auto}, PlanTier::similar, /*by_human=*/false),
      group("edited", edited_keep, {edited}),
      group("survivor", s_keep, {s1, s2}),
      group("symlink", link_keep, {link}),
  };
  // A second name for hard.jpg gives it a link count of 2, which the first check refuses even
  // though the content is unchanged.
  ASSERT_EQ(::link(hard.c_str(), (lib + "/hard again.jpg").c_str()), 0);
  quendry::testing::write_file(edited, "ed but longer");
  // "SV" has the same two bytes' length as "sv", but the write changes the survivor's modification
  // time, which is what the survivor check reports.
  quendry::testing::write_file(s_keep, "SV");  // same size, other bytes
  // The removal becomes a symlink to an outside file with the same bytes, so only its type, not
  // its content, tells it apart.
  std::filesystem::remove(link);
  quendry::testing::write_file(scratch / "elsewhere.jpg", "ln");
  std::filesystem::create_symlink(scratch / "elsewhere.jpg", link);

  auto got = run(plan);
  ASSERT_TRUE(got.ok()) << got.error().text();
  const std::string survivor_failed =
      "the group's survivor " + s_keep +
      " failed revalidation (its modification time changed); refusing to remove any member";
  // Outcomes follow plan order: hard, similar, edited, then both removals of the "survivor" group
  // with the same text, then the symlink. "ed" is 2 bytes and "ed but longer" is 13, hence 2 → 13.
  EXPECT_THAT(details(*got),
              ElementsAre("file has 2 hard links: it is the same data under multiple names, not a "
                          "duplicate copy",
                          "tier 'similar' may not be auto-pre-marked; a human must decide this "
                          "item",
                          "size changed since review (2 → 13)", survivor_failed, survivor_failed,
                          "path is a symlink; refusing to trash it (the reviewed content is the "
                          "target)"));
  // A hard link or a tier says nothing of a change; the rest are files changed since review.
  EXPECT_THAT(changed_since_review(*got), ElementsAre(false, false, true, true, true, true));
  // All six removals are skipped; none reaches the trash.
  EXPECT_EQ(got->skipped, 6u);
  EXPECT_EQ(got->trashed, 0u);
  for (const auto& p : {hard, similar_auto, edited, s1, s2}) EXPECT_TRUE(exists_nofollow(p)) << p;
  // The trash's files folder is never even created when nothing is trashed.
  EXPECT_FALSE(exists_nofollow(trash_files));
  for (const JournalRow& r : item_rows()) EXPECT_EQ(r.state, "skipped") << r;
}

// A removal that is no longer the reviewed file, where size alone cannot tell: each later check
// of the table must still catch it, and the file stays where it is.
TEST_F(RunnerTest, ARemovalThatIsNoLongerTheReviewedFileIsSkipped) {
  // UTIME_OMIT leaves the access time alone; the mtime is split into whole seconds and
  // nanoseconds, e.g. mtime_ns + 1000000000 sets it exactly one second later.
  auto set_mtime = [](const std::string& path, uint64_t ns) {
    struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  // Every photo here holds "replaced" (8 bytes) and each change keeps that size, so the size check
  // passes and a later check must catch each case.
  struct Case {
    std::string name, want;
    std::function<void(const std::string& path, const ReviewedFile& reviewed)> change;
  } cases[] = {
      {"touched", "modification time changed since review",
       [&](const std::string& p, const ReviewedFile& r) { set_mtime(p, r.mtime_ns + 1000000000); }},
      {"replaced", "stable file id changed since review (the path now names a different file)",
       [&](const std::string& p, const ReviewedFile& r) {
         // Same bytes in a new file, made while the old one still holds its inode number.
         quendry::testing::write_file(p + ".new", "replaced");
         // The new file was written while the old one still existed, so it has another inode; the
         // rename makes the path name it.
         std::filesystem::rename(p + ".new", p);
         // Restoring the reviewed mtime leaves the file id as the only difference the runner can
         // see.
         set_mtime(p, r.mtime_ns);
       }},
      {"edited", "file CONTENT changed since review (hash mismatch)",
       [&](const std::string& p, const ReviewedFile& r) {
         // Written in place, the inode stays the same, and with the mtime restored only the
         // content hash can differ.
         quendry::testing::write_file(p, "REPLACED");  // same size, written in place
         set_mtime(p, r.mtime_ns);
       }},
      {"a folder", "path is a directory, not a file",
       [&](const std::string& p, const ReviewedFile&) {
         // The regular file is replaced by a directory at the same path.
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }},
  };
  std::vector<PlanGroup> plan;
  for (const Case& c : cases) {
    // Survivor and removal share their bytes, so each group is a true duplicate pair at review
    // time.
    std::string keep = photo(c.name + " keep.jpg", "replaced");
    plan.push_back(group(c.name, keep, {photo(c.name + ".jpg", "replaced")}));
  }
  // The changes are made after every group was built, i.e. after the review snapshot was taken.
  for (size_t i = 0; i < std::size(cases); ++i)
    cases[i].change(plan[i].removals[0].path, plan[i].removals[0].reviewed());

  auto got = run(plan);
  ASSERT_TRUE(got.ok()) << got.error().text();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got->outcomes[i].kind, RunOutcomeKind::skipped) << cases[i].name;
    EXPECT_EQ(got->outcomes[i].detail, cases[i].want) << cases[i].name;
    EXPECT_TRUE(got->outcomes[i].changed_since_review) << cases[i].name;
    EXPECT_TRUE(exists_nofollow(plan[i].removals[0].path)) << cases[i].name;
  }
  EXPECT_FALSE(exists_nofollow(trash_files));
}

// Unlike the "similar" tier in the check table, a removal that was not marked by a human in a
// verified group is trashed.
TEST_F(RunnerTest, AnAutoMarkedRemovalInAVerifiedGroupProceeds) {
  std::string a = photo("a.jpg", "x"), b = photo("b.jpg", "x");
  auto got = run({group("g", a, {b}, PlanTier::verified, /*by_human=*/false)});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->trashed, 1u);
}

TEST_F(RunnerTest, TheLastSurvivingMemberIsNeverRemoved) {
  // Survivor S and removal B deleted by hand: A is the last member; B is simply gone.
  std::string s = photo("s.jpg", "x"), a = photo("a.jpg", "x"), b = photo("b.jpg", "x");
  PlanGroup g = group("g", s, {a, b});
  // With the survivor and b deleted, a is the only member left on disk, so trashing it would leave
  // the group with no copy.
  std::filesystem::remove(s);
  std::filesystem::remove(b);
  auto got = run({g});
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(details(*got),
              ElementsAre("refusing to remove the group's last surviving member",
                          "file no longer exists (moved or already removed since the scan)"));
  // Both outcomes count as changed since review: the group's files are not what was reviewed.
  EXPECT_THAT(changed_since_review(*got), ElementsAre(true, true));
  EXPECT_TRUE(exists_nofollow(a));
}

TEST_F(RunnerTest, AFailedTrashCallAbandonsOnlyItsGroup) {
  std::string a = photo("a.jpg", "1"), a1 = photo("a1.jpg", "1"), a2 = photo("a2.jpg", "1");
  std::string b = photo("b.jpg", "2"), b1 = photo("b1.jpg", "2");
  int calls = 0;
  // Only the first call fails; later calls do the real move. a1 takes the failure, a2 is abandoned
  // without a call, and gb's b1 is the second call, which succeeds.
  TrashBackend flaky([&](const std::string& path) -> Result<TrashReceipt, std::string> {
    if (++calls == 1) return err(std::string("the bin is full"));
    return trash_with_safety_link(path);
  });
  auto got = run({group("ga", a, {a1, a2}), group("gb", b, {b1})}, flaky);
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(details(*got), ElementsAre("OS trash call failed: the bin is full",
                                         "group abandoned after an OS trash failure",
                                         "moved to OS Trash from " + lib));
  // One of each kind: failed (a1), skipped (a2), trashed (b1).
  EXPECT_EQ(got->failed, 1u);
  EXPECT_EQ(got->skipped, 1u);
  EXPECT_EQ(got->trashed, 1u);
  EXPECT_THAT(
      item_rows(),
      ElementsAre(JournalRow{"ga", a1, "failed", "OS trash call failed: the bin is full"},
                  JournalRow{"ga", a2, "skipped", "group abandoned after an OS trash failure"},
                  JournalRow{"gb", b1, "trashed", "moved to OS Trash from " + lib}));
}

TEST_F(RunnerTest, ASetCancelFlagSkipsEverythingUntouched) {
  std::string a = photo("a.jpg", "1"), a1 = photo("a1.jpg", "1");
  CancelToken cancel = new_cancel_token();
  // The flag is set before the run starts, so the runner stops before touching the first item.
  cancel->store(true);
  auto got = run({group("g", a, {a1})}, freedesktop_trash_backend(), cancel);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->cancelled);
  EXPECT_THAT(details(*got), ElementsAre("cancelled before this item was touched"));
  EXPECT_TRUE(exists_nofollow(a1));
}

TEST_F(RunnerTest, AnEmptyPlanJournalsARunAndReleasesTheLease) {
  std::string a = photo("a.jpg", "1");
  // A group with no removals gives a plan with no items: only the plan and run-end points are
  // reached.
  auto got = run({group("g", a, {})});
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_TRUE(got->outcomes.empty());
  EXPECT_EQ(got->trashed + got->skipped + got->failed, 0u);
  EXPECT_THAT(points, ElementsAre("after_plan_journalled", "before_run_end_recorded",
                                  "after_run_end_recorded"));
  // One run is journalled even though it did nothing.
  EXPECT_EQ(run_count(), 1);
  // The lease can be taken again only because the run released it when it ended.
  EXPECT_TRUE(acquire_run_lease(anchor()).ok());
}

TEST_F(RunnerTest, ARootGivenInAnotherFormIsRefusedBeforeAnything) {
  std::string a = photo("a.jpg", "1"), a1 = photo("a1.jpg", "1");
  // lib-link resolves to lib, but the root is refused because it is given in a form other than the
  // reviewed one.
  std::filesystem::create_directory_symlink(lib, scratch / "lib-link");
  auto got = run_removal_plan({group("g", a, {a1})}, anchor(), scratch / "lib-link", "run-1",
                              new_cancel_token(), recording_hook(), freedesktop_trash_backend());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "refusing unsafe plan: the library root " + (scratch / "lib-link") +
                                    " now resolves to " + lib +
                                    " — it is not the folder that was reviewed; nothing was "
                                    "touched");
  // No crash point is reached, so not even the plan is journalled.
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(exists_nofollow(a1));
}

TEST_F(RunnerTest, AnUnsafePlanTakesNoLockAndWritesNoRow) {
  std::string a = photo("a.jpg", "1");
  // The same file as survivor and removal makes the plan unsafe as a whole.
  PlanGroup g = group("g", a, {a});  // the survivor listed for removal
  auto got = run({g});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is<MutateError::UnsafePlan>());
  EXPECT_EQ(run_count(), -1);  // no journal was even created
  EXPECT_TRUE(exists_nofollow(a));
}

TEST_F(RunnerTest, ALeaseHeldByAnotherProcessRefusesBeforeAnyPhotoIsTouched) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  std::string a = photo("a.jpg", "1"), a1 = photo("a1.jpg", "1");
  // The holder keeps the lease until its standard input closes.
  int to_child[2], from_child[2];
  // O_CLOEXEC keeps the pipe ends out of the exec'd child, except those dup2 puts on its stdin and
  // stdout.
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // In the child the pipes become its stdin and stdout; _exit(127) is reached only when execl
  // fails.
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::execl(quendry::testing::dev_tool_path(), "quendry-dev", "lease-hold", lib.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The test waits for the holder's first output so the run starts only once the lease is really
  // held.
  char buf[512];
  ssize_t n = ::read(from_child[0], buf, sizeof buf);
  ASSERT_GT(n, 0);
  ASSERT_THAT(std::string(buf, static_cast<size_t>(n)), HasSubstr("\"held\":true"));

  // After the run, closing the write end gives the holder end-of-input, so it releases the lease
  // and exits; waitpid then reaps it.
  auto got = run({group("g", a, {a1})});
  ::close(to_child[1]);
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is<MutateError::LeaseHeld>()) << got.error().text();
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(exists_nofollow(a1));
}

// A journal that stops accepting the outcome after the photo moved: the run ends with the
// journal error, and what already happened is written to standard error, not hidden.
TEST_F(RunnerTest, AJournalFailureStopsTheRunAndShowsWhatMoved) {
  std::string a = photo("a.jpg", "1"), a1 = photo("a1.jpg", "1"), a2 = photo("a2.jpg", "1");
  // The journal's path is needed inside the backend to open a second connection to it.
  auto journal_path = journal_path_for_library(anchor());
  int calls = 0;
  // Each call trashes first; on the second (a2) the backend then marks every trashing row
  // indeterminate, so the run's attempt to record a2 as trashed is refused after the photo has
  // already moved.
  TrashBackend meddling([&](const std::string& path) -> Result<TrashReceipt, std::string> {
    auto moved = trash_with_safety_link(path);
    if (++calls == 2) {
      // Another writer resolves the row behind the run's back: the trashed record is refused.
      sqlite3* db = nullptr;
      if (sqlite3_open(journal_path->c_str(), &db) == SQLITE_OK) {
        // Waits up to 5000 ms for a lock held by the runner's own connection instead of failing at
        // once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "UPDATE items SET state = 'indeterminate' WHERE state = 'trashing'",
                     nullptr, nullptr, nullptr);
      }
      sqlite3_close(db);
    }
    return moved;
  });
  ASSERT_TRUE(journal_path.ok());
  ::testing::internal::CaptureStderr();
  auto got = run({group("g", a, {a1, a2})}, meddling);
  std::string err_text = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is<MutateError::Journal>()) << got.error().text();
  EXPECT_THAT(err_text, HasSubstr("outcome so far: trashed " + a1 +
                                  " (group 'g'): moved to OS "
                                  "Trash from " +
                                  lib + "\n"));
  // a2 did move while its row says otherwise: of all outcomes, its line must not be missing.
  EXPECT_TRUE(exists_nofollow(trash_files + "/a2.jpg"));
  EXPECT_THAT(err_text, HasSubstr("outcome so far: trashed " + a2 +
                                  " (group 'g'): moved to OS "
                                  "Trash from " +
                                  lib + "\n"));
  // Exactly two lines: one for each photo that really moved, a1 and a2.
  EXPECT_EQ(std::count(err_text.begin(), err_text.end(), '\n'), 2);
}

// The journal's disk fills part way through a run (a real volume for the private folder, filled
// to its last block at a point of the run): the run stops with the journal's error, and the error
// says how many photos had already gone to the trash, none included.
TEST_F(RunnerTest, AJournalDiskThatFillsStopsTheRunAndSaysHowManyPhotosMoved) {
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    std::string name;
    std::string fill_at;  // the run's point at which the volume fills
    int nth;              // at the nth time the run reaches it
    int removals;         // photos in the plan's one group
    bool first_missing;   // the first photo is gone before the run (so it is skipped)
    std::string says;     // how the error ends
    int in_trash;
  } cases[] = {
      {"before anything moved", "after_plan_journalled", 1, 2, true,
       "; the run stopped before any photo went to the trash, and none was moved", 0},
      {"after the first photo", "after_os_trash_before_record", 1, 2, false,
       "; the run stopped after 1 photo had gone to the trash, and no other photo was moved", 1},
      {"after the second photo", "after_os_trash_before_record", 2, 3, false,
       "; the run stopped after 2 photos had gone to the trash, and no other photo was moved", 2},
  };
  // The volume is mounted over the state folder of the environment the fixture sets up, which the
  // comment above calls the private folder.
  const std::string state_vol = scratch / "state";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tag keeps photo names, image files and run ids apart across cases that share one
    // library.
    const std::string tag = std::to_string(n++);
    std::string survivor = photo("s" + tag + ".jpg", "bytes " + tag);
    std::vector<std::string> removals;
    for (int k = 0; k < c.removals; ++k)
      removals.push_back(photo("r" + tag + "-" + std::to_string(k) + ".jpg", "bytes " + tag));
    PlanGroup g = group("g" + tag, survivor, removals);
    // Removed after the group was built, so the run skips it and moves nothing before its point.
    if (c.first_missing) std::filesystem::remove(removals[0]);
    EXPECT_CHILD_OK(quendry::testing::in_child([&]() -> std::string {
      if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
      // Blocks of 4 KiB: the journal's shared-memory file then has no holes for the full disk to
      // fault on.
      auto image = quendry::testing::LoopImage::make(scratch / ("state" + tag + ".img"), 16u << 20,
                                                     "ext4", {"-q", "-F", "-b", "4096", "-m", "0"});
      if (!image) return "mkfs failed";
      auto device = image->mount_at(state_vol);
      if (!device) return "mount failed";
      int reached = 0;
      // Fills the volume the nth time the run reaches `fill_at`; on earlier arrivals nothing
      // happens.
      PointHook fill([&](std::string_view p) {
        if (p == c.fill_at && ++reached == c.nth) quendry::testing::fill_volume(state_vol);
      });
      ::testing::internal::CaptureStderr();
      auto got = run_removal_plan({g}, anchor(), lib, "run-" + tag, new_cancel_token(), fill,
                                  freedesktop_trash_backend());
      ::testing::internal::GetCapturedStderr();
      if (got) return "the run ended with a report";
      if (!got.error().is<MutateError::Journal>())
        return "not a journal error: " + got.error().text();
      const std::string text = got.error().text();
      if (!text.ends_with(c.says)) return "said: " + text;
      int moved = 0;
      // A removal no longer at its path counts as moved; the one deleted before the run is taken
      // off again. In the first case r0 is counted and then subtracted, giving 0.
      for (const std::string& r : removals) moved += exists_nofollow(r) ? 0 : 1;
      if (c.first_missing) --moved;
      if (moved != c.in_trash) return std::to_string(moved) + " photos moved";
      return "ok";
    }));
  }
}

// A run reads the mount table once, and again only when it changes: a disk mounted between two
// photos of one run is seen by the next photo's answer. The library's disk is at /srv, whose trash
// the GLib desktops' Trash does not list; once the first photo's outcome is recorded, the same disk
// is mounted at /media/ann/A too, through which they list that very trash.
TEST_F(RunnerTest, AMountMadeBetweenTwoPhotosIsSeenByTheNextPhotosAnswer) {
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  EXPECT_CHILD_OK(quendry::testing::in_child([&]() -> std::string {
    if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
    // A tmpfs over /media lets the test make mount points there without touching the host's
    // /media.
    if (!quendry::testing::mount_tmpfs("/media")) return "SKIP tmpfs over /media refused";
    auto image = quendry::testing::LoopImage::small_ext4(scratch / "disk.img", 32u << 20);
    auto device = image ? image->mount_at("/srv") : std::nullopt;
    if (!device) return "mounting the disk at /srv failed";
    // The library now lies on the loop disk mounted at /srv, whose trash folder is at the top of
    // that disk.
    lib = "/srv/lib";
    const PlanGroup first = group("g1", photo("a.jpg", "first"), {photo("a copy.jpg", "first")});
    const PlanGroup second = group("g2", photo("b.jpg", "second"), {photo("b copy.jpg", "second")});
    int recorded = 0;
    std::string mounted = "the run never recorded its first photo";
    // Acts only on the first recorded trash outcome, so the disk is mounted a second time exactly
    // once, between the two photos.
    PointHook mount_between([&](std::string_view p) {
      if (p != crash_point::kAfterTrashedRecorded || ++recorded != 1) return;
      mounted = quendry::testing::mount_device(*device, "ext4", "/media/ann/A")
                    ? ""
                    : "mounting the disk again failed";
    });
    auto got = run_removal_plan({first, second}, anchor(), lib, "run-1", new_cancel_token(),
                                mount_between, freedesktop_trash_backend());
    if (!mounted.empty()) return mounted;
    if (!got) return "the run failed: " + got.error().text();
    if (got->trashed != 2) return "the run trashed " + std::to_string(got->trashed);
    // The per-user trash folder at the top of the disk, named after the effective user id.
    const std::string trash = "/srv/.Trash-" + std::to_string(::geteuid());
    std::string out;
    // Only /srv was mounted when the first photo went, so its trash folder must be reported as
    // unlisted.
    if (got->outcomes[0].unlisted_trash_folder != trash)
      out += "the first photo's trash was not named as unlisted; ";
    // By the second photo the disk is also at /media/ann/A, so an unlisted name here means the
    // changed mount table was not read again.
    if (!got->outcomes[1].unlisted_trash_folder.empty())
      out +=
          "the second photo's trash was named as unlisted: the mount made before it was "
          "not seen; ";
    return out.empty() ? "ok" : out;
  }));
}

TEST_F(RunnerTest, BindingChecks) {
  std::string s = photo("s.jpg", "x"), r = photo("r.jpg", "x");
  ReviewedFile survivor = reviewed_now(s), removal = reviewed_now(r);
  EXPECT_EQ(check_not_survivor(removal, survivor), std::nullopt);
  // The removal's path now names the survivor's file.
  std::filesystem::remove(r);
  // r now shares the survivor's inode, so its file id equals the survivor's even though the
  // reviewed removal was another file.
  ASSERT_EQ(::link(s.c_str(), r.c_str()), 0);
  EXPECT_EQ(check_not_survivor(removal, survivor),
            (RunRefusal{"the path " + r + " now names the SAME FILE as the survivor " + s +
                            " (stable id " + survivor.file_id + "); refusing to remove it",
                        true}));
  std::filesystem::remove(r);
  // With r gone, no identity can be read at all.
  EXPECT_EQ(check_not_survivor(removal, survivor),
            (RunRefusal{"the removal target " + r +
                            " has no readable identity, so it cannot be shown to be the file "
                            "that was reviewed; refusing to trash it",
                        false}));

  std::string outside = scratch / "outside.jpg";
  quendry::testing::write_file(outside, "o");
  // The link's target lies outside the library, so the resolved path leaves it.
  std::filesystem::create_symlink(outside, lib + "/escape.jpg");
  EXPECT_EQ(check_target_inside_library(std::nullopt, lib + "/escape.jpg", lib),
            (RunRefusal{"the removal target " + lib + "/escape.jpg now resolves to " +
                            canonical_path(outside).value() + ", outside the selected library " +
                            lib + "; refusing to trash it",
                        true}));
  // A refusal already found is returned as it stands, without resolving the path.
  EXPECT_EQ(check_target_inside_library(RunRefusal{"earlier"}, lib + "/escape.jpg", lib),
            RunRefusal{"earlier"});
  // A plain file inside the library passes.
  EXPECT_EQ(check_target_inside_library(std::nullopt, s, lib), std::nullopt);
}

}  // namespace
}  // namespace quendry::mutate
