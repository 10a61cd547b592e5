// The recovery report over a real journal: a library never executed, rows an interrupted run
// left behind, a copy that never finished, a run holding the lease, and an untrusted folder;
// the recovery gate over it, and the inside-library check on real folders and links.
#include "app/plan/recovery_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/plan/internal/inside_library.h"
#include "app/plan/pending_plan.h"
#include "app/records/json_write.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::plan {
namespace {

using quendry::testing::names_in;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;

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
  EXPECT_EQ(first->unresolved, (std::vector<UnresolvedFileDto>{{library + "/a.jpg", nowhere}}));

  // A later report resolves nothing more, and still names what stays unresolved and why.
  auto second = build_recovery_report(library);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->items.empty());
  EXPECT_EQ(second->indeterminate, 1u);
  EXPECT_EQ(second->unresolved, (std::vector<UnresolvedFileDto>{{library + "/a.jpg", nowhere}}));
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
    group.items.push_back({photo, std::string(64, 'a'), quendry::testing::file_id_of(photo),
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

// The photos of an interrupted run that reached the trash are named, beside the rows resolved.
TEST_F(RecoveryReportTest, NamesThePhotosTheInterruptedRunMovedToTheTrash) {
  {
    auto lease = mutate::acquire_run_lease(anchor);
    ASSERT_TRUE(lease.ok());
    auto journal = mutate::open_journal(anchor, "run-1");
    ASSERT_TRUE(journal.ok());
    mutate::JournalGroupRow group{
        "g", "verified", library + "/keep.jpg", "kept", std::string(64, 'a'), 3, {}};
    group.items = {{library + "/a.jpg", std::string(64, 'a'), "1:2", 1, 1},
                   {library + "/b.jpg", std::string(64, 'a'), "1:3", 1, 1}};
    ASSERT_TRUE(mutate::journal_plan(*journal, *lease, {group}).ok());
    for (auto to : {mutate::JournalItemState::Trashing, mutate::JournalItemState::Trashed})
      ASSERT_TRUE(mutate::set_item_state(*journal, *lease, "g", library + "/a.jpg", to,
                                         "moved to OS Trash from " + library + "/a.jpg", {})
                      .ok());
  }
  auto first = build_recovery_report(library);
  ASSERT_TRUE(first.ok()) << command_error_text(first.error());
  ASSERT_EQ(first->items.size(), 1u);
  EXPECT_EQ(first->in_trash,
            (std::vector<TrashedPhotoDto>{{"run-1", "g", library + "/a.jpg",
                                           "moved to OS Trash from " + library + "/a.jpg"}}));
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
      {library + "/missing.jpg", library + "/missing.jpg"},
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

}  // namespace
}  // namespace quendry::plan
