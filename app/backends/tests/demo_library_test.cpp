// The demo library's generator: the random source, the shape rules every group follows, and the
// content itself, compared with an independent generator written in Python.
#include "app/backends/demo_library.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "app/backends/splitmix64.h"
#include "app/records/json_write.h"
#include "app/review/folder_roles.h"
#include "app/review/group_view.h"
#include "app/review/member_dto.h"
#include "engine/platform/hex.h"
#include "engine/platform/sha256.h"

namespace quendry::backends {
namespace {

using review::ContractTier;
using review::GroupRow;
using review::Mark;
using review::PerceptualTier;
using review::ReviewMember;

// The groups are generated once, on first use, and every test here shares them. Tests that change
// groups copy this vector first. TwoBuildsAreIdentical compares a fresh build against this cached
// one.
const std::vector<GroupRow>& demo() {
  static const std::vector<GroupRow> groups = generate_demo_groups();
  return groups;
}

// Collects everything the command writes to standard output, read in chunks of up to 64 KiB until
// fread returns 0. If the pipe cannot be opened, it returns an empty string without recording a
// failure, so the caller's use of the output is what fails.
std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[65536];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // A non-zero status from pclose is recorded as a test failure, but the output captured so far is
  // still returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

TEST(SplitMix64, FirstOutputsFromStateZeroMatchTheReferenceImplementation) {
  // The published reference (splitmix64.c) seeded with 0.
  SplitMix64 rng{0};
  // Three draws in a row check both the state increment and the mixing steps; changing either one
  // changes every expected value.
  EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(rng.next(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(rng.next(), 0x06C45D188009454Full);
}

// The pattern allows eleven years, four album folders, a four-digit image number with no leading
// zero, an optional _dup1 to _dup5 suffix and three extensions. Capture 1 is the year and capture
// 3 is the suffix.
TEST(DemoLibrary, EveryGroupFollowsTheShapeRules) {
  // Ids, member counts, paths, times, tiers, distances, pre-marks and edges of all groups.
  const std::regex path_re(R"(/mock-library/(20(1[6-9]|2[0-6]))/album-0[0-3]/IMG_[1-9]\d{3})"
                           R"((_dup[1-5])?\.(HEIC|JPG|PNG))");
  const auto& groups = demo();
  ASSERT_EQ(groups.size(), kDemoGroupCount);
  // Item ids run on from group to group, starting at 1, with no gaps.
  uint64_t next_item = 1;
  for (const GroupRow& g : groups) {
    SCOPED_TRACE("group " + std::to_string(g.group_id));
    // A group's id must equal its index in the vector.
    ASSERT_EQ(g.group_id, &g - groups.data());
    const size_t n = g.members.size();
    ASSERT_GE(n, 2u);
    ASSERT_LE(n, 6u);
    EXPECT_FALSE(g.promoted);
    EXPECT_FALSE(g.dismissed);
    if (g.contract_tier == ContractTier::Verified) {
      ASSERT_EQ(g.perceptual_tier, PerceptualTier::LooksIdentical);
    }
    // The year starts right after the 14-character "/mock-library/" prefix, so every member must
    // share the first member's year.
    const std::string year = g.members[0].path.substr(14, 4);
    for (size_t i = 0; i < n; ++i) {
      const ReviewMember& m = g.members[i];
      ASSERT_EQ(m.item_id, next_item++);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(m.path, match, path_re)) << m.path;
      EXPECT_EQ(match[1].str(), year);
      // Member 0 has no suffix and member i has "_dup<i>"; with at most six members the suffix
      // never exceeds _dup5, which the pattern also requires.
      EXPECT_EQ(match[3].str(), i == 0 ? "" : "_dup" + std::to_string(i));
      // Each member is one day (86,400 s) newer than the one before, and its capture time is the
      // same instant in nanoseconds.
      EXPECT_EQ(m.mtime, g.members[0].mtime + static_cast<int64_t>(i) * 86'400);
      ASSERT_EQ(m.captured_ns, m.mtime * 1'000'000'000);
      EXPECT_GE(m.size_bytes, 1'000'000u);
      EXPECT_LT(m.size_bytes, 25'000'000u + 4096);
      EXPECT_TRUE(m.width.has_value() && m.height.has_value());
      EXPECT_TRUE(m.has_file_id);
      EXPECT_FALSE(m.pinned || m.auto_marked || m.verified || m.unverified_reason);
      EXPECT_EQ(m.mark_origin, std::nullopt);
    }
    EXPECT_GE(g.members[0].mtime, 1'451'606'400);
    EXPECT_LT(g.members[0].mtime, 1'451'606'400 + 315'576'000);

    if (g.contract_tier == ContractTier::Verified) {
      EXPECT_EQ(g.max_hamming, 0);
      // Using >= makes the keeper the last member among those of the largest size; for sizes 5, 9,
      // 9 the keeper is index 2, not 1.
      size_t keeper = 0;
      for (size_t i = 0; i < n; ++i)
        if (g.members[i].size_bytes >= g.members[keeper].size_bytes) keeper = i;
      const std::string remove_reason = "auto: byte-equal to kept member (item_id " +
                                        std::to_string(g.members[keeper].item_id) + ")";
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(g.members[i].mark, i == keeper ? Mark::Keep : Mark::Remove);
        EXPECT_EQ(
            g.members[i].keep_reason,
            i == keeper ? "auto: byte-verified duplicate class; kept largest file" : remove_reason);
      }
    } else {
      // Only Verified groups have a distance of 0; LooksSimilar groups lie in 4 to 23 and the
      // remaining tier in 0 to 3.
      if (g.perceptual_tier == PerceptualTier::LooksSimilar) {
        EXPECT_GE(g.max_hamming, 4);
        EXPECT_LE(g.max_hamming, 23);
      } else {
        EXPECT_LE(g.max_hamming, 3);
      }
      // Only Verified groups carry pre-marks or reasons.
      for (const ReviewMember& m : g.members) EXPECT_FALSE(m.mark || m.keep_reason);
    }

    // The edges chain neighbouring members. The first edge carries the group's max distance and
    // the others half of it, rounded down: a max of 7 gives later edges of 3.
    ASSERT_EQ(g.edges.size(), n - 1);
    for (size_t e = 0; e < g.edges.size(); ++e) {
      EXPECT_EQ(g.edges[e].a_item_id, g.members[e].item_id);
      EXPECT_EQ(g.edges[e].b_item_id, g.members[e + 1].item_id);
      EXPECT_EQ(g.edges[e].tier, g.perceptual_tier);
      EXPECT_EQ(g.edges[e].rotation, "0");
      EXPECT_EQ(g.edges[e].hamming, e == 0 ? g.max_hamming : g.max_hamming / 2);
    }
  }
}

TEST(DemoLibrary, TwoBuildsAreIdentical) {
  // The content depends on nothing but the seed.
  EXPECT_EQ(generate_demo_groups(), demo());
}

TEST(DemoLibrary, DrawsReachEveryTierMemberCountAndFolder) {
  // The draws reach every outcome they can select, so no branch of the rules is dead.
  std::map<std::pair<PerceptualTier, ContractTier>, size_t> tiers;
  std::map<size_t, size_t> counts;
  std::map<std::string, size_t> folders;
  for (const GroupRow& g : demo()) {
    ++tiers[{g.perceptual_tier, g.contract_tier}];
    ++counts[g.members.size()];
    for (const ReviewMember& m : g.members) ++folders[std::string(review::parent_folder(m.path))];
  }
  // Three tier pairs, member counts 2 to 6 (five values) and 44 folders, all reached by the seed.
  EXPECT_EQ(tiers.size(), 3u);
  EXPECT_EQ(counts.size(), 5u);
  EXPECT_EQ(folders.size(), 44u);  // 11 years × 4 albums
}

TEST(DemoLibrary, DemoFingerprintsAreSortedAndComplete) {
  // Every demo member has a stable id, so every group has a fingerprint list, sorted bytewise.
  const auto lists = demo_fingerprint_lists(demo());
  ASSERT_EQ(lists.size(), kDemoGroupCount);
  const GroupRow& g = demo()[3];
  ASSERT_TRUE(lists[3].has_value());
  ASSERT_EQ(lists[3]->size(), g.members.size());
  EXPECT_TRUE(std::is_sorted(lists[3]->begin(), lists[3]->end()));
  for (const ReviewMember& m : g.members) {
    // A demo fingerprint is built from the item id as a file id, the size and the mtime in
    // nanoseconds.
    const review::MemberFingerprint f{"mock-fid-" + std::to_string(m.item_id), m.size_bytes,
                                      m.mtime * 1'000'000'000};
    EXPECT_NE(std::find(lists[3]->begin(), lists[3]->end(), f), lists[3]->end());
  }
  for (const auto& list : lists) EXPECT_TRUE(list.has_value());
}

TEST(DemoLibrary, NarrowedFingerprintListsDismissTheSameGroups) {
  // Re-applying records over the lists computed only for the groups records can name dismisses
  // exactly the groups the full lists do, whatever the records hold.
  const auto full = demo_fingerprint_lists(demo());
  auto record_of = [&](uint64_t group) {
    return review::DismissalRecord{*full[group], std::string(kDemoPipelineId), false, true, 0};
  };
  std::vector<review::DismissalRecord> records = {record_of(0), record_of(7), record_of(49'999)};
  // A group whose sorted list starts with a member other than its first ("mock-fid-10" sorts
  // before "mock-fid-9").
  uint64_t crossing = 0;
  // Finds the first group whose sorted list does not begin with its first member: items 9 and 10
  // give "mock-fid-10" first, because the bytewise comparison puts '1' before '9'.
  while (full[crossing]->front().file_id ==
         "mock-fid-" + std::to_string(demo()[crossing].members.front().item_id))
    ++crossing;
  records.push_back(record_of(crossing));
  // The partial, foreign, out-of-range and empty records below are each expected to dismiss
  // nothing, so only the four whole records count.
  auto partial = record_of(20);  // one member short: matches nothing
  partial.member_fingerprints.pop_back();
  records.push_back(partial);
  auto foreign = record_of(30);  // a scanned library's file id
  foreign.member_fingerprints.front().file_id = "2049:1234";
  records.push_back(foreign);
  auto past_the_end = record_of(40);
  past_the_end.member_fingerprints.front().file_id = "mock-fid-999999999";
  records.push_back(past_the_end);
  records.push_back(review::DismissalRecord{{}, std::string(kDemoPipelineId), false, true, 0});

  std::vector<GroupRow> by_full = demo();
  std::vector<GroupRow> by_narrowed = demo();
  // The narrowed lists cover only the groups that the records can name, yet they must produce
  // identical rows, not just the same dismissed ids.
  review::apply_dismissals(by_full, full, records, kDemoPipelineId);
  review::apply_dismissals(by_narrowed, demo_fingerprint_lists_for(demo(), records), records,
                           kDemoPipelineId);
  std::vector<uint64_t> dismissed;
  for (const GroupRow& g : by_full)
    if (g.dismissed) dismissed.push_back(g.group_id);
  // Sorted because crossing may fall anywhere, while dismissed is collected in group order.
  std::vector<uint64_t> named = {0, 7, crossing, 49'999};
  std::sort(named.begin(), named.end());
  EXPECT_EQ(dismissed, named);
  EXPECT_EQ(by_narrowed, by_full);
}

TEST(DemoLibrary, ContentEqualsTheIndependentGenerator) {
  // Every group's detail record, hashed, plus three details in full (one a Verified group whose
  // largest size is shared, which keeps the last of the equals).
  const std::string script =
      std::string(QUENDRY_SOURCE_DIR) + "/app/backends/tests/demo_library.py";
  const auto expected =
      nlohmann::json::parse(run_capture("python3 " + script + " --detail 0 --detail 1"));
  // The script must report at least one Verified group whose largest size is shared, so the
  // last-of-equals rule is checked against it.
  ASSERT_FALSE(expected.at("tied_keepers").empty());
  const uint64_t tied_group = expected.at("tied_keepers")[0].get<uint64_t>();

  const review::FolderRoleTable roles = review::demo_folder_role_table();
  // Every group's detail reply, each followed by a newline, is hashed as one text; a change in any
  // group's detail changes the digest.
  std::string all;
  for (const GroupRow& g : demo()) {
    all += reply_text(review::group_detail_of(roles, g));
    all += '\n';
  }
  const auto digest = sha256(all);
  EXPECT_EQ(hex_lower(digest.data(), digest.size()),
            expected.at("content_digest").at("sha256").get<std::string>());
  for (uint64_t id : {uint64_t{0}, uint64_t{1}}) {
    // Comparing parsed JSON ignores whitespace and key order, so only the values have to agree.
    EXPECT_EQ(nlohmann::json::parse(reply_text(review::group_detail_of(roles, demo()[id]))),
              expected.at("details").at(std::to_string(id)))
        << "group " << id;
  }
  EXPECT_EQ(nlohmann::json::parse(reply_text(review::group_detail_of(roles, demo()[tied_group]))),
            expected.at("tied_detail"));
}

}  // namespace
}  // namespace quendry::backends
