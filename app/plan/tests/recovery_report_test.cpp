// The recovery report over a real journal: a library never executed, rows an interrupted run
// left behind, a copy that never finished, a run holding the lease, and an untrusted folder;
// the recovery gate over it, and the inside-library check on real folders and links.
#include "app/plan/recovery_report.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "app/plan/internal/inside_library.h"
#include "app/plan/pending_plan.h"
#include "app/records/json_write.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/journal/journal_run_ends.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/plan.h"
#include "engine/mutate/removal/runner.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::plan {
namespace {

using quendry::testing::names_in;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;

// What a look says of a photo that is at its name in no form, in no trash and under no link.
const std::string kGone =
    "not at its name, not in the Trash, and no safety copy is left; if you emptied the Trash, it "
    "is gone";

// A photo's record as a review takes it.
mutate::JournalItemRow item_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {path, sha256_hex(quendry::testing::read_file(path)), quendry::testing::file_id_of(path),
          st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

class RecoveryReportTest : public ::testing::Test {
 protected:
  Scratch dir;
  ScopedEnv local{"XDG_STATE_HOME", dir / "state"};
  ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  std::string library = dir / "lib";
  std::string anchor = library + "/brevalith-journal-anchor";

  void SetUp() override { ASSERT_EQ(::mkdir(library.c_str(), 0700), 0); }

  // A run that journaled two removals, moved the first to "trashing" and then stopped.
  void leave_interrupted_run() {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok()) << lease.error().text();
    auto journal = mutate::open_journal(anchor, "run-1");
    ASSERT_TRUE(journal.ok()) << journal.error().text();
    mutate::JournalGroupRow group;
    group.group_id = "inc:1:g0";
    group.tier = "verified";
    group.survivor_path = library + "/keep.jpg";
    group.survivor_reason = "user kept this member";
    group.survivor_hash = std::string(64, 'a');
    group.member_count = 3;
    group.items = {{library + "/a.jpg", std::string(64, 'a'), "1:2", 10, 20},
                   {library + "/b.jpg", std::string(64, 'a'), "1:3", 10, 20}};
    ASSERT_TRUE(mutate::journal_plan(*journal, *lease, {group}).ok());
    ASSERT_TRUE(mutate::set_item_state(*journal, *lease, "inc:1:g0", library + "/a.jpg",
                                       mutate::JournalItemState::Trashing, std::nullopt,
                                       std::nullopt)
                    .ok());
  }
  // A run that journaled `items` as moved to the trash one by one, and stopped before its end.
  void leave_trashed_run(const std::string& run_id,
                         const std::vector<mutate::JournalItemRow>& items, bool ended = false) {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    auto journal = mutate::open_journal(anchor, run_id);
    ASSERT_TRUE(journal.ok());
    mutate::JournalGroupRow group{
        "g", "verified", library + "/keep.jpg", "kept", std::string(64, 'a'), 3, items};
    ASSERT_TRUE(mutate::journal_plan(*journal, *lease, {group}).ok());
    for (const mutate::JournalItemRow& item : items)
      for (auto to : {mutate::JournalItemState::Trashing, mutate::JournalItemState::Trashed})
        ASSERT_TRUE(mutate::set_item_state(*journal, *lease, "g", item.path, to,
                                           "moved to OS Trash from " + library, {})
                        .ok());
    if (ended) {
      ASSERT_TRUE(mutate::record_run_end(*journal, *lease).ok());
    }
  }
  std::string trash() const { return dir / "data/Trash"; }
  // Moves the photo into the home trash, as a trash call does (same inode, size and time).
  void move_to_trash(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    quendry::testing::write_file(
        trash() + "/info/" + name + ".trashinfo",
        "[Trash Info]\nPath=" + path + "\nDeletionDate=2024-01-01T00:00:00\n");
    std::filesystem::create_directories(trash() + "/files");
    ASSERT_EQ(::rename(path.c_str(), (trash() + "/files/" + name).c_str()), 0);
  }
};

TEST_F(RecoveryReportTest, NeverExecutedLibraryIsEmptyAndCreatesNothing) {
  auto report = build_recovery_report(library);
  ASSERT_TRUE(report.ok()) << command_error_text(report.error());
  EXPECT_EQ(*report, RecoveryReport{});
  EXPECT_FALSE(quendry::testing::exists_nofollow(dir / "state"));
}

TEST_F(RecoveryReportTest, ResolvesAnInterruptedRunOnceAndKeepsCountingIndeterminate) {
  leave_interrupted_run();
  auto first = build_recovery_report(library);
  ASSERT_TRUE(first.ok()) << command_error_text(first.error());
  ASSERT_EQ(first->items.size(), 2u);
  const std::string nowhere(mutate::kRecoveredIndeterminateText);
  EXPECT_EQ(first->items[0], (RecoveryItem{"run-1", "inc:1:g0", library + "/a.jpg", "Trashing",
                                           "Indeterminate", nowhere}));
  EXPECT_EQ(first->items[1], (RecoveryItem{"run-1", "inc:1:g0", library + "/b.jpg", "Planned",
                                           "Skipped", std::string(mutate::kRecoveredSkippedText)}));
  EXPECT_EQ(first->indeterminate, 1u);
  // The row keeps the text every journal writes; the report says what this look found.
  EXPECT_EQ(first->unresolved, (std::vector<UnresolvedFileDto>{{library + "/a.jpg", kGone}}));
  EXPECT_EQ(first->stopped_runs, (std::vector<StoppedRunDto>{{"run-1", 0, 1, 0, 1}}));

  // A later report resolves nothing more, and still names what stays unresolved and why; the run
  // was named once.
  auto second = build_recovery_report(library);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->items.empty());
  EXPECT_EQ(second->indeterminate, 1u);
  EXPECT_EQ(second->unresolved, (std::vector<UnresolvedFileDto>{{library + "/a.jpg", kGone}}));
  EXPECT_TRUE(second->stopped_runs.empty());
}

// The person's word takes a path out of the unresolved set for good, without touching the item's
// state; a path that is not unresolved changes nothing.
TEST_F(RecoveryReportTest, ThePersonsWordResolvesOnlyUnresolvedPaths) {
  leave_interrupted_run();
  ASSERT_TRUE(build_recovery_report(library).ok());

  auto ignored = resolve_unresolved(library, {library + "/b.jpg", library + "/none.jpg"});
  ASSERT_TRUE(ignored.ok()) << command_error_text(ignored.error());
  EXPECT_TRUE(ignored->resolved.empty());
  EXPECT_EQ(ignored->indeterminate, 1u);
  EXPECT_FALSE(recovery_gate(library).ok());

  auto resolved = resolve_unresolved(library, {library + "/a.jpg"});
  ASSERT_TRUE(resolved.ok()) << command_error_text(resolved.error());
  ASSERT_EQ(resolved->resolved.size(), 1u);
  EXPECT_EQ(resolved->resolved[0].path, library + "/a.jpg");
  EXPECT_EQ(resolved->resolved[0].by, "person");
  EXPECT_EQ(resolved->indeterminate, 0u);
  EXPECT_TRUE(resolved->unresolved.empty());
  EXPECT_TRUE(recovery_gate(library).ok());

  // Once resolved, a later report and a second word change nothing.
  auto again = resolve_unresolved(library, {library + "/a.jpg"});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->resolved.empty());
  EXPECT_EQ(again->indeterminate, 0u);
}

// An item the first settling could not place is looked for again on every report: once the photo
// is back at its name with its recorded identity, the report records that and the gate opens.
TEST_F(RecoveryReportTest, EveryReportLooksAgainForWhatIsUnresolved) {
  const std::string photo = library + "/a.jpg", away = dir / "a-away.jpg";
  quendry::testing::write_file(photo, "photo");
  struct stat st {};
  ASSERT_EQ(::stat(photo.c_str(), &st), 0);
  {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    auto journal = mutate::open_journal(anchor, "run-1");
    ASSERT_TRUE(journal.ok());
    mutate::JournalGroupRow group{
        "g", "verified", library + "/keep.jpg", "kept", std::string(64, 'a'), 2, {}};
    group.items.push_back({photo, sha256_hex("photo"), quendry::testing::file_id_of(photo),
                           st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec});
    ASSERT_TRUE(mutate::journal_plan(*journal, *lease, {group}).ok());
    ASSERT_TRUE(mutate::set_item_state(*journal, *lease, "g", photo,
                                       mutate::JournalItemState::Trashing, {}, {})
                    .ok());
  }
  ASSERT_EQ(::rename(photo.c_str(), away.c_str()), 0);
  auto first = build_recovery_report(library);
  ASSERT_TRUE(first.ok()) << command_error_text(first.error());
  EXPECT_EQ(first->indeterminate, 1u);
  EXPECT_FALSE(recovery_gate(library).ok());

  ASSERT_EQ(::rename(away.c_str(), photo.c_str()), 0);
  auto second = build_recovery_report(library);
  ASSERT_TRUE(second.ok()) << command_error_text(second.error());
  ASSERT_EQ(second->resolved.size(), 1u);
  EXPECT_EQ(second->resolved[0].by, "found_at_name");
  EXPECT_EQ(second->indeterminate, 0u);
  EXPECT_TRUE(recovery_gate(library).ok());
  EXPECT_EQ(quendry::testing::read_file(photo), "photo");
}

// A run that stopped after its last item left no row to resolve: the report still names it, with
// its counts, and its photos where they are now: in the trash, or gone from it. Once.
// A photo whose only name was its safety link, with another file at its own name, is given a name
// beside that file: its row says where it is now. A photo found at its own name was not renamed.
TEST_F(RecoveryReportTest, APhotoNamedBesideTheFileAtItsOwnNameIsReportedWhereItIsNow) {
  const std::string photo = library + "/a.jpg", untouched = library + "/b.jpg";
  quendry::testing::write_file(photo, "photo");
  quendry::testing::write_file(untouched, "photo b");
  {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    auto journal = mutate::open_journal(anchor, "run-1");
    ASSERT_TRUE(journal.ok());
    mutate::JournalGroupRow group{"g",
                                  "verified",
                                  library + "/keep.jpg",
                                  "kept",
                                  std::string(64, 'a'),
                                  3,
                                  {item_of(photo), item_of(untouched)}};
    ASSERT_TRUE(mutate::journal_plan(*journal, *lease, {group}).ok());
    for (const std::string& path : {photo, untouched})
      ASSERT_TRUE(mutate::set_item_state(*journal, *lease, "g", path,
                                         mutate::JournalItemState::Trashing, {}, {})
                      .ok());
  }
  // Killed with the photo only under its safety link; then another file took its name.
  const std::string link = library + "/.a.jpg.qrguard-1-2-0";
  ASSERT_EQ(::link(photo.c_str(), link.c_str()), 0);
  ASSERT_EQ(::unlink(photo.c_str()), 0);
  quendry::testing::write_file(photo, "another file");

  auto report = build_recovery_report(library);
  ASSERT_TRUE(report.ok()) << command_error_text(report.error());
  ASSERT_EQ(report->items.size(), 2u);
  const std::string beside = library + "/a (recovered).jpg";
  EXPECT_EQ(report->items[0].path, photo);
  EXPECT_EQ(report->items[0].now, "Skipped");
  EXPECT_EQ(report->items[0].new_name, beside);
  EXPECT_EQ(quendry::testing::read_file(beside), "photo");
  EXPECT_EQ(report->items[1].path, untouched);
  EXPECT_EQ(report->items[1].now, "Skipped");
  EXPECT_EQ(report->items[1].new_name, std::nullopt);
  EXPECT_EQ(report->indeterminate, 0u);
}

TEST_F(RecoveryReportTest, ARunThatStoppedAfterItsLastItemIsNamedOnceWithItsPhotos) {
  const std::string a = library + "/a.jpg", b = library + "/b.jpg";
  quendry::testing::write_file(a, "photo a");
  quendry::testing::write_file(b, "photo b");
  leave_trashed_run("run-1", {item_of(a), item_of(b)});
  move_to_trash(a);
  move_to_trash(b);
  // The trash was emptied of b only.
  ASSERT_EQ(::unlink((trash() + "/files/b.jpg").c_str()), 0);

  auto first = build_recovery_report(library);
  ASSERT_TRUE(first.ok()) << command_error_text(first.error());
  EXPECT_TRUE(first->items.empty());
  const std::string moved = "moved to OS Trash from " + library;
  EXPECT_EQ(first->in_trash, (std::vector<TrashedPhotoDto>{{"run-1", "g", a, moved}}));
  EXPECT_EQ(first->left_trash, (std::vector<TrashedPhotoDto>{{"run-1", "g", b, moved}}));
  EXPECT_EQ(first->stopped_runs, (std::vector<StoppedRunDto>{{"run-1", 2, 0, 0, 0}}));
  EXPECT_TRUE(recovery_gate(library).ok());

  auto second = build_recovery_report(library);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, RecoveryReport{});
}

// The gate shows nobody the report: a run it passes over is still named by the next report.
TEST_F(RecoveryReportTest, TheGateLeavesAStoppedRunForTheReport) {
  const std::string a = library + "/a.jpg";
  quendry::testing::write_file(a, "photo a");
  leave_trashed_run("run-1", {item_of(a)});
  move_to_trash(a);
  ASSERT_TRUE(recovery_gate(library).ok());
  auto report = build_recovery_report(library);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->stopped_runs, (std::vector<StoppedRunDto>{{"run-1", 1, 0, 0, 0}}));
  EXPECT_EQ(report->in_trash.size(), 1u);
}

// The trash holds a file at the photo's inode with its size and time but not its bytes: the
// inode was freed when the trash was emptied and given to the next file put there. It is not the
// photo, and the photo is said to have left the trash.
TEST_F(RecoveryReportTest, AnotherFileAtThePhotosInodeInTheTrashIsNotThePhoto) {
  const std::string a = library + "/a.jpg";
  quendry::testing::write_file(a, "photo a");
  leave_trashed_run("run-1", {item_of(a)});
  move_to_trash(a);
  const std::string entry = trash() + "/files/a.jpg";
  struct stat before {};
  ASSERT_EQ(::stat(entry.c_str(), &before), 0);
  quendry::testing::write_file(entry, "PHOTO A");  // the same inode, rewritten in place
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, 0), 0);

  auto report = build_recovery_report(library);
  ASSERT_TRUE(report.ok()) << command_error_text(report.error());
  EXPECT_TRUE(report->in_trash.empty());
  EXPECT_EQ(report->left_trash,
            (std::vector<TrashedPhotoDto>{{"run-1", "g", a, "moved to OS Trash from " + library}}));
}

// The report is committed once the pass is: a failure to record that its runs were named costs
// only a second mention of them, never the report.
TEST_F(RecoveryReportTest, AReportWhoseNamingCannotBeRecordedIsStillAnswered) {
  const std::string a = library + "/a.jpg";
  quendry::testing::write_file(a, "photo a");
  leave_trashed_run("run-1", {item_of(a)});
  move_to_trash(a);
  {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE(lease->connection()
                    .exec("CREATE TRIGGER refuse_named BEFORE INSERT ON run_ends "
                          "WHEN NEW.ended_by = 'recovery_report' "
                          "BEGIN SELECT RAISE(ABORT, 'the disk refused the write'); END")
                    .ok());
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto report = build_recovery_report(library);
    ASSERT_TRUE(report.ok()) << command_error_text(report.error());
    EXPECT_EQ(report->stopped_runs, (std::vector<StoppedRunDto>{{"run-1", 1, 0, 0, 0}}));
    EXPECT_EQ(report->in_trash.size(), 1u);
  }
}

// A run whose intent write for one photo failed skipped that photo and went on; it handed its
// report to its caller. The next report settles the row the failed write left planned, and does
// not name the run as stopped.
TEST_F(RecoveryReportTest, ARunThatHandedItsReportIsNotNamedForAWriteThatFailed) {
  const std::string keep = library + "/keep.jpg", a = library + "/a.jpg";
  quendry::testing::write_file(keep, "photo");
  quendry::testing::write_file(a, "photo");
  auto reviewed = [](const std::string& path) {
    const mutate::JournalItemRow r = item_of(path);
    return mutate::ReviewedFile{path, *r.file_id, r.content_hash,
                                static_cast<uint64_t>(r.size_bytes),
                                static_cast<uint64_t>(r.mtime_ns)};
  };
  const mutate::ReviewedFile removal = reviewed(a);
  const std::vector<mutate::PlanGroup> plan = {
      {"g",
       reviewed(keep),
       "kept",
       {{removal.path, removal.file_id, removal.content_hash, removal.size_bytes, removal.mtime_ns,
         true}},
       mutate::PlanTier::verified}};
  {
    // The journal exists once a lease was taken; its trashing writes are then refused.
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE(lease->connection()
                    .exec("CREATE TRIGGER refuse_intent BEFORE UPDATE OF state ON items "
                          "WHEN NEW.state = 'trashing' "
                          "BEGIN SELECT RAISE(ABORT, 'the disk refused the write'); END")
                    .ok());
  }
  int calls = 0;
  auto run = mutate::run_removal_plan(plan, anchor, library, "run-1", CancelToken(), PointHook(),
                                      mutate::TrashBackend([&](const std::string&) {
                                        ++calls;
                                        return Result<TrashReceipt, std::string>(TrashReceipt{});
                                      }));
  ASSERT_TRUE(run.ok()) << mutate::mutate_error_display(run.error());
  ASSERT_EQ(run->skipped, 1u);
  EXPECT_EQ(calls, 0);

  auto report = build_recovery_report(library);
  ASSERT_TRUE(report.ok()) << command_error_text(report.error());
  ASSERT_EQ(report->items.size(), 1u);
  EXPECT_EQ(report->items[0].was, "Planned");
  EXPECT_TRUE(report->stopped_runs.empty());
  EXPECT_EQ(quendry::testing::read_file(a), "photo");
}

// A run that handed its report to its caller is never named again; nor is a run of a journal
// written before runs recorded their end, even once a later run made the record's table.
TEST_F(RecoveryReportTest, EndedRunsAndRunsOfAnOlderJournalAreNotNamed) {
  const std::string a = library + "/a.jpg", b = library + "/b.jpg", c = library + "/c.jpg";
  for (const std::string& p : {a, b, c}) quendry::testing::write_file(p, "photo " + p);
  leave_trashed_run("run-1", {item_of(a)}, /*ended=*/true);
  move_to_trash(a);
  auto report = build_recovery_report(library);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, RecoveryReport{});

  // An older journal: no table for the record, a run that never recorded its end.
  const std::string journal = *mutate::journal_path_for_library(anchor);
  auto drop = [&] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(journal.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE run_ends", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  drop();
  leave_trashed_run("run-2", {item_of(b)});
  // run-2 was journaled after the table was made again: only it can lack an end.
  move_to_trash(b);
  report = build_recovery_report(library);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->stopped_runs, (std::vector<StoppedRunDto>{{"run-2", 1, 0, 0, 0}}));

  drop();
  {
    // Written by an older program: its own run's end is never recorded, and it makes no table.
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE(lease->connection()
                    .exec("INSERT INTO runs VALUES ('run-3', datetime('now'));"
                          "INSERT INTO items VALUES ('run-3', 'g', '/x.jpg', '1:1', 1, 1, 'h', "
                          "'trashed', 'moved', NULL)")
                    .ok());
  }
  report = build_recovery_report(library);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, RecoveryReport{});
}

TEST_F(RecoveryReportTest, ListsCopiesThatNeverFinished) {
  {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    auto journal = mutate::open_journal(anchor, "copy-1");
    ASSERT_TRUE(journal.ok());
    ASSERT_TRUE(
        mutate::journal_copy_intent(*journal, *lease, dir / "out", {library + "/a.jpg"}).ok());
    mutate::set_copy_state(*journal, *lease, library + "/a.jpg", mutate::CopyState::Copying,
                           dir / "out/a.jpg", std::nullopt);
  }
  for (int pass = 0; pass < 2; ++pass) {
    auto report = build_recovery_report(library);
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report->interrupted_copies.size(), 1u);
    EXPECT_EQ(report->interrupted_copies[0],
              (InterruptedCopyDto{library + "/a.jpg", dir / "out/a.jpg"}));
  }
}

TEST_F(RecoveryReportTest, RefusedWhileARunHoldsTheLease) {
  leave_interrupted_run();
  auto held = mutate::acquire_run_lease(anchor);
  ASSERT_TRUE(held.ok());
  auto report = build_recovery_report(library);
  ASSERT_FALSE(report.ok());
  const auto* failed = report.error().get_if<command_error::ExecutionFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message.rfind("recovery refused: ", 0), 0u) << failed->message;
}

TEST_F(RecoveryReportTest, AnUntrustedJournalFolderIsAFailureNotAnEmptyReport) {
  leave_interrupted_run();
  ASSERT_EQ(::chmod((dir / "state/brevalith/journals").c_str(), 0777), 0);
  auto report = build_recovery_report(library);
  ASSERT_FALSE(report.ok());
  const auto* failed = report.error().get_if<command_error::ExecutionFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message.rfind("journal open failed: ", 0), 0u) << failed->message;
}

TEST_F(RecoveryReportTest, AMissingJournalInAnExistingFolderIsEmpty) {
  // Another library's run made the private folder and its own journal.
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0700), 0);
  ASSERT_TRUE(mutate::acquire_run_lease(dir / "other/brevalith-journal-anchor").ok());
  ASSERT_EQ(names_in(dir / "state/brevalith/journals").size(), 1u);
  auto report = build_recovery_report(library);
  ASSERT_TRUE(report.ok()) << command_error_text(report.error());
  EXPECT_EQ(*report, RecoveryReport{});
  EXPECT_EQ(names_in(dir / "state/brevalith/journals").size(), 1u);
}

// The person's word on a library whose folder is gone (a card pulled while the report is open) is
// refused and records nothing; the plain report keeps answering the empty report.
TEST_F(RecoveryReportTest, ThePersonsWordOnAMissingLibraryIsRefusedAndRecordsNothing) {
  leave_interrupted_run();
  ASSERT_TRUE(build_recovery_report(library).ok());
  const std::string away = dir / "away";
  ASSERT_EQ(::rename(library.c_str(), away.c_str()), 0);
  auto refused = resolve_unresolved(library, {library + "/a.jpg"});
  ASSERT_FALSE(refused.ok());
  const auto* failed = refused.error().get_if<command_error::ExecutionFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message,
            "the library folder " + library +
                " is not there — connect its disk or put the folder back, then try again");
  auto plain = build_recovery_report(library);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, RecoveryReport{});

  ASSERT_EQ(::rename(away.c_str(), library.c_str()), 0);
  auto back = build_recovery_report(library);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->indeterminate, 1u);
  EXPECT_TRUE(back->resolved.empty());
  EXPECT_FALSE(recovery_gate(library).ok());
}

TEST_F(RecoveryReportTest, AFolderThatDoesNotExistHasNothingToRecover) {
  // Another library's run made the private folder, so the journal lookup really runs.
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0700), 0);
  ASSERT_TRUE(mutate::acquire_run_lease(dir / "other/brevalith-journal-anchor").ok());
  auto report = build_recovery_report(dir / "missing");
  ASSERT_TRUE(report.ok()) << command_error_text(report.error());
  EXPECT_EQ(*report, RecoveryReport{});
}

TEST(JournalStateNames, EveryStateHasItsName) {
  using S = mutate::JournalItemState;
  const std::pair<S, const char*> cases[] = {
      {S::Planned, "Planned"}, {S::Trashing, "Trashing"}, {S::Trashed, "Trashed"},
      {S::Failed, "Failed"},   {S::Skipped, "Skipped"},   {S::Indeterminate, "Indeterminate"}};
  for (const auto& [state, name] : cases) EXPECT_EQ(journal_state_debug_name(state), name);
}

}  // namespace
}  // namespace quendry::plan

namespace quendry::plan {
namespace {

TEST_F(RecoveryReportTest, TheRecoveryGateRefusesWhileItemsAreIndeterminate) {
  EXPECT_TRUE(recovery_gate(library).ok());
  leave_interrupted_run();
  for (int pass = 0; pass < 2; ++pass) {
    auto gate = recovery_gate(library);
    ASSERT_FALSE(gate.ok());
    const auto* required = gate.error().get_if<command_error::RecoveryRequired>();
    ASSERT_NE(required, nullptr);
    EXPECT_EQ(required->indeterminate, 1u);
    EXPECT_EQ(required->message,
              "1 journal item(s) from a previous run are indeterminate — the engine cannot tell "
              "whether those files reached the Trash: " +
                  library +
                  "/a.jpg. Look for them in the Trash and in their folders, then choose \"I have "
                  "checked this file\" for each in the recovery report; until then no new scan of "
                  "this library starts");
    EXPECT_EQ(required->paths, std::vector<std::string>{library + "/a.jpg"});
  }
}

// Many unresolved paths: the refusal names the first few and says how many more there are.
TEST_F(RecoveryReportTest, TheRecoveryGateNamesTheFirstPathsOfMany) {
  {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    auto journal = mutate::open_journal(anchor, "run-1");
    ASSERT_TRUE(journal.ok());
    mutate::JournalGroupRow group{
        "g", "verified", library + "/keep.jpg", "kept", std::string(64, 'a'), 8, {}};
    for (int i = 0; i < 7; ++i)
      group.items.push_back({library + "/" + std::to_string(i) + ".jpg", std::string(64, 'a'),
                             "1:" + std::to_string(i), 1, 1});
    ASSERT_TRUE(mutate::journal_plan(*journal, *lease, {group}).ok());
    for (const auto& item : group.items)
      ASSERT_TRUE(mutate::set_item_state(*journal, *lease, "g", item.path,
                                         mutate::JournalItemState::Trashing, {}, {})
                      .ok());
  }
  auto gate = recovery_gate(library);
  ASSERT_FALSE(gate.ok());
  const auto* required = gate.error().get_if<command_error::RecoveryRequired>();
  ASSERT_NE(required, nullptr);
  EXPECT_EQ(required->paths.size(), 7u);
  EXPECT_NE(required->message.find("Trash: " + library + "/0.jpg, " + library + "/1.jpg, " +
                                   library + "/2.jpg, " + library + "/3.jpg, " + library +
                                   "/4.jpg and 2 more (the recovery report lists them all). "),
            std::string::npos)
      << required->message;
}

TEST_F(RecoveryReportTest, InsideLibraryFollowsLinksAndNamesTheFirstOutsider) {
  ASSERT_EQ(::mkdir((dir / "outside").c_str(), 0700), 0);
  quendry::testing::write_file(dir / "outside/x.jpg", "x");
  quendry::testing::write_file(library + "/in.jpg", "i");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (library + "/b").c_str()), 0);
  auto plan_with = [&](const std::string& removal) {
    mutate::PlanGroup g;
    g.group_id = "inc:1:g0";
    g.survivor.path = dir / "outside/x.jpg";  // survivors are not checked
    g.removals.push_back({removal, "", "", 0, 0, true});
    return std::vector<mutate::PlanGroup>{g};
  };
  EXPECT_TRUE(check_plan_inside_library(plan_with(library + "/in.jpg"), library + "/").ok());
  const std::pair<std::string, std::string> refused[] = {
      {library + "/b/x.jpg", library + "/b/x.jpg"},
  };
  for (const auto& [removal, named] : refused) {
    auto answer = check_plan_inside_library(plan_with(removal), library);
    ASSERT_FALSE(answer.ok()) << removal;
    EXPECT_EQ(answer.error().get_if<command_error::PlanRefused>()->message,
              named + " is not inside the selected library " + library + " — nothing was touched");
  }
  auto gone = check_plan_inside_library(plan_with(library + "/in.jpg"), dir / "nope");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().get_if<command_error::PlanRefused>()->message,
            "could not resolve the library folder " + (dir / "nope") +
                ": No such file or directory (os error 2)");
}

// The paths a look at a photo's own name is refused for, and with what.
std::string g_refused_path;
int g_refused_errno = 0;
int fstatat_refusing(int dirfd, const char* path, struct stat* st, int flags) {
  if (g_refused_path == path) {
    errno = g_refused_errno;
    return -1;
  }
  return sys::real_table().fstatat(dirfd, path, st, flags);
}
char* realpath_refusing(const char* path, char* resolved) {
  if (g_refused_path == path) {
    errno = g_refused_errno;
    return nullptr;
  }
  return sys::real_table().realpath(path, resolved);
}

// A removal whose own path names nothing now (the photo, or a folder on its way, moved or
// removed, or a folder turned into a file) is refused as no longer there; one whose path names
// something that does not resolve inside the library, or that cannot be looked at, keeps the
// outside-the-library text.
TEST_F(RecoveryReportTest, InsideLibraryTellsAPhotoNoLongerThereFromOneOutside) {
  ASSERT_EQ(::mkdir((library + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((library + "/gone").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "outside").c_str(), 0700), 0);
  quendry::testing::write_file(library + "/sub/moved.jpg", "m");
  quendry::testing::write_file(library + "/gone/a.jpg", "a");
  quendry::testing::write_file(library + "/locked.jpg", "l");
  ASSERT_EQ(::rename((library + "/sub/moved.jpg").c_str(), (dir / "outside/moved.jpg").c_str()), 0);
  std::filesystem::remove_all(library + "/gone");
  quendry::testing::write_file(library + "/was-a-folder", "now a file");
  ASSERT_EQ(::symlink((dir / "outside/nothing.jpg").c_str(), (library + "/dangling.jpg").c_str()),
            0);
  auto plan_with = [&](const std::string& removal) {
    mutate::PlanGroup g;
    g.group_id = "inc:1:g0";
    g.survivor.path = library + "/keep.jpg";
    g.removals.push_back({removal, "", "", 0, 0, true});
    return std::vector<mutate::PlanGroup>{g};
  };
  const std::string gone_text =
      " is no longer there — it was moved or removed after the plan was built; build the plan "
      "again — nothing was touched";
  const std::string outside_text =
      " is not inside the selected library " + library + " — nothing was touched";
  const struct {
    const char* what;
    std::string removal;
    int refused_errno;  // a look at the removal's name refused with this, when not 0
    std::string says;
  } cases[] = {
      {"moved to another folder", library + "/sub/moved.jpg", 0, gone_text},
      {"its folder removed", library + "/gone/a.jpg", 0, gone_text},
      {"its folder now a file", library + "/was-a-folder/a.jpg", 0, gone_text},
      {"a link to nothing", library + "/dangling.jpg", 0, outside_text},
      {"not to be looked at", library + "/locked.jpg", EACCES, outside_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_refused_path = c.refused_errno != 0 ? c.removal : std::string();
    g_refused_errno = c.refused_errno;
    sys::Table t = sys::real_table();
    t.fstatat = fstatat_refusing;
    t.realpath = realpath_refusing;
    sys::ScopedTable scoped(t);
    auto answer = check_plan_inside_library(plan_with(c.removal), library);
    ASSERT_FALSE(answer.ok());
    ASSERT_NE(answer.error().get_if<command_error::PlanRefused>(), nullptr);
    EXPECT_EQ(answer.error().get_if<command_error::PlanRefused>()->message, c.removal + c.says);
  }
  g_refused_path.clear();
}

}  // namespace
}  // namespace quendry::plan
