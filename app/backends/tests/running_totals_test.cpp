// The decision summary, the report accounting and the dismissal summary the back end keeps as
// running totals: after every kind of change they answer what a walk of the whole review does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "app/review/dismiss.h"
#include "app/review/removals.h"
#include "app/review/store/dismissal_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::backends {
namespace {

using quendry::testing::Scratch;
using quendry::testing::write_file;
using testing::chain_edges;

// Bundles the three totals so that the defaulted == compares the commands' answers with a walk's
// answers field by field, and any one total that differs fails the check.
struct Answers {
  DecisionSummary decision;
  ReportAccounting accounting;
  DismissalSummaryDto dismissals;
  bool operator==(const Answers&) const = default;
};

// Flattens every total into one line of numbers in field order, so that a failed comparison prints
// both sides for the eye; group ids 0 and 4, for example, print as "[0 4]".
std::string describe(const Answers& a) {
  const auto& d = a.decision;
  const auto& r = a.accounting;
  auto n = [](uint64_t v) { return std::to_string(v); };
  auto ids = [&](const DismissalSummaryDto& s) {
    std::string out;
    // A space goes in only once out already holds an id, so the list has no leading space.
    for (uint64_t id : s.dismissed_before_rescan_group_ids) out += (out.empty() ? "" : " ") + n(id);
    return out;
  };
  return "decision {" + n(d.groups_total) + " " + n(d.groups_with_marks) + " " +
         n(d.removals_marked) + " " + n(d.removal_bytes) + " " + n(d.skipped_invalid) +
         "} accounting {" + n(r.reclaimable_bytes) + " " + n(r.reclaimable_files) + " " +
         n(r.needs_verification_bytes) + " " + n(r.needs_verification_files) + " " +
         n(r.dismissed_bytes) + " " + n(r.dismissed_groups) + " " + n(r.protected_bytes) + " " +
         n(r.protected_files) + " " + n(r.skipped_invalid) + " " + n(r.plan_ineligible_groups) +
         "} dismissals {" + n(a.dismissals.active) + " " + n(a.dismissals.stale_records) + " " +
         n(a.dismissals.dismissed_before_rescan) + " [" + ids(a.dismissals) + "]}";
}

class RunningTotalsTest : public ::testing::Test {
 protected:
  Scratch dir;
  // The library root and the dismissal store's file both live in the fixture's scratch folder.
  std::string lib = dir / "lib";
  std::string store_path = dir / "dismissals.json";

  // A real file, so that promotion verifies it; every content has its own size.
  pipeline::MemberRecord member(const std::string& name, const std::string& bytes) {
    // The bytes are written to disk and stat'ed, so the file id and size come from the real file
    // rather than being made up.
    const std::string path = lib + "/" + name;
    write_file(path, bytes);
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    pipeline::MemberRecord m;
    m.path = path;
    m.file_id = file_id_text(st, path);
    m.size_bytes = static_cast<uint64_t>(st.st_size);
    // The recorded mtime is a fixed base plus the content length, not the file's own time: "zero"
    // gives base + 4 ns. The two members of group 4 have equal lengths, so they share size and
    // mtime and differ only in their bytes.
    m.mtime_ns = int64_t{1'600'000'000} * 1'000'000'000 + static_cast<int64_t>(bytes.size());
    return m;
  }

  // What the commands answered.
  static Answers answered(const EngineBackend& e) {
    // Reads the running totals through the back end's own commands.
    return {e.decision_summary(), e.report_accounting(), e.dismissal_summary()};
  }

  // What a walk of every group answers, with the records as the store's file holds them.
  Answers walked(const EngineBackend& e) const {
    // The records come from the store's file, not from the engine, so the walk sees whatever the
    // engine last saved there.
    const auto records = review::load_dismissal_records(store_path).records;
    // The state lock is held until the walk returns, so groups, identity map and roles are all
    // read from one consistent state.
    auto state = e.lock_state();
    std::vector<std::optional<review::FingerprintList>> lists;
    for (const review::GroupRow& g : state->groups) {
      std::vector<std::optional<review::MemberFingerprint>> members;
      for (const review::ReviewMember& m : g.members)
        members.push_back(review::member_fingerprint_of(state->identity_map, m));
      // One fingerprint list per group, in group order, so that lists stays index-aligned with
      // state->groups.
      lists.push_back(review::group_fingerprints(members));
    }
    const uint64_t skipped = e.skipped_invalid_count();
    // Each total is recomputed from scratch by its _impl function over the whole review, with no
    // running state.
    return {review::decision_summary_impl(state->groups, skipped),
            review::report_accounting_impl(state->groups, state->roles, skipped),
            review::dismissal_summary_impl(state->groups, lists, records, testing::kTestPipeline)};
  }
};

TEST_F(RunningTotalsTest, EveryKindOfChangeLeavesTheAnswersOfAWalk) {
  // Groups 0-2 verify and pre-mark; group 3 starts dismissed by its stored record; group 4 has
  // one member that differs, so it is promoted but not pre-marked; group 5 is never promoted and
  // one of its members has no file id, so its dismissal record is incomplete (stale at once).
  std::vector<std::vector<pipeline::MemberRecord>> members = {
      {member("keep/a0.jpg", "zero"), member("copies/a0.jpg", "zero")},
      {member("keep/a1.jpg", "one-1"), member("copies/a1.jpg", "one-1"),
       member("safe/a1.jpg", "one-1")},
      {member("keep/a2.jpg", "two-22"), member("safe/a2.jpg", "two-22")},
      {member("keep/a3.jpg", "three-333"), member("copies/a3.jpg", "three-333")},
      {member("keep/a4.jpg", "four-4444"), member("copies/a4.jpg", "FOUR-4444")},
      {member("keep/a5.jpg", "five-55555"), member("copies/a5.jpg", "five-55555")},
  };
  // members[5][1] is copies/a5.jpg, item 13.
  members[5][1].file_id.reset();
  pipeline::MatchOutcome outcome;
  outcome.scan_id = "scan";
  outcome.incarnation = "inc";
  outcome.pipeline_id = testing::kTestPipeline;
  for (const auto& group : members) {
    pipeline::GroupRecord g;
    g.members = group;
    g.edges = chain_edges(group.size());
    // Every edge is made Identical, so any difference between members, as in group 4, comes from
    // the files themselves.
    for (auto& e : g.edges) e.match_class = pipeline::MatchClass::Identical;
    outcome.groups.push_back(std::move(g));
  }
  auto fingerprints = [](const std::vector<pipeline::MemberRecord>& group) {
    review::FingerprintList list;
    for (const auto& m : group) list.push_back({*m.file_id, m.size_bytes, m.mtime_ns});
    // Sorting gives a record the same list whatever the member order; *m.file_id is only reached
    // for groups 3 and 0, whose members all have ids.
    std::sort(list.begin(), list.end());
    return list;
  };
  review::DismissalStore store;
  store.path = store_path;
  store.records = {
      {fingerprints(members[3]), testing::kTestPipeline, false, true, 1},
      {{{"9:9", 1, 1}}, testing::kTestPipeline, false, true, 2},  // names no group
      // Names group 0 dismissed after it was verified: the group is back, the record not stale.
      {fingerprints(members[0]), testing::kTestPipeline, true, true, 3},
  };
  // The store is saved before the engine is built, so the engine starts from these three records.
  ASSERT_TRUE(review::save_dismissals(store));
  auto engine = build_engine_backend(outcome, store);
  ASSERT_TRUE(bind_library_root(*engine, lib).ok());
  EngineBackend& e = *engine;

  // These role ids are filled in by earlier steps and read by later ones, such as the step that
  // releases the protected folder.
  uint64_t protected_role = 0;
  uint64_t preferred_role = 0;
  // Item ids run from 1 in member order: group 0 holds 1-2, group 1 3-5, group 2 6-7,
  // group 3 8-9, group 4 10-11, group 5 12-13.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"a hand removal in a group never promoted",
       [&] { ASSERT_TRUE(e.set_member_mark(5, 13, Mark::Remove)); }},
      {"promotion of groups 0, 1, 2 and 4",
       [&] {
         // Groups 3 and 5 stay unpromoted: 3 starts dismissed and 5 holds the member without an
         // id.
         for (uint64_t g : {0u, 1u, 2u, 4u}) ASSERT_TRUE(e.promote_group(g).ok());
       }},
      {"a planned copy kept", [&] { ASSERT_TRUE(e.set_member_mark(0, 2, Mark::Keep)); }},
      {"a mark cleared", [&] { ASSERT_TRUE(e.set_member_mark(1, 4, std::nullopt)); }},
      {"undo", [&] { ASSERT_TRUE(e.undo_mark()); }},
      {"redo", [&] { ASSERT_TRUE(e.redo_mark()); }},
      {"undo twice", [&] { ASSERT_TRUE(e.undo_mark() && e.undo_mark()); }},
      {"a removal pinned", [&] { ASSERT_TRUE(e.pin_member(2, 7, true)); }},
      {"unpinned", [&] { ASSERT_TRUE(e.pin_member(2, 7, false)); }},
      {"a hand removal in a group that is only similar",
       [&] { ASSERT_TRUE(e.set_member_mark(4, 11, Mark::Remove)); }},
      {"a marked group dismissed", [&] { ASSERT_TRUE(e.dismiss_group(1)); }},
      {"the stored dismissal undone", [&] { ASSERT_TRUE(e.undismiss_group(3)); }},
      {"a removal in the group shown again",
       [&] { ASSERT_TRUE(e.set_member_mark(3, 9, Mark::Remove)); }},
      {"dismissed again", [&] { ASSERT_TRUE(e.dismiss_group(3)); }},
      {"a protected folder holding planned removals",
       [&] {
         // safe/ holds safe/a1.jpg and safe/a2.jpg, items 5 and 7, which makes planned removals
         // protected.
         auto role = e.add_folder_role(lib, lib + "/safe", FolderRole::Protected);
         ASSERT_TRUE(role);
         protected_role = role->role_id;
       }},
      {"a never-auto-mark folder",
       [&] { ASSERT_TRUE(e.add_folder_role(lib, lib + "/copies", FolderRole::NeverAutoMark)); }},
      {"a preferred folder and its rank",
       [&] {
         auto role = e.add_folder_role(lib, lib + "/keep", FolderRole::Preferred);
         ASSERT_TRUE(role);
         preferred_role = role->role_id;
         ASSERT_TRUE(e.set_preferred_rank(preferred_role, 3));
       }},
      {"a rule over every group",
       [&] {
         // Here the last field is false. In the next step it is true, the step the table calls a
         // dry try, and its answers must still equal the walk.
         e.apply_bulk_rule(BulkRuleDto{{KeepPreference::Largest}, RuleScope::All, false});
       }},
      {"a rule tried dry",
       [&] {
         e.apply_bulk_rule(BulkRuleDto{{KeepPreference::Oldest}, RuleScope::All, true});
       }},
      {"the rule's marks cleared", [&] { e.clear_rule_marks(); }},
      {"the protected folder released", [&] { ASSERT_TRUE(e.remove_folder_role(protected_role)); }},
      {"a removal in the released folder",
       [&] { ASSERT_TRUE(e.set_member_mark(2, 7, Mark::Remove)); }},
      {"the first dismissal undone", [&] { ASSERT_TRUE(e.undismiss_group(1)); }},
      {"a group dismissed with a member without id", [&] { ASSERT_TRUE(e.dismiss_group(5)); }},
      {"and undismissed", [&] { ASSERT_TRUE(e.undismiss_group(5)); }},
      {"a refused mark changes nothing",
       [&] { ASSERT_FALSE(e.set_member_mark(3, 9, Mark::Keep)); }},
      {"the verified group that is back dismissed again", [&] { ASSERT_TRUE(e.dismiss_group(0)); }},
      {"and undismissed", [&] { ASSERT_TRUE(e.undismiss_group(0)); }},
  };

  // This first check covers the state right after the build and the binding, before any step has
  // run.
  const Answers first = walked(e);
  ASSERT_EQ(answered(e), first) << describe(answered(e)) << "\nwalk: " << describe(first);
  // The id list holds group 0, whose record names it dismissed after it was verified.
  EXPECT_EQ(first.dismissals, (DismissalSummaryDto{1, 1, {}, 1, {0}}));
  // seen keeps the answers after every step, so that moved can tell later whether each total ever
  // changed.
  std::vector<Answers> seen = {first};
  for (const auto& [name, change] : steps) {
    change();
    // An ASSERT inside a step's lambda returns only from the lambda, so a fatal failure is checked
    // here to stop the test with the step's name.
    ASSERT_FALSE(HasFatalFailure()) << name;
    // Nothing runs between the walk and the answers, so both describe the same state.
    const Answers expected = walked(e);
    const Answers got = answered(e);
    ASSERT_EQ(got, expected) << "after: " << name << "\nanswered: " << describe(got)
                             << "\nwalk:     " << describe(expected);
    seen.push_back(got);
  }
  // The table moved every total the answers hold at least once; a total never moved would not
  // have been checked against the walk.
  auto moved = [&](auto field) {
    // Returns true as soon as any recorded state's value differs from the starting one.
    for (const Answers& a : seen)
      if (field(a) != field(first)) return true;
    return false;
  };
  // Totals not listed here, such as removals_marked and the file counts, are still compared after
  // each step; they are just not required to move.
  EXPECT_TRUE(moved([](const Answers& a) { return a.decision.groups_total; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.decision.groups_with_marks; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.decision.removal_bytes; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.accounting.reclaimable_bytes; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.accounting.needs_verification_bytes; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.accounting.dismissed_bytes; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.accounting.protected_bytes; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.accounting.plan_ineligible_groups; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.dismissals.active; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.dismissals.stale_records; }));
  EXPECT_TRUE(moved([](const Answers& a) { return a.dismissals.dismissed_before_rescan; }));
}

}  // namespace
}  // namespace quendry::backends
