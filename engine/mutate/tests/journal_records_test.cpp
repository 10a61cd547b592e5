// Journal run records: the plan is written whole or not at all, every state change is guarded
// and single-row, nothing is written without the lease for this journal, recovery resolves
// exactly the non-terminal rows, and copy rows report interrupted copies.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/journal/copy_leftovers.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/mutate/journal/journal_recovery.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sqlite_vfs.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

namespace fs = std::filesystem;

// A private folder of its own and two library folders.
class JournalRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("XDG_STATE_HOME")) previous_ = old;
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    fs::create_directory(dir_ / "lib");
    fs::create_directory(dir_ / "other");
  }
  void TearDown() override {
    if (previous_)
      ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }

  std::string anchor(const std::string& lib = "lib") const {
    return dir_ / (lib + "/brevalith-journal-anchor");
  }
  RunLease lease(const std::string& lib = "lib") {
    auto l = acquire_run_lease(anchor(lib));
    if (!l) ADD_FAILURE() << l.error().text();
    return std::move(l).value();
  }
  Journal journal(const std::string& run_id, const std::string& lib = "lib") {
    auto j = open_journal(anchor(lib), run_id);
    if (!j) ADD_FAILURE() << j.error().text();
    return std::move(j).value();
  }

  // "run|group|path|state|detail|trash_id" of every item row, in key order (NULL as "-").
  static std::vector<std::string> items(Journal& j) {
    return rows(j,
                "SELECT run_id, group_id, path, state, detail, trash_id FROM items "
                "ORDER BY run_id, group_id, path");
  }
  static std::vector<std::string> rows(Journal& j, const std::string& sql) {
    auto st = sqlite::Statement::prepare(j.connection(), sql);
    EXPECT_TRUE(st.ok());
    std::vector<std::string> out;
    while (st->step().value()) {
      std::string line;
      for (int c = 0; c < sqlite3_column_count(st->raw()); ++c) {
        if (c > 0) line += "|";
        line += st->column_is_null(c) ? "-" : st->column_text(c);
      }
      out.push_back(line);
    }
    return out;
  }

  quendry::testing::Scratch dir_;
  std::optional<std::string> previous_;
};

JournalItemRow item(const std::string& path, int64_t size = 10) {
  return JournalItemRow{path, std::string(64, 'c'), "1:" + path, size, 1000};
}

JournalGroupRow group(const std::string& id, std::vector<JournalItemRow> items) {
  auto n = static_cast<int64_t>(items.size()) + 1;
  return JournalGroupRow{
      id, "verified", "/lib/keep.jpg", "kept: largest", std::string(64, 'k'), n, std::move(items)};
}

TEST_F(JournalRecordsTest, PlanWritesRunGroupsAndItemsAndLeavesUnresolvedPathsOut) {
  RunLease l = lease();
  Journal run1 = journal("run-1");
  ASSERT_TRUE(journal_plan(run1, l, {group("g1", {item("/a"), item("/b")})}).ok());
  ASSERT_TRUE(set_item_state(run1, l, "g1", "/a", JournalItemState::Trashing, {}, {}).ok());
  Journal run2 = journal("run-2");
  // "/a" is in flight for run-1; the same path twice in one group is one row, refreshed.
  auto unresolved = journal_plan(
      run2, l, {group("g1", {item("/a"), item("/c", 10), item("/c", 77)}), group("g2", {})});
  ASSERT_TRUE(unresolved.ok()) << unresolved.error().text();
  EXPECT_EQ(*unresolved, PathSet{"/a"});
  EXPECT_EQ(items(run2),
            (std::vector<std::string>{"run-1|g1|/a|trashing|-|-", "run-1|g1|/b|planned|-|-",
                                      "run-2|g1|/c|planned|-|-"}));
  EXPECT_EQ(rows(run2, "SELECT size_bytes, file_id, content_hash = '" + std::string(64, 'c') +
                           "' FROM items WHERE run_id = 'run-2'"),
            std::vector<std::string>{"77|1:/c|1"});
  EXPECT_EQ(rows(run2,
                 "SELECT run_id, group_id, tier, survivor_path, survivor_reason, "
                 "member_count FROM groups ORDER BY run_id, group_id"),
            (std::vector<std::string>{"run-1|g1|verified|/lib/keep.jpg|kept: largest|3",
                                      "run-2|g1|verified|/lib/keep.jpg|kept: largest|4",
                                      "run-2|g2|verified|/lib/keep.jpg|kept: largest|1"}));
  EXPECT_EQ(rows(run2, "SELECT run_id FROM runs ORDER BY run_id"),
            (std::vector<std::string>{"run-1", "run-2"}));
  EXPECT_EQ(unresolved_paths(run2).value(), PathSet{"/a"});
}

TEST_F(JournalRecordsTest, StateChangesAreGuardedAndSingleRow) {
  RunLease l = lease();
  Journal run = journal("run-1");
  ASSERT_TRUE(journal_plan(run, l, {group("g1", {item("/a"), item("/b")})}).ok());
  ASSERT_TRUE(set_item_state(run, l, "g1", "/a", JournalItemState::Trashing, {}, {}).ok());
  EXPECT_EQ(items(run)[0], "run-1|g1|/a|trashing|-|-");
  ASSERT_TRUE(set_item_state(run, l, "g1", "/a", JournalItemState::Trashed, "moved", "moved").ok());
  EXPECT_EQ(items(run)[0], "run-1|g1|/a|trashed|moved|moved");

  auto again = set_item_state(run, l, "g1", "/a", JournalItemState::Trashed, "x", "x");
  ASSERT_FALSE(again.ok());
  const auto* refused = again.error().get<JournalError::TransitionRefused>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->matched, 0);
  EXPECT_EQ(again.error().text(),
            "journal refused to move '/a' (group 'g1') to trashed: 0 rows matched, expected "
            "exactly 1 — the row is already terminal, is owned by another run, or is absent. "
            "Nothing was touched on disk.");
  // Another run's row and an absent row cannot move either.
  Journal other = journal("run-2");
  EXPECT_TRUE(set_item_state(other, l, "g1", "/b", JournalItemState::Skipped, "x", {})
                  .error()
                  .is<JournalError::TransitionRefused>());
  EXPECT_TRUE(set_item_state(run, l, "g1", "/zzz", JournalItemState::Skipped, "x", {})
                  .error()
                  .is<JournalError::TransitionRefused>());
  EXPECT_EQ(items(run), (std::vector<std::string>{"run-1|g1|/a|trashed|moved|moved",
                                                  "run-1|g1|/b|planned|-|-"}));
}

// The trash folder a photo went to is recorded with its move to trashed, in the same transaction
// or not at all; a journal written before the record reads none for any photo.
TEST_F(JournalRecordsTest, ATrashedPhotoKeepsTheTrashFolderItWentTo) {
  RunLease l = lease();
  Journal run = journal("run-1");
  ASSERT_TRUE(journal_plan(run, l, {group("g1", {item("/a"), item("/b")})}).ok());
  for (const char* path : {"/a", "/b"})
    ASSERT_TRUE(set_item_state(run, l, "g1", path, JournalItemState::Trashing, {}, {}).ok());
  const TrashFolderRecord trash{"/d/.Trash-0", "v:7"};
  ASSERT_TRUE(set_item_trashed(run, l, "g1", "/a", "moved", "moved", trash).ok());
  // No folder id could be read: the state alone.
  ASSERT_TRUE(set_item_trashed(run, l, "g1", "/b", "moved", "moved", std::nullopt).ok());
  // A refused move records no other folder.
  auto again = set_item_trashed(run, l, "g1", "/a", "x", "x", TrashFolderRecord{"/e", "v:9"});
  EXPECT_TRUE(again.error().is<JournalError::TransitionRefused>());

  EXPECT_EQ(items(run), (std::vector<std::string>{"run-1|g1|/a|trashed|moved|moved",
                                                  "run-1|g1|/b|trashed|moved|moved"}));
  EXPECT_EQ(rows(run, "SELECT run_id, group_id, path, trash_dir, trash_dir_id FROM item_trashes"),
            std::vector<std::string>{"run-1|g1|/a|/d/.Trash-0|v:7"});
  auto folders = [&] {
    std::vector<std::optional<std::string>> out;
    auto trashed = trashed_items_of_runs(run, {"run-1"});
    EXPECT_TRUE(trashed.ok());
    if (trashed)
      for (const TrashedItem& t : *trashed)
        out.push_back(t.trash ? std::optional<std::string>(t.trash->dir_id) : std::nullopt);
    return out;
  };
  EXPECT_EQ(folders(), (std::vector<std::optional<std::string>>{"v:7", std::nullopt}));

  ASSERT_TRUE(run.connection().exec("DROP TABLE item_trashes").ok());
  EXPECT_EQ(folders(), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

// The trash folder a photo's call will use is recorded with its intent, with or without a birth
// time, in the same transaction or not at all; its arrival records the folder it went to in its
// place, or, with none to record, leaves none. The table is made by the first record; nothing else
// of the journal's form changes.
TEST_F(JournalRecordsTest, AnIntentKeepsTheTrashFolderItsCallWillUse) {
  RunLease l = lease();
  Journal run = journal("run-1");
  ASSERT_TRUE(journal_plan(run, l, {group("g1", {item("/a"), item("/b"), item("/c")})}).ok());
  auto has_table = [&] {
    return rows(run, "SELECT name FROM sqlite_schema WHERE name = 'item_trashes'").size() == 1;
  };
  // Neither a birth time nor a trash folder: the state alone, and no table.
  ASSERT_TRUE(set_item_trashing(run, l, "g1", "/c", std::nullopt, std::nullopt).ok());
  EXPECT_FALSE(has_table());
  const TrashFolderRecord bind{"/m/b/.Trash-0", "v:7"};
  ASSERT_TRUE(set_item_trashing(run, l, "g1", "/a", std::nullopt, bind).ok());
  ASSERT_TRUE(set_item_trashing(run, l, "g1", "/b", 42, bind).ok());
  EXPECT_EQ(items(run),
            (std::vector<std::string>{"run-1|g1|/a|trashing|-|-", "run-1|g1|/b|trashing|-|-",
                                      "run-1|g1|/c|trashing|-|-"}));
  const std::string trashes =
      "SELECT path, trash_dir, trash_dir_id FROM item_trashes ORDER BY path";
  EXPECT_EQ(rows(run, trashes),
            (std::vector<std::string>{"/a|/m/b/.Trash-0|v:7", "/b|/m/b/.Trash-0|v:7"}));
  EXPECT_EQ(rows(run, "SELECT path, birth_ns FROM item_births"), std::vector<std::string>{"/b|42"});

  // The receipt's folder replaces the one the call was to use; no folder to record leaves none.
  ASSERT_TRUE(set_item_trashed(run, l, "g1", "/a", "moved", "moved",
                               TrashFolderRecord{"/m/.Trash-0", "v:8"})
                  .ok());
  ASSERT_TRUE(set_item_trashed(run, l, "g1", "/b", "moved", "moved", std::nullopt).ok());
  // An intent refused (the photo moved already) records no folder.
  EXPECT_TRUE(set_item_trashing(run, l, "g1", "/a", std::nullopt, TrashFolderRecord{"/e", "v:9"})
                  .error()
                  .is<JournalError::TransitionRefused>());
  EXPECT_EQ(rows(run, trashes), std::vector<std::string>{"/a|/m/.Trash-0|v:8"});
  auto trashed = trashed_items_of_runs(run, {"run-1"});
  ASSERT_TRUE(trashed.ok());
  ASSERT_EQ(trashed->size(), 2u);
  EXPECT_EQ((*trashed)[0].trash, (TrashFolderRecord{"/m/.Trash-0", "v:8"}));
  EXPECT_EQ((*trashed)[1].trash, std::nullopt);
  EXPECT_EQ(rows(run, "SELECT value FROM meta WHERE key = 'schema_version'"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(rows(run, "SELECT COUNT(*) FROM pragma_table_info('items')"),
            std::vector<std::string>{"10"});
}

TEST_F(JournalRecordsTest, NothingIsWrittenWithALeaseForAnotherJournal) {
  {
    RunLease own = lease();
    Journal run = journal("run-1");
    ASSERT_TRUE(journal_plan(run, own, {group("g1", {item("/a")})}).ok());
    ASSERT_TRUE(journal_copy_intent(run, own, "/dest", {"/a"}).ok());
  }
  RunLease foreign = lease("other");
  Journal run = journal("run-1");
  auto is_no_lease = [](const JournalError& e) { return e.is<JournalError::NoLease>(); };
  EXPECT_TRUE(is_no_lease(journal_plan(run, foreign, {group("g2", {item("/x")})}).error()));
  EXPECT_TRUE(is_no_lease(
      set_item_state(run, foreign, "g1", "/a", JournalItemState::Trashing, {}, {}).error()));
  EXPECT_TRUE(is_no_lease(run_recovery(run, foreign).error()));
  EXPECT_TRUE(is_no_lease(journal_copy_intent(run, foreign, "/d", {"/y"}).error()));
  set_copy_state(run, foreign, "/a", CopyState::Copying, "/dest/a", {});
  set_copy_started(run, foreign, "/a", "/dest/a", CopyDestinationIdentity{"v:1", 1, "v:2"});
  EXPECT_TRUE(is_no_lease(settle_copy_leftovers(run, foreign).error()));
  EXPECT_EQ(run_recovery(run, foreign).error().text(),
            "refusing a journal mutation without the run lease for THIS journal: a writer that "
            "does not hold the lease cannot know what the run that does is in the middle of");
  EXPECT_EQ(items(run), std::vector<std::string>{"run-1|g1|/a|planned|-|-"});
  EXPECT_EQ(rows(run, "SELECT source_path, state, dest_path FROM copies"),
            std::vector<std::string>{"/a|planned|-"});
}

TEST_F(JournalRecordsTest, FailedPlanAndCopyIntentCommitNothingAndLeaveNoTransactionOpen) {
  RunLease l = lease();
  Journal run = journal("run-1");
  // A statement that fails part-way through, injected on the lease's own connection.
  ASSERT_TRUE(l.connection()
                  .exec("CREATE TEMP TRIGGER boom_item BEFORE INSERT ON items "
                        "WHEN NEW.path = '/boom' BEGIN SELECT RAISE(ABORT, 'injected'); END;"
                        "CREATE TEMP TRIGGER boom_copy BEFORE INSERT ON copies "
                        "WHEN NEW.source_path = '/boom' BEGIN SELECT RAISE(ABORT, 'injected'); END")
                  .ok());
  auto plan = journal_plan(run, l, {group("g1", {item("/a")}), group("g2", {item("/boom")})});
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().text(), "journal sqlite: injected");
  auto copy = journal_copy_intent(run, l, "/dest", {"/a", "/boom"});
  ASSERT_FALSE(copy.ok());
  EXPECT_TRUE(copy.error().is<JournalError::Sqlite>());
  EXPECT_EQ(sqlite3_get_autocommit(l.connection().raw()), 1);
  EXPECT_TRUE(items(run).empty());
  EXPECT_TRUE(rows(run, "SELECT * FROM runs").empty());
  EXPECT_TRUE(rows(run, "SELECT * FROM groups").empty());
  EXPECT_TRUE(rows(run, "SELECT * FROM copies").empty());
  // The connection goes on working, and the next plan commits on its own.
  ASSERT_TRUE(journal_plan(run, l, {group("g1", {item("/a")})}).ok());
  EXPECT_EQ(items(run), std::vector<std::string>{"run-1|g1|/a|planned|-|-"});
}

// An I/O failure under the journal (a failed write, a full disk, a failed fsync of its log):
// the state change reports SQLite's text, or that the disk holding the journals folder is full,
// the committed plan stays, and the journal opens and takes the next change afterwards.
TEST_F(JournalRecordsTest, AnIoFailureLosesNothingCommittedAndTheNextOpenWorks) {
  struct Case {
    sqlite::IoFault fault;
    std::string text;
  };
  auto journal_path = journal_path_for_library(anchor());
  ASSERT_TRUE(journal_path.ok());
  const std::string full = "journal sqlite: the disk holding the journals folder " +
                           parent_folder(*journal_path) + " is full";
  for (const Case& c : {Case{sqlite::IoFault::Write, "journal sqlite: disk I/O error"},
                        Case{sqlite::IoFault::DiskFull, full},
                        Case{sqlite::IoFault::Sync, "journal sqlite: disk I/O error"}}) {
    // A path of its own per case: the planned row of an earlier case keeps its path unresolved.
    const std::string n = std::to_string(static_cast<int>(c.fault));
    const std::string run_id = "run-" + n;
    const std::string path = "/a" + n;
    {
      RunLease l = lease();
      Journal run = journal(run_id);
      ASSERT_TRUE(journal_plan(run, l, {group("g1", {item(path)})}).ok());
      sqlite::ScopedIoFault fault(c.fault, "/journals/");
      auto moved = set_item_state(run, l, "g1", path, JournalItemState::Trashing, {}, {});
      ASSERT_FALSE(moved.ok());
      EXPECT_EQ(moved.error().text(), c.text);
      EXPECT_GT(fault.failures(), 0);
      EXPECT_EQ(sqlite3_get_autocommit(l.connection().raw()), 1);
    }
    RunLease l = lease();
    Journal run = journal(run_id);
    EXPECT_EQ(rows(run, "SELECT path, state FROM items WHERE run_id = '" + run_id + "'"),
              std::vector<std::string>{path + "|planned"});
    EXPECT_EQ(rows(run, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    ASSERT_TRUE(set_item_state(run, l, "g1", path, JournalItemState::Trashing, {}, {}).ok());
  }
}

// The run is complete and its lease released, but the checkpoint that closing the last
// connection makes cannot write the database file: nothing is lost, the log keeps the changes,
// and the next run reads them and takes the lease again.
TEST_F(JournalRecordsTest, AFailedCheckpointAfterCompletionLosesNothing) {
  std::optional<RunLease> l(lease());
  {
    Journal run = journal("run-1");
    ASSERT_TRUE(journal_plan(run, *l, {group("g1", {item("/a")})}).ok());
    ASSERT_TRUE(set_item_state(run, *l, "g1", "/a", JournalItemState::Trashing, {}, {}).ok());
    ASSERT_TRUE(
        set_item_state(run, *l, "g1", "/a", JournalItemState::Trashed, "moved", "moved").ok());
  }
  int failures = 0;
  {
    // The database file only ("….db"), never its log ("….db-wal").
    sqlite::ScopedIoFault fault(sqlite::IoFault::Write, ".db$");
    l.reset();  // releases the lease and closes the last connection
    failures = fault.failures();
  }
  EXPECT_GT(failures, 0) << "the checkpoint never wrote the database file";
  RunLease again = lease();
  Journal run = journal("run-2");
  EXPECT_EQ(rows(run, "SELECT path, state, detail FROM items"),
            std::vector<std::string>{"/a|trashed|moved"});
  EXPECT_EQ(rows(run, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(JournalRecordsTest, RecoveryResolvesNonTerminalRowsOfEveryRunOnce) {
  RunLease l = lease();
  Journal run1 = journal("run-1");
  ASSERT_TRUE(journal_plan(run1, l, {group("g1", {item("/a"), item("/b")})}).ok());
  ASSERT_TRUE(set_item_state(run1, l, "g1", "/a", JournalItemState::Trashing, {}, {}).ok());
  ASSERT_TRUE(set_item_state(run1, l, "g1", "/b", JournalItemState::Skipped, "kept", {}).ok());
  Journal run2 = journal("run-2");
  ASSERT_TRUE(journal_plan(run2, l, {group("g9", {item("/c")})}).ok());
  Journal recovery = journal("recovery-1");
  auto rows = run_recovery(recovery, l);
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  const std::string indeterminate(kRecoveredIndeterminateText);
  const std::string skipped(kRecoveredSkippedText);
  EXPECT_EQ(
      *rows,
      (std::vector<RecoveredRow>{
          {"run-1", "g1", "/a", indeterminate, JournalItemState::Trashing,
           JournalItemState::Indeterminate},
          {"run-2", "g9", "/c", skipped, JournalItemState::Planned, JournalItemState::Skipped}}));
  EXPECT_EQ(items(recovery),
            (std::vector<std::string>{"run-1|g1|/a|indeterminate|" + indeterminate + "|-",
                                      "run-1|g1|/b|skipped|kept|-",
                                      "run-2|g9|/c|skipped|" + skipped + "|-"}));
  EXPECT_EQ(indeterminate,
            "crashed while the OS trash call was in flight; outcome unknowable — resolve by "
            "inspecting the Trash. Never retried automatically.");
  auto second = run_recovery(recovery, l);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->empty());
  // Indeterminate stays unresolved for good.
  EXPECT_EQ(unresolved_paths(recovery).value(), PathSet{"/a"});
}

TEST_F(JournalRecordsTest, CopyRowsReportInterruptedCopies) {
  RunLease l = lease();
  Journal run = journal("copy-1");
  ASSERT_TRUE(journal_copy_intent(run, l, "/dest", {"/s1", "/s2", "/s3"}).ok());
  set_copy_state(run, l, "/s1", CopyState::Copying, "/dest/s1 (2).jpg", "started");
  set_copy_state(run, l, "/s2", CopyState::Copying, std::nullopt, std::nullopt);
  // /s3 never began: a planned row is not an interrupted copy.
  auto left = leftover_copies(run);
  ASSERT_TRUE(left.ok());
  std::vector<InterruptedCopy> sorted = *left;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.source_path < b.source_path; });
  EXPECT_EQ(sorted, (std::vector<InterruptedCopy>{{"/s1", "/dest/s1 (2).jpg"}, {"/s2", "/dest"}}));

  set_copy_state(run, l, "/s1", CopyState::Copied, std::nullopt, std::nullopt);
  EXPECT_EQ(rows(run, "SELECT state, dest_path, detail FROM copies WHERE source_path = '/s1'"),
            std::vector<std::string>{"copied|/dest/s1 (2).jpg|-"});
  // A fresh intent for the same run replaces the row with a planned one.
  ASSERT_TRUE(journal_copy_intent(run, l, "/dest2", {"/s2"}).ok());
  EXPECT_EQ(rows(run, "SELECT state, dest_dir, dest_path FROM copies WHERE source_path = '/s2'"),
            std::vector<std::string>{"planned|/dest2|-"});
  EXPECT_TRUE(leftover_copies(run).value().empty());
  // Recovery never touches copy rows.
  set_copy_state(run, l, "/s3", CopyState::Copying, "/dest/s3", {});
  ASSERT_TRUE(run_recovery(run, l).ok());
  EXPECT_EQ(leftover_copies(run).value(), (std::vector<InterruptedCopy>{{"/s3", "/dest/s3"}}));
}

}  // namespace
}  // namespace quendry::mutate
