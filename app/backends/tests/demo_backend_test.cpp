// The demo back end: its build from a dismissal store, the demo's own answers, revisions of the
// shared operations on demo state, dismissals across builds, folder roles judged on texts, and
// many threads on one back end.
#include "app/backends/demo_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/backends/demo_library.h"
#include "app/records/json_write.h"
#include "app/review/store/dismissal_file.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::backends {
namespace {

namespace ce = command_error;
using review::ContractTier;
using review::GroupRow;
using review::ReviewMember;

const std::vector<GroupRow>& generated() {
  static const std::vector<GroupRow> groups = generate_demo_groups();
  return groups;
}

// The first group matching `pred`.
template <class Pred>
uint64_t first_group(Pred pred) {
  for (const GroupRow& g : generated())
    if (pred(g)) return g.group_id;
  ADD_FAILURE() << "no such group";
  return 0;
}

std::string text_of(const CommandError& e) {
  return command_error_text(e);
}

TEST(DemoBackend, AnswersTheDemoIdentityAndRefusals) {
  // What the demo answers in place of a scanned library's evidence, files and plans.
  DemoBackend demo{review::DismissalStore{}};
  const uint64_t verified =
      first_group([](const GroupRow& g) { return g.contract_tier == ContractTier::Verified; });

  EXPECT_EQ(demo.review_identity(),
            (ReviewIdentity{"mock-scan", 0, "mock-incarnation", "mock-pipeline-v1", 0, 0}));
  EXPECT_EQ(demo.group_count(), 50'000u);
  EXPECT_EQ(demo.skipped_invalid_count(), 0u);
  EXPECT_EQ(demo.library_root(), std::nullopt);
  EXPECT_EQ(demo.thumb_source(1), std::nullopt);

  const std::string kPromotionText =
      "demo mode: the demo library pre-grades contract tiers; promotion requires a real "
      "(non-mock://) library scan";
  const CommandError not_implemented{ce::NotImplemented{"promote_group", kPromotionText}};
  for (uint64_t id : {verified, uint64_t{0}, uint64_t{99'999}}) {
    auto answer = demo.promote_group(id);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), not_implemented) << id;
  }
  auto all = demo.promote_all();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), (CommandError{ce::NotImplemented{"promote_all", kPromotionText}}));

  const CommandError plan_refused{
      ce::PlanRefused{"demo mode: the demo library has no verification evidence and cannot "
                      "build an execution plan; select a real library"}};
  ASSERT_FALSE(demo.build_full_plan());
  EXPECT_EQ(demo.build_full_plan().error(), plan_refused);
  ASSERT_FALSE(demo.build_executable_subset());
  EXPECT_EQ(demo.build_executable_subset().error(), plan_refused);
  EXPECT_EQ(demo.review_revision(), 0u);

  ASSERT_TRUE(demo.dismiss_group(7));
  auto dismissed = demo.promote_group(7);
  ASSERT_FALSE(dismissed);
  EXPECT_EQ(dismissed.error(),
            (CommandError{ce::GroupDismissed{
                7, "group is dismissed: promotion refuses it until it is undismissed"}}));
}

TEST(DemoBackend, FreshReviewSummarisesThePreMarks) {
  // The marked groups are the Verified ones; their removals every member but the keeper.
  DemoBackend demo{review::DismissalStore{}};
  DecisionSummary expected;
  for (const GroupRow& g : generated()) {
    ++expected.groups_total;
    if (g.contract_tier != ContractTier::Verified) continue;
    ++expected.groups_with_marks;
    for (const ReviewMember& m : g.members) {
      if (m.mark != Mark::Remove) continue;
      ++expected.removals_marked;
      expected.removal_bytes += m.size_bytes;
    }
  }
  EXPECT_EQ(demo.decision_summary(), expected);
  EXPECT_EQ(demo.dismissal_summary(), (DismissalSummaryDto{0, 0}));
  EXPECT_TRUE(demo.list_series().series.empty());
}

TEST(DemoBackend, MarkUndoAndSeriesParametersCountAsChanges) {
  // A hand mark and its undo raise the revision once each; the series clamp stores 1 s and 2.
  DemoBackend demo{review::DismissalStore{}};
  const uint64_t unmarked = first_group(
      [](const GroupRow& g) { return g.contract_tier == ContractTier::Similar && !g.dismissed; });
  const uint64_t item = generated()[unmarked].members[0].item_id;

  auto marked = demo.set_member_mark(unmarked, item, Mark::Remove);
  ASSERT_TRUE(marked) << text_of(marked.error());
  EXPECT_EQ(marked->members[0].mark, Mark::Remove);
  EXPECT_EQ(demo.review_revision(), 1u);
  auto undone = demo.undo_mark();
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->mark, std::nullopt);
  EXPECT_EQ(undone->undo_depth, 0u);
  EXPECT_EQ(demo.review_revision(), 2u);

  const SeriesListDto series = demo.set_series_params(0, 0);
  EXPECT_EQ(series.window_ns, 1'000'000'000);
  EXPECT_EQ(series.min_size, 2u);
  EXPECT_TRUE(series.series.empty());  // captures a day apart never form a burst
  EXPECT_EQ(demo.review_revision(), 3u);

  // Reading, clearing the history and a refused change count nothing.
  demo.clear_mark_history();
  EXPECT_FALSE(demo.undo_mark());
  EXPECT_FALSE(demo.set_member_mark(99'999, 1, Mark::Keep));
  EXPECT_FALSE(demo.set_series_collapsed("series:none", true));
  EXPECT_EQ(demo.review_revision(), 3u);
}

TEST(DemoBackend, DismissalOutlivesTheReviewForItsRootOnly) {
  // A dismissal is written to the demo root's file and re-applied by the next build from it.
  quendry::testing::Scratch settings;
  const std::string photos = review::dismissals_path(settings.path(), "mock://Photos");
  const std::string other =
      review::dismissals_path(settings.path(), "mock://Pictures/Mock Library");
  {
    DemoBackend demo{review::load_dismissal_records(photos)};
    auto answer = demo.dismiss_group(7);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->detail.dismissed);
    EXPECT_EQ(demo.review_revision(), 1u);
  }
  const review::DismissalStore stored = review::load_dismissal_records(photos);
  ASSERT_EQ(stored.records.size(), 1u);
  const review::DismissalRecord& record = stored.records[0];
  EXPECT_EQ(record.member_fingerprints, demo_group_fingerprints(generated()[7]).value());
  EXPECT_EQ(record.pipeline_id, "mock-pipeline-v1");
  EXPECT_FALSE(record.promoted);
  EXPECT_TRUE(record.complete);

  DemoBackend again{review::load_dismissal_records(photos)};
  auto detail = again.group_detail(7);
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->dismissed);
  for (const MemberDto& m : detail->members) EXPECT_FALSE(m.mark || m.keep_reason);
  EXPECT_EQ(again.dismissal_summary(), (DismissalSummaryDto{1, 0}));
  EXPECT_EQ(again.review_revision(), 0u);

  DemoBackend elsewhere{review::load_dismissal_records(other)};
  EXPECT_FALSE(elsewhere.group_detail(7)->dismissed);
  EXPECT_EQ(elsewhere.dismissal_summary(), (DismissalSummaryDto{0, 0}));
}

TEST(DemoBackend, ARecordMadeForAVerifiedGroupCountsItsGroupBackNotStale) {
  // The demo never promotes a group, so such a record (from the file) never re-applies; it names
  // the group's files all the same, until the group is dismissed again.
  review::DismissalStore store;
  store.records = {
      {demo_group_fingerprints(generated()[7]).value(), "mock-pipeline-v1", true, true, 1}};
  DemoBackend demo{store};
  EXPECT_FALSE(demo.group_detail(7)->dismissed);
  EXPECT_EQ(demo.dismissal_summary(), (DismissalSummaryDto{0, 0, {}, 1, {7}}));
  ASSERT_TRUE(demo.dismiss_group(7));
  EXPECT_EQ(demo.dismissal_summary(), (DismissalSummaryDto{1, 0, {}, 0}));
}

TEST(DemoBackend, ProtectedRoleClearsRemovalsBelowItsFolderWithoutADiskOrALine) {
  // Roles are judged on path texts under "/mock-library"; Keep marks stay, nothing is printed
  // and no member path is opened or stat'ed.
  static std::atomic<int> demo_paths_touched{0};
  sys::Table watching = sys::real_table();
  watching.openat = [](int dirfd, const char* path, int flags, mode_t mode) {
    if (std::string_view(path).starts_with("/mock-library")) ++demo_paths_touched;
    return sys::real_table().openat(dirfd, path, flags, mode);
  };
  watching.fstatat = [](int dirfd, const char* path, struct stat* st, int flags) {
    if (std::string_view(path).starts_with("/mock-library")) ++demo_paths_touched;
    return sys::real_table().fstatat(dirfd, path, st, flags);
  };
  sys::ScopedTable scoped(watching);

  DemoBackend demo{review::DismissalStore{}};
  const DecisionSummary before = demo.decision_summary();
  uint64_t removes_below = 0;
  uint64_t bytes_below = 0;
  for (const GroupRow& g : generated())
    for (const ReviewMember& m : g.members)
      if (m.mark == Mark::Remove && m.path.starts_with("/mock-library/2016/")) {
        ++removes_below;
        bytes_below += m.size_bytes;
      }
  ASSERT_GT(removes_below, 0u);

  ::testing::internal::CaptureStderr();
  auto role = demo.add_folder_role("mock://Photos", "/mock-library/2016", FolderRole::Protected);
  const std::string err_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(role) << text_of(role.error());
  EXPECT_EQ(role->role_id, 1u);
  EXPECT_EQ(err_text, "");

  const DecisionSummary after = demo.decision_summary();
  EXPECT_EQ(after.removals_marked, before.removals_marked - removes_below);
  EXPECT_EQ(after.removal_bytes, before.removal_bytes - bytes_below);
  EXPECT_EQ(after.groups_with_marks, before.groups_with_marks);
  EXPECT_EQ(demo.review_revision(), 1u);
  EXPECT_EQ(demo.review_identity().role_revision, 1u);

  const auto rows = demo.list_folder_roles();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].member_count, 0u);
  EXPECT_TRUE(demo.group_detail(0));

  auto outside = demo.add_folder_role("mock://Photos", "/elsewhere", FolderRole::Protected);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind(), CommandErrorKind::RoleOutsideLibrary);
  EXPECT_EQ(demo.review_revision(), 1u);
  EXPECT_EQ(demo_paths_touched.load(), 0);
}

// Runs `body` and fails the test (ending the process: a deadlocked thread cannot be joined)
// when it has not finished within the limit.
void with_watchdog(std::chrono::seconds limit, const std::function<void()>& body) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, limit, [&] { return done; })) {
      std::fprintf(stderr, "watchdog: the threads did not finish; a deadlock?\n");
      std::abort();
    }
  });
  body();
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
}

TEST(DemoBackendStress, EightThreadsMixingEveryKindOfOperationFinish) {
  // Eight threads, each mixing changes and reads over every part of the state, on one back end.
  // The series-parameter change lists the series again after releasing its own lock, so it
  // cannot hold the series parameters while waiting for the groups that a mark holds first.
  quendry::testing::Scratch settings;
  const auto demo = build_demo_backend(
      review::load_dismissal_records(review::dismissals_path(settings.path(), "mock://Photos")));
  std::atomic<uint64_t> counted{0};
  std::atomic<bool> revision_fell{false};
  constexpr int kThreads = 8;
  constexpr int kRounds = 16;
  with_watchdog(std::chrono::seconds(480), [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        uint64_t last = 0;
        for (int r = 0; r < kRounds; ++r) {
          const uint64_t group = static_cast<uint64_t>(t * 1000 + r);
          const uint64_t item = generated()[group].members[1].item_id;
          switch ((t + r) % 8) {
            case 0:
              if (demo->set_member_mark(group, item, Mark::Keep)) ++counted;
              if (demo->undo_mark()) ++counted;
              break;
            case 1:
              demo->group_view(GroupViewDto{{},
                                            std::nullopt,
                                            MarkFilter::AnyMarked,
                                            std::nullopt,
                                            std::nullopt,
                                            std::nullopt});
              (void)demo->group_window(0, 50);
              break;
            case 2:
              if (demo->dismiss_group(group)) ++counted;
              (void)demo->dismissal_summary();
              break;
            case 3:
              if (demo->add_folder_role("mock://Photos",
                                        "/mock-library/" + std::to_string(2016 + t % 11),
                                        FolderRole::Preferred))
                ++counted;
              (void)demo->list_folder_roles();
              break;
            case 4:
              (void)demo->set_series_params(static_cast<int64_t>(r) * 1'000'000'000, 3);
              ++counted;
              (void)demo->list_series();
              break;
            case 5:
              if (demo->pin_member(group, item, true)) ++counted;
              (void)demo->group_detail(group);
              break;
            case 6:
              demo->clear_mark_history();
              (void)demo->decision_summary();
              (void)demo->removals_view(0, 20, RemovalsSortKey::SizeDesc);
              break;
            default:
              if (demo->redo_mark()) ++counted;
              (void)demo->folder_rollup();
              (void)demo->review_identity();
              break;
          }
          const uint64_t now = demo->review_revision();
          if (now < last) revision_fell = true;
          last = now;
        }
      });
    }
    for (auto& th : threads) th.join();
  });
  EXPECT_FALSE(revision_fell.load());
  EXPECT_EQ(demo->review_revision(), counted.load());
}

}  // namespace
}  // namespace quendry::backends
