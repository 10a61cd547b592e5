// A plan is refused when a file would both stay and go, when a file would go twice, or when a
// group does not say why its survivor stays; sameness is proven by live id, reviewed id or path.
#include "engine/mutate/removal/validate_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/path_normalize.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::file_id_of;
using TempDir = quendry::testing::Scratch;
using quendry::testing::write_file;

// Builds a reviewed record; with no id given it takes the file's id from disk now, so for an
// existing file the reviewed id and the live id agree. Every record gets the same hash, size and
// mtime, so only the path and the id tell records apart.
ReviewedFile reviewed(const std::string& path, std::string id = "") {
  if (id.empty()) id = file_id_of(path);
  return ReviewedFile{path, id, std::string(64, 'a'), 1, 1};
}

// Copies a reviewed record field by field, so a removal and a survivor built from the same path
// and id agree on every field.
PlanRemoval removal(const std::string& path, std::string id = "") {
  ReviewedFile r = reviewed(path, std::move(id));
  return PlanRemoval{r.path, r.file_id, r.content_hash, r.size_bytes, r.mtime_ns, true};
}

// The default reason is not blank, so only tests that pass their own reason can trip the reason
// rule; the tier is always verified.
PlanGroup group(std::string id, ReviewedFile survivor, std::vector<PlanRemoval> removals,
                std::string reason = "largest file") {
  return PlanGroup{std::move(id), std::move(survivor), std::move(reason), std::move(removals),
                   PlanTier::verified};
}

// Returns "" for an accepted plan; otherwise it also checks that the error is UnsafePlan before
// handing back its text.
std::string refusal(const std::vector<PlanGroup>& plan) {
  auto r = validate_plan(plan);
  if (r.ok()) return "";
  EXPECT_TRUE(r.error().is<MutateError::UnsafePlan>());
  return r.error().text();
}

TEST(ValidatePlanTest, RefusalsNameTheRuleThatMatched) {
  TempDir dir;
  for (const char* n : {"k1.jpg", "k2.jpg", "r1.jpg", "r2.jpg"}) write_file(dir / n, n);
  // hard.jpg gets the same stable id as k2 under another path, so only the live-id rule can match
  // it to k2.
  ASSERT_EQ(::link((dir / "k2.jpg").c_str(), (dir / "hard.jpg").c_str()), 0);
  const std::string k1 = dir / "k1.jpg", k2 = dir / "k2.jpg", r1 = dir / "r1.jpg",
                    r2 = dir / "r2.jpg", hard = dir / "hard.jpg";
  // Names the existing r1 through a "." component; both spellings reach one file, so their live
  // ids are equal.
  const std::string dotted = std::filesystem::path(dir.path()) / "." / "r1.jpg";
  // Nothing is ever written under gone/, so these files have no live id and only a reviewed id or
  // a normalised path can match them. gone1_dotted normalises lexically to gone1 even though
  // gone/x never exists. In the last case the ids 1:1 and 2:2 differ, so only the path rule can
  // fire.
  const std::string gone1 = dir / "gone/a.jpg", gone2 = dir / "gone/b.jpg";
  const std::string gone1_dotted = dir / "gone/x/../a.jpg";
  struct Case {
    const char* name;
    std::vector<PlanGroup> plan;
    std::string text;  // empty: valid
  } cases[] = {
      {"distinct files",
       {group("g1", reviewed(k1), {removal(r1)}), group("g2", reviewed(k2), {removal(r2)})},
       ""},
      {"no removals at all, even with a shared survivor",
       {group("g1", reviewed(k1), {}), group("g2", reviewed(k1), {})},
       ""},
      {"empty plan", {}, ""},
      {"hard link to another group's survivor",
       {group("g1", reviewed(k1), {removal(hard)}), group("g2", reviewed(k2), {removal(r2)})},
       "refusing unsafe plan: the plan lists " + hard +
           " (group 'g1') for removal, but that is the SAME FILE as group 'g2's survivor " + k2 +
           " (same stable file id " + file_id_of(k2) +
           "); removing it would leave group 'g2' with nothing"},
      {"a removal naming its own survivor",
       {group("g1", reviewed(k1), {removal(k1)})},
       "refusing unsafe plan: the plan lists " + k1 +
           " (group 'g1') for removal, but that is the SAME FILE as group 'g1's survivor " + k1 +
           " (same stable file id " + file_id_of(k1) +
           "); removing it would leave group 'g1' with nothing"},
      {"the same photo in two groups, spelled differently",
       {group("g1", reviewed(k1), {removal(r1)}), group("g2", reviewed(k2), {removal(dotted)})},
       "refusing unsafe plan: the plan lists the same file for removal twice: " + r1 +
           " (group 'g1') and " + dotted + " (group 'g2')"},
      {"missing files with the same reviewed id",
       {group("g1", reviewed(k1), {removal(gone1, "7:7")}),
        group("g2", reviewed(gone2, "7:7"), {removal(r2)})},
       "refusing unsafe plan: the plan lists " + gone1 +
           " (group 'g1') for removal, but that is the SAME FILE as group 'g2's survivor " + gone2 +
           " (same reviewed file id 7:7); removing it would leave group 'g2' with "
           "nothing"},
      {"missing files that normalise to one path",
       {group("g1", reviewed(gone1, "1:1"), {removal(r1)}),
        group("g2", reviewed(k2), {removal(gone1_dotted, "2:2")})},
       "refusing unsafe plan: the plan lists " + gone1_dotted +
           " (group 'g2') for removal, but that is the SAME FILE as group 'g1's survivor " + gone1 +
           " (both resolve to " + gone1 +
           "); removing it would leave group 'g1' with "
           "nothing"},
  };
  // Each failure is labelled with its case name. A survivor shared by two groups is refused only
  // when some removal touches it.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.plan), c.text) << c.name;
}

// The third blank string holds only non-ASCII bytes and is still refused, so blankness covers more
// than ASCII whitespace.
TEST(ValidatePlanTest, BlankSurvivorReasonIsRefusedFirst) {
  TempDir dir;
  write_file(dir / "k1.jpg", "1");
  write_file(dir / "k2.jpg", "2");
  const std::string k1 = dir / "k1.jpg", k2 = dir / "k2.jpg";
  // The first group would also be refused (it removes its own survivor); the blank reason of the
  // second group is what every group is checked for before any file is compared.
  for (const std::string& blank :
       {std::string(""), std::string(" \t\n"), std::string("\xC2\xA0\xE3\x80\x80")}) {
    std::vector<PlanGroup> plan = {group("g1", reviewed(k1), {removal(k1)}),
                                   group("g2", reviewed(k2), {}, blank)};
    EXPECT_EQ(refusal(plan),
              "refusing unsafe plan: group 'g2' does not state why " + k2 + " is kept");
  }
  // Spaces around real text still count as a stated reason; with no removals, nothing else can
  // refuse this group.
  std::vector<PlanGroup> stated = {group("g2", reviewed(k2), {}, " kept by hand ")};
  EXPECT_EQ(refusal(stated), "");
}

// The refusal a plan must get, worked out pair by pair in the order the rules are stated: every
// removal against every survivor, then every pair of removals i < j.
std::string pairwise_refusal(const std::vector<PlanGroup>& plan) {
  // One entry per survivor or removal: the lexically normalised path, the id the file has on disk
  // now (absent when it cannot be read), the reviewed id, the group and the path as written.
  struct Rec {
    std::string normalised;
    std::optional<std::string> live;
    std::string reviewed, group, path;
  };
  std::vector<Rec> survivors, removals;
  for (const PlanGroup& g : plan) {
    const ReviewedFile& s = g.survivor;
    survivors.push_back(
        {normalize_path_lexically(s.path), stable_file_id(s.path), s.file_id, g.group_id, s.path});
    for (const PlanRemoval& r : g.removals)
      removals.push_back({normalize_path_lexically(r.path), stable_file_id(r.path), r.file_id,
                          g.group_id, r.path});
  }
  // The rules are tried in order: live id, reviewed id, normalised path. The first match supplies
  // the reason. Live ids are compared only when both files exist. Reviewed ids are compared even
  // when live ids differ, so a.jpg and b.jpg both reviewed as 7:1 are the same file.
  auto why = [](const Rec& a, const Rec& b) -> std::optional<std::string> {
    if (a.live && b.live && *a.live == *b.live) return "same stable file id " + *a.live;
    if (a.reviewed == b.reviewed) return "same reviewed file id " + a.reviewed;
    if (a.normalised == b.normalised) return "both resolve to " + a.normalised;
    return std::nullopt;
  };
  // Every removal is tested against every survivor before any two removals are compared. The first
  // match ends the search, so the refusal names the earliest removal in plan order, paired with
  // the earliest matching survivor.
  for (const Rec& r : removals)
    for (const Rec& s : survivors)
      if (auto w = why(r, s))
        return "refusing unsafe plan: the plan lists " + r.path + " (group '" + r.group +
               "') for removal, but that is the SAME FILE as group '" + s.group + "'s survivor " +
               s.path + " (" + *w + "); removing it would leave group '" + s.group +
               "' with nothing";
  // Only pairs with i < j, so no removal meets itself and each pair is tried once. Two removals in
  // the same group are compared too.
  for (size_t i = 0; i < removals.size(); ++i)
    for (size_t j = i + 1; j < removals.size(); ++j)
      if (why(removals[i], removals[j]))
        return "refusing unsafe plan: the plan lists the same file for removal twice: " +
               removals[i].path + " (group '" + removals[i].group + "') and " + removals[j].path +
               " (group '" + removals[j].group + "')";
  return "";
}

// Checks validate_plan against the pairwise reference on 400 random plans.
TEST(ValidatePlanTest, FirstOffendingPairIsTheOneEveryPairwiseCheckFindsFirst) {
  TempDir dir;
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) write_file(dir / n, n);
  ASSERT_EQ(::link((dir / "a.jpg").c_str(), (dir / "a-hard.jpg").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "b.jpg").c_str(), (dir / "b-link.jpg").c_str()), 0);
  // Files that exist (a hard link, a symbolic link), missing ones spelled two ways, and reviewed
  // ids that agree or disagree with what is on disk: every rule can match, alone or together.
  const std::vector<std::string> paths = {
      dir / "a.jpg",      dir / "a-hard.jpg", dir / "b.jpg",        dir / "b-link.jpg",
      dir / "c.jpg",      dir / "gone/x.jpg", dir / "gone/./x.jpg", dir / "gone/y/../x.jpg",
      dir / "gone/z.jpg", dir / "gone/w.jpg"};
  // The live ids of the three real files, plus four ids that name no file. Ids are drawn apart
  // from paths, so a reviewed id may agree with the disk or contradict it.
  const std::vector<std::string> ids = {file_id_of(dir / "a.jpg"),
                                        file_id_of(dir / "b.jpg"),
                                        file_id_of(dir / "c.jpg"),
                                        "7:1",
                                        "7:2",
                                        "7:3",
                                        "7:4"};
  // A fixed seed draws the same plans on every run, so a failing round number can be reproduced.
  std::mt19937 rng(20261213);
  auto pick = [&rng](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  size_t refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<PlanGroup> plan;
    // 1 to 5 groups with 0 to 3 removals each. Survivors and removals may repeat paths across
    // groups.
    const int groups = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int g = 0; g < groups; ++g) {
      std::vector<PlanRemoval> rs;
      const int n = std::uniform_int_distribution<int>(0, 3)(rng);
      for (int k = 0; k < n; ++k) rs.push_back(removal(pick(paths), pick(ids)));
      plan.push_back(group("g" + std::to_string(g), reviewed(pick(paths), pick(ids)), rs));
    }
    const std::string want = pairwise_refusal(plan);
    refused += !want.empty();
    // ASSERT stops at the first plan whose refusal differs and reports its round.
    ASSERT_EQ(refusal(plan), want) << "round " << round;
  }
  // The plans exercise both answers.
  EXPECT_GT(refused, 50u);
  EXPECT_LT(refused, 400u);
}

}  // namespace
}  // namespace quendry::mutate
