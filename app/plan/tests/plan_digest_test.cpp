// The plan digest against an independent writer of its byte stream, and its sensitivity to
// every field a plan carries.
#include "app/plan/plan_digest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "engine/platform/json_text.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::plan {
namespace {

using mutate::PlanGroup;
using mutate::PlanRemoval;
using mutate::PlanTier;
using mutate::ReviewedFile;

// Baseline plan of one group with one survivor and one removal that share the same 64-character
// hash and size; each edit in the sensitivity test changes exactly one field of this plan.
PlanGroup one_group() {
  PlanGroup g;
  g.group_id = "inc-7:3:g0";
  g.tier = PlanTier::verified;
  g.survivor =
      ReviewedFile{"/photos/a/s0.bmp", "2049:131", std::string(64, 'a'), 9270, 1700000000123456789};
  g.survivor_reason = "auto: byte-verified duplicate class; kept the oldest copy";
  g.removals.push_back(PlanRemoval{"/photos/b/s0-copy.bmp", "2049:140", std::string(64, 'a'), 9270,
                                   1700000000999999999, false});
  return g;
}

// Renders one file's five reviewed fields as a JSON object; plan_json uses it for survivors and
// removals alike, so both reach the script under the same key names.
Json file_json(const std::string& path, const std::string& id, const std::string& hash,
               uint64_t size, uint64_t mtime) {
  return Json{{"path", path},
              {"file_id", id},
              {"content_hash", hash},
              {"size_bytes", size},
              {"mtime_ns", mtime}};
}

// Builds {"groups": [...]} with groups and removals kept in vector order and the tier written as
// its text form; a removal carries decided_by_human on top of the five file fields.
Json plan_json(const std::vector<PlanGroup>& plan) {
  Json groups = Json::array();
  for (const PlanGroup& g : plan) {
    Json removals = Json::array();
    for (const PlanRemoval& r : g.removals) {
      Json j = file_json(r.path, r.file_id, r.content_hash, r.size_bytes, r.mtime_ns);
      j["decided_by_human"] = r.decided_by_human;
      removals.push_back(j);
    }
    const ReviewedFile& s = g.survivor;
    groups.push_back(
        Json{{"group_id", g.group_id},
             {"tier", std::string(mutate::plan_tier_text(g.tier))},
             {"survivor", file_json(s.path, s.file_id, s.content_hash, s.size_bytes, s.mtime_ns)},
             {"survivor_reason", g.survivor_reason},
             {"removals", removals}});
  }
  return Json{{"groups", groups}};
}

// Writes the plan JSON to a scratch file, runs plan_digest.py under python3 and returns its
// standard output with one trailing newline stripped; if popen fails, the text "popen failed"
// cannot equal a 64-character digest, so the comparison fails instead of passing.
std::string independent_digest(const std::vector<PlanGroup>& plan) {
  quendry::testing::Scratch dir;
  const std::string input = dir / "plan.json";
  std::ofstream(input) << json_dump(plan_json(plan));
  const std::string cmd =
      std::string("python3 ") + QUENDRY_SOURCE_DIR + "/app/plan/tests/plan_digest.py " + input;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::array<char, 128> buf{};
  std::string out;
  while (fgets(buf.data(), static_cast<int>(buf.size()), pipe) != nullptr) out += buf.data();
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(PlanDigest, EqualsAnIndependentWriterOfTheStream) {
  PlanGroup second = one_group();
  second.group_id = "inc-7:3:g4";
  second.tier = PlanTier::similar;
  // Curly quotes, a dash and a multiplication sign check that both writers put the same UTF-8
  // bytes into the stream.
  second.survivor_reason = "user kept this member — “quoted” ×";
  // The copied removal then differs from the first only in path (non-ASCII) and decision, so the
  // group has two removals.
  second.removals.push_back(second.removals[0]);
  second.removals[1].path = "/photos/c/ü.bmp";
  second.removals[1].decided_by_human = true;
  // The empty plan checks that a stream with no groups still digests the same on both sides.
  const std::vector<std::vector<PlanGroup>> plans = {{}, {one_group()}, {one_group(), second}};
  for (const auto& plan : plans) {
    const std::string ours = plan_digest(plan);
    EXPECT_EQ(ours.size(), 64u);
    EXPECT_EQ(ours, independent_digest(plan)) << plan.size() << " groups";
  }
}

TEST(PlanDigest, EveryFieldAndTheOrderChangeIt) {
  using Edit = std::function<void(std::vector<PlanGroup>&)>;
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"group id", [](auto& p) { p[0].group_id = "inc-7:3:g1"; }},
      {"tier", [](auto& p) { p[0].tier = PlanTier::high; }},
      {"survivor path", [](auto& p) { p[0].survivor.path += "x"; }},
      {"survivor file id", [](auto& p) { p[0].survivor.file_id = "2049:132"; }},
      {"survivor size", [](auto& p) { p[0].survivor.size_bytes += 1; }},
      {"survivor mtime", [](auto& p) { p[0].survivor.mtime_ns += 1; }},
      {"survivor hash", [](auto& p) { p[0].survivor.content_hash[63] = 'b'; }},
      {"survivor reason", [](auto& p) { p[0].survivor_reason = "user kept this member"; }},
      {"removal path", [](auto& p) { p[0].removals[0].path = "/photos/b/s0-copz.bmp"; }},
      {"removal file id", [](auto& p) { p[0].removals[0].file_id = "2049:141"; }},
      {"removal size", [](auto& p) { p[0].removals[0].size_bytes = 9271; }},
      {"removal mtime", [](auto& p) { p[0].removals[0].mtime_ns -= 1; }},
      {"removal hash", [](auto& p) { p[0].removals[0].content_hash[0] = 'c'; }},
      {"decision", [](auto& p) { p[0].removals[0].decided_by_human = true; }},
      {"extra removal", [](auto& p) { p[0].removals.push_back(p[0].removals[0]); }},
      {"group order",
       [](auto& p) {
         // The copy gets a new id and is swapped to the front, so the result holds the same two
         // groups as `two` below in reverse order; an equal digest would mean the order was
         // ignored.
         p.push_back(p[0]);
         p[1].group_id = "inc-7:3:g9";
         std::swap(p[0], p[1]);
       }},
      // A field's bytes moving into its neighbour must not give the same stream.
      {"boundary",
       [](auto& p) {
         // Moves the path's last character ('p') to the front of the file id, so path followed by
         // id gives the same characters; only a stream that marks where fields end tells these
         // apart.
         p[0].survivor.file_id =
             p[0].survivor.path.substr(p[0].survivor.path.size() - 1) + p[0].survivor.file_id;
         p[0].survivor.path.pop_back();
       }},
  };
  // Seeded with the baseline and the two-group plan in its original order; each edit's digest must
  // be new, which also catches two edits colliding with each other.
  std::set<std::string> seen = {plan_digest({one_group()})};
  std::vector<PlanGroup> two = {one_group(), one_group()};
  two[1].group_id = "inc-7:3:g9";
  seen.insert(plan_digest(two));
  for (const auto& [name, edit] : edits) {
    std::vector<PlanGroup> plan = {one_group()};
    edit(plan);
    EXPECT_TRUE(seen.insert(plan_digest(plan)).second) << name;
  }
}

}  // namespace
}  // namespace quendry::plan
