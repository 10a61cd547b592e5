// Building an engine back end from comparison outcomes, binding it, and the scan driver's stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "app/backends/engine_build.h"
#include "app/backends/engine_scan.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "app/review/dismiss.h"
#include "app/review/group_view.h"
#include "app/review/store/dismissal_file.h"
#include "app/review/testing/same_folder_table.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::backends {
namespace {

using testing::chain_edges;
using testing::kTestPipeline;
using testing::synthetic_member;
using testing::synthetic_outcome;

// Builds a group record from the given members and edges, both moved in; every other field keeps
// its default.
pipeline::GroupRecord group_of(std::vector<pipeline::MemberRecord> members,
                               std::vector<pipeline::PairMatch> edges) {
  pipeline::GroupRecord g;
  g.members = std::move(members);
  g.edges = std::move(edges);
  return g;
}

// Makes an edge between two member positions within a group, with the given distance and class;
// its rotation keeps its default, which the tiers test expects to list as "0".
pipeline::PairMatch edge(uint64_t a, uint64_t b, uint32_t hamming, pipeline::MatchClass c) {
  pipeline::PairMatch e;
  e.a = a;
  e.b = b;
  e.hamming = hamming;
  e.match_class = c;
  return e;
}

// Uses at(), so a missing member throws and fails the test instead of reading past the end.
const MemberDto& member(const GroupDetailDto& g, size_t i) {
  return g.members.at(i);
}

// Item ids come from each member's position: groups in order, then members within a group, counted
// from 1 across the whole outcome.
TEST(EngineBuild, ItemIdsAreDenseInGroupThenMemberOrder) {
  // Three groups of 2, 3 and 2 members hold the item ids 1 to 7.
  auto outcome = synthetic_outcome(3, 2);
  // The 99 goes into the member's recorded identity only; the item id is still 5, because ids come
  // from position and not from recorded values.
  outcome.groups[1].members.push_back(synthetic_member("/photos/extra.jpg", 99));
  outcome.groups[1].edges = chain_edges(3);
  // An empty dismissal store is passed, so no group starts dismissed.
  auto engine = build_engine_backend(outcome, {});
  std::vector<std::vector<uint64_t>> ids;
  for (uint64_t g = 0; g < engine->group_count(); ++g) {
    const auto detail = engine->group_detail(g);
    ASSERT_TRUE(detail);
    ids.emplace_back();
    for (const MemberDto& m : detail->members) ids.back().push_back(m.item_id);
  }
  EXPECT_EQ(ids, (std::vector<std::vector<uint64_t>>{{1, 2}, {3, 4, 5}, {6, 7}}));
}

// Traced cases: -5 stored as unsigned reads negative as signed, so it lists 0, and so does uint64
// max (-1 as signed); 1'999'999'999 ns lists 1 s; -1'500'000'000 ns lists -1 (truncation, where
// flooring would give -2); -999'999'999 ns lists 0; 1<<62 fits in int64 and is kept.
TEST(EngineBuild, MembersTakeTheirRecordedValues) {
  // Sizes that read as negative list as 0; times truncate toward zero to whole seconds.
  struct Case {
    uint64_t size;
    int64_t mtime_ns;
    uint64_t listed_size;
    int64_t listed_mtime;
  } cases[] = {
      {static_cast<uint64_t>(int64_t{-5}), 0, 0, 0},
      {std::numeric_limits<uint64_t>::max(), 1'999'999'999, 0, 1},
      {9270, -1'500'000'000, 9270, -1},
      {1, -999'999'999, 1, 0},
      {uint64_t{1} << 62, 1'614'834'367'123'456'789, uint64_t{1} << 62, 1'614'834'367},
  };
  pipeline::MatchOutcome outcome = synthetic_outcome(0, 0);
  std::vector<pipeline::MemberRecord> members;
  for (size_t i = 0; i < std::size(cases); ++i)
    members.push_back(
        synthetic_member("/p/" + std::to_string(i), i, cases[i].size, cases[i].mtime_ns));
  // chain_edges links all five members, so they form one group.
  outcome.groups.push_back(group_of(members, chain_edges(members.size())));
  auto engine = build_engine_backend(outcome, {});
  auto detail = engine->group_detail(0);
  ASSERT_TRUE(detail);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(member(*detail, i).size_bytes, cases[i].listed_size);
    EXPECT_EQ(member(*detail, i).mtime_unix, cases[i].listed_mtime);
    // The thumbnail source keeps the recorded values, size as a signed number.
    auto source = engine->thumb_source(i + 1);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->size_bytes, static_cast<int64_t>(cases[i].size));
    EXPECT_EQ(source->mtime_ns, cases[i].mtime_ns);
    // The number passed to synthetic_member shows up in the file id after the "7:" prefix.
    EXPECT_EQ(source->file_id, "7:" + std::to_string(i));
  }
}

// Each unit of rotation is 90 degrees, listed as decimal text with no wrap at a full turn: 4 gives
// "360" and 255 gives 255 × 90 = 22950.
TEST(EngineBuild, EdgeRotationsAreInDegrees) {
  const std::pair<uint8_t, const char*> cases[] = {{0, "0"},   {1, "90"},  {2, "180"},
                                                   {3, "270"}, {4, "360"}, {255, "22950"}};
  pipeline::MatchOutcome outcome = synthetic_outcome(0, 0);
  std::vector<pipeline::PairMatch> edges;
  std::vector<pipeline::MemberRecord> members;
  // The loop runs one step past the case count, giving 7 members for 6 edges, so the chain k→k+1
  // covers every member.
  for (size_t k = 0; k <= std::size(cases); ++k)
    members.push_back(synthetic_member("/p/" + std::to_string(k), k));
  for (size_t k = 0; k < std::size(cases); ++k) {
    // Edge endpoints are member positions within the group.
    pipeline::PairMatch e = edge(k, k + 1, 0, pipeline::MatchClass::Identical);
    e.rotation = cases[k].first;
    edges.push_back(e);
  }
  outcome.groups.push_back(group_of(members, edges));
  auto detail = build_engine_backend(outcome, {})->group_detail(0);
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->edges.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(detail->edges[k].rotation, cases[k].second) << int{cases[k].first};
}

// Traced cases: a single Similar edge makes the tier LooksSimilar; 70'000 does not fit in 16 bits
// and lists 65'535; a group with no edges reads LooksIdentical with distance 0.
TEST(EngineBuild, TiersAndDistancesComeFromTheEdges) {
  // One similar edge makes the group look similar; every group starts contract-tier Similar and
  // unpromoted, its largest distance held at 16 bits.
  using pipeline::MatchClass;
  struct Case {
    std::vector<pipeline::PairMatch> edges;
    PerceptualTier tier;
    uint16_t max_hamming;
  } cases[] = {
      {{edge(0, 1, 3, MatchClass::Identical), edge(1, 2, 5, MatchClass::Identical)},
       PerceptualTier::LooksIdentical,
       5},
      {{edge(0, 1, 3, MatchClass::Identical), edge(1, 2, 9, MatchClass::Similar)},
       PerceptualTier::LooksSimilar,
       9},
      {{edge(0, 1, 70'000, MatchClass::Identical), edge(0, 2, 0, MatchClass::Identical)},
       PerceptualTier::LooksIdentical,
       65'535},
      {{}, PerceptualTier::LooksIdentical, 0},
  };
  pipeline::MatchOutcome outcome = synthetic_outcome(0, 0);
  // n keeps counting across groups, so group i holds items 3i+1 to 3i+3.
  uint64_t n = 0;
  for (const Case& c : cases) {
    std::vector<pipeline::MemberRecord> members;
    // Every case gets three members whatever its edges, so the edgeless case still forms a group.
    for (int k = 0; k < 3; ++k, ++n)
      members.push_back(synthetic_member("/p/" + std::to_string(n), n));
    outcome.groups.push_back(group_of(members, c.edges));
  }
  auto engine = build_engine_backend(outcome, {});
  // The request asks for up to 10 rows from row 0; only 4 groups exist.
  auto window = engine->group_window(0, 10);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto detail = engine->group_detail(i);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->perceptual_tier, cases[i].tier);
    EXPECT_EQ(detail->contract_tier, ContractTier::Similar);
    EXPECT_FALSE(detail->promoted);
    EXPECT_FALSE(detail->dismissed);
    ASSERT_EQ(detail->edges.size(), cases[i].edges.size());
    for (size_t e = 0; e < cases[i].edges.size(); ++e) {
      // Edge positions are group-relative, so the item id is the group's first id (3i+1) plus the
      // position: case 2's edge (0, 2) gives items 7 and 9.
      EXPECT_EQ(detail->edges[e].a_item_id, 3 * i + 1 + cases[i].edges[e].a);
      EXPECT_EQ(detail->edges[e].b_item_id, 3 * i + 1 + cases[i].edges[e].b);
      EXPECT_EQ(detail->edges[e].rotation, "0");
    }
    // The largest distance is a group-window field (row i, 16 bits at 50).
    const size_t at = 32 + 96 * i + 50;
    // The two bytes are combined low byte first.
    EXPECT_EQ(window[at] | (window[at + 1] << 8), cases[i].max_hamming);
  }
}

// Builds the record a stored dismissal of g would hold: fingerprints of the members that have a
// file id, sorted, with the descriptor and completeness flag given.
review::DismissalRecord record_for(const pipeline::GroupRecord& g, const std::string& pipeline_id,
                                   bool complete = true) {
  review::DismissalRecord r;
  for (const auto& m : g.members)
    if (m.file_id) r.member_fingerprints.push_back({*m.file_id, m.size_bytes, m.mtime_ns});
  // Sorted, the order the ops tests expect a saved record to use.
  std::sort(r.member_fingerprints.begin(), r.member_fingerprints.end());
  r.pipeline_id = pipeline_id;
  r.complete = complete;
  return r;
}

TEST(EngineBuild, StoredDismissalsApplyOnlyToTheSameGroupUnderTheSameDescriptor) {
  // A record dismisses its group only when it is complete, was written under the running
  // descriptor and lists exactly the group's members.
  const auto base = synthetic_outcome(1, 3);
  const auto& g = base.groups[0];
  struct Case {
    const char* name;
    review::DismissalRecord record;
    bool member_without_id;
    bool dismissed;
  } cases[] = {
      {"same descriptor", record_for(g, kTestPipeline), false, true},
      {"another descriptor", record_for(g, "test-pipeline/2"), false, false},
      {"incomplete record", record_for(g, kTestPipeline, false), false, false},
      {"a member without a file id", record_for(g, kTestPipeline), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case copies the base outcome, so the member appended for one case does not reach the
    // others.
    auto outcome = base;
    // The record was built from the three-member base, so the appended id-less member makes the
    // group differ from the record, and the record no longer dismisses it.
    if (c.member_without_id)
      outcome.groups[0].members.push_back([] {
        auto m = synthetic_member("/p/no-id", 0);
        m.file_id.reset();
        return m;
      }());
    review::DismissalStore store;
    store.records.push_back(c.record);
    auto engine = build_engine_backend(outcome, store);
    EXPECT_EQ(engine->group_detail(0)->dismissed, c.dismissed);
    // The summary's active count follows whether the stored record was applied.
    EXPECT_EQ(engine->dismissal_summary().active, c.dismissed ? 1u : 0u);
  }
}

TEST(EngineBuild, TheFolderTableDescribesTheBuiltGroups) {
  // Groups spread over a few folders, one of them dismissed by a stored record.
  const auto outcome = synthetic_outcome(40, 3, 7);
  review::DismissalStore store;
  store.records.push_back(record_for(outcome.groups[5], kTestPipeline));
  auto engine = build_engine_backend(outcome, store);
  const auto state = engine->lock_state();
  ASSERT_TRUE(state->groups[5].dismissed);
  // Rebuilding the table from the group rows must give the stored one, so the table built with the
  // engine already reflects the dismissal of group 5.
  EXPECT_TRUE(review::testing::same_folder_table(state->folder_table,
                                                 review::build_folder_table(state->groups)));
  EXPECT_EQ(state->folder_table.folders.size(), 7u);
}

TEST(EngineBuild, BindingResolvesTheFolderAndCountsOnce) {
  quendry::testing::Scratch tmp;
  std::filesystem::create_directories(tmp / "lib");
  // The symlink lets the test check that binding stores the resolved target, not the path it was
  // given.
  std::filesystem::create_directory_symlink(tmp / "lib", tmp / "link");
  auto engine = build_engine_backend(synthetic_outcome(2, 2), {});
  EXPECT_EQ(engine->review_revision(), 0u);
  EXPECT_FALSE(engine->library_root());

  // A path that does not exist is refused and changes neither the root nor the revision.
  auto missing = bind_library_root(*engine, tmp / "gone");
  EXPECT_FALSE(missing);
  EXPECT_FALSE(engine->library_root());
  EXPECT_EQ(engine->review_revision(), 0u);

  // The trailing slash and the link are both resolved; only this successful bind moves the
  // revision, from 0 to 1.
  ASSERT_TRUE(bind_library_root(*engine, tmp / "link/"));
  EXPECT_EQ(engine->library_root(), std::filesystem::canonical(tmp / "lib").string());
  EXPECT_EQ(engine->review_revision(), 1u);
}

TEST(EngineScan, CachePathRefusalsNameWhatFailed) {
  // A root that cannot be read and a caches folder that cannot be made each give their text.
  quendry::testing::Scratch tmp;
  std::filesystem::create_directories(tmp / "lib");
  quendry::testing::write_file(tmp / "blocked", "a file where the data folder should be");
  // The first argument is the settings folder where caches are made, the second the library root.
  auto missing = fingerprint_cache_path(tmp / "settings", tmp / "gone");
  ASSERT_FALSE(missing);
  // rfind(prefix, 0) == 0 is a starts-with test; the system error text after ": " varies by
  // platform, so only the prefix is compared.
  EXPECT_EQ(missing.error().rfind("cannot stat library root " + tmp / "gone" + ": ", 0), 0u)
      << missing.error();
  // "blocked" is a regular file, so its caches subfolder cannot be created.
  auto blocked = fingerprint_cache_path(tmp / "blocked", tmp / "lib");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("cannot create cache dir " + tmp / "blocked/caches: ", 0), 0u)
      << blocked.error();
}

TEST(EngineScan, ACancelledScanStopsBeforeTheComparison) {
  // With the token set before the walk, the answer is "cancelled" (not a comparison failure),
  // and the counters stay where the scan left them.
  quendry::testing::Scratch tmp;
  quendry::testing::write_file(tmp / "lib/a.bmp", std::string(100, 'x'));
  auto cache = fingerprint_cache_path(tmp / "settings", tmp / "lib");
  ASSERT_TRUE(cache) << cache.error();
  auto token = new_cancel_token();
  // Cancellation is requested before the scan starts.
  request_cancel(token);
  auto progress = pipeline::new_scan_progress();
  auto answer = run_scan_and_match(*cache, tmp / "lib", "test-scan", 1, token, progress);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().cancelled);
  // A cancellation carries no message; the cancelled flag alone tells it apart from a comparison
  // failure.
  EXPECT_EQ(answer.error().message, "");
  // Nothing was decoded, so the scan stopped before reading a.bmp.
  EXPECT_EQ(progress->decoded.load(), 0u);
}

}  // namespace
}  // namespace quendry::backends
