// The comparison: candidate threshold, pair classes and rotations, grouping, materialisation,
// session checks and the pool's calibration, on synthetic fingerprints.
#include "engine/pipeline/compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/core/fingerprint.h"
#include "engine/pipeline/comparison_pool.h"

namespace quendry::pipeline {
namespace {

using Bits = std::array<uint32_t, 4>;

// Bits with the lowest `k` bits of word 0..3 flipped relative to `base`.
Bits flip(const Bits& base, int k) {
  // Bit n of the 128-bit value lives in word n / 32 at position n % 32, so k = 40 flips all of
  // word 0 and the low 8 bits of word 1.
  Bits b = base;
  for (int n = 0; n < k; ++n) b[static_cast<size_t>(n / 32)] ^= 1u << (n % 32);
  return b;
}

// An arbitrary starting pattern; distances come from flips against it.
const Bits kBase = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0x33CC33CC};

// One synthetic file: the fingerprint bits for each of the four rotations, a colour signature and
// the featureless flag, all fed straight into a set's columns.
struct File {
  std::array<Bits, 4> rotations;
  ColourSig sig{};
  bool featureless = false;
};

// Rotation r takes bytes 16r to 16r + 15, word w at offset 4w, each word stored lowest byte first.
PackedFingerprints pack(const std::array<Bits, 4>& rotations) {
  PackedFingerprints p{};
  for (size_t r = 0; r < 4; ++r)
    for (size_t w = 0; w < 4; ++w)
      for (size_t byte = 0; byte < 4; ++byte)
        p[16 * r + 4 * w + byte] = static_cast<uint8_t>(rotations[r][w] >> (8 * byte));
  return p;
}

// The same bits for every rotation, so no rotation can bring it closer to another file.
File plain(const Bits& bits, ColourSig sig = {}) {
  return File{{bits, bits, bits, bits}, sig};
}

// Varies the other columns by index so materialisation can be checked: file ids only at odd k
// ("1:k"), no dimensions when k is a multiple of 3, a capture time k * 7 only at even k, size 100
// + k, mtime 1000 + k.
ComparisonSet make_set(const std::vector<File>& files) {
  SetColumns c;
  for (size_t k = 0; k < files.size(); ++k) {
    c.paths.push_back("/lib/" + std::to_string(k) + ".jpg");
    c.fingerprints.push_back(pack(files[k].rotations));
    c.color_sigs.push_back(files[k].sig);
    c.featureless.push_back(files[k].featureless);
    c.file_ids.push_back(k % 2 ? std::optional<std::string>("1:" + std::to_string(k))
                               : std::nullopt);
    c.sizes.push_back(100 + k);
    c.mtimes_ns.push_back(static_cast<int64_t>(1000 + k));
    c.dimensions.push_back(k % 3 ? std::optional(std::pair<uint32_t, uint32_t>(640, 480))
                                 : std::nullopt);
    c.captured_ns.push_back(k % 2 ? std::nullopt : std::optional<int64_t>(k * 7));
  }
  c.skipped_invalid = 3;
  return ComparisonSet(std::move(c), SetOrigin{"scan-1", "inc", "pipe", 9});
}

ComparisonSet set_of_size(size_t n) {
  return make_set(std::vector<File>(n, plain(kBase)));
}

// Every listed pair becomes an Identical match with zero distance, colour and rotation, stamped
// with the set's session so grouping accepts it.
MatchList matches_for(const ComparisonSet& set, std::vector<std::pair<uint64_t, uint64_t>> pairs) {
  MatchList l;
  l.session = set.session();
  for (auto [a, b] : pairs) l.matches.push_back({a, b, 0, 0, 0, MatchClass::Identical});
  return l;
}

TEST(GroupTest, GroupingTable) {
  using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Group {
    std::vector<uint64_t> members;
    Pairs edges;
  };
  struct Case {
    size_t n;
    Pairs matches;
    std::vector<Group> groups;
  };
  // Groups come out ordered by their smallest member with sorted members and edges in list order;
  // files with no edge form no group, as index 2 in the {0,3},{1,3} case shows.
  const Case cases[] = {
      {0, {}, {}},
      {1, {}, {}},
      {3, {{0, 1}, {1, 2}}, {{{0, 1, 2}, {{0, 1}, {1, 2}}}}},
      {4, {{0, 1}, {2, 3}}, {{{0, 1}, {{0, 1}}}, {{2, 3}, {{2, 3}}}}},
      {4, {{0, 3}, {1, 3}}, {{{0, 1, 3}, {{0, 3}, {1, 3}}}}},
      {6, {{4, 5}, {2, 3}, {1, 5}}, {{{1, 4, 5}, {{4, 5}, {1, 5}}}, {{2, 3}, {{2, 3}}}}},
      // A later edge joins two groups: its edges stay in list order under the smaller root.
      {5, {{3, 4}, {0, 1}, {1, 4}}, {{{0, 1, 3, 4}, {{3, 4}, {0, 1}, {1, 4}}}}},
  };
  for (const auto& c : cases) {
    ComparisonSet set = set_of_size(c.n);
    auto groups = group_matches(set, matches_for(set, c.matches));
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups->size(), c.groups.size()) << "n=" << c.n;
    for (size_t g = 0; g < c.groups.size(); ++g) {
      EXPECT_EQ((*groups)[g].members, c.groups[g].members);
      Pairs edges;
      for (const auto& e : (*groups)[g].edges) edges.emplace_back(e.a, e.b);
      EXPECT_EQ(edges, c.groups[g].edges);
    }
  }
}

// Pairs (0,1), (2,3), … are listed, but the last pair (kFiles-2, kFiles-1) has its first index
// replaced by 0, so kFiles - 1 joins group {0, 1}.
TEST(GroupTest, HundredThousandGroupsAmongTwoHundredThousandFiles) {
  // One pass per group over all files would be 2 * 10^10 steps here; the grouping must not
  // depend on the number of groups that way.
  constexpr uint64_t kFiles = 200'000;
  ComparisonSet set = set_of_size(kFiles);
  MatchList list;
  list.session = set.session();
  for (uint64_t k = 0; k + 1 < kFiles; k += 2)
    list.matches.push_back({k + 1 == kFiles - 1 ? 0 : k, k + 1, 0, 0, 0, MatchClass::Identical});
  auto groups = group_matches(set, list);
  ASSERT_TRUE(groups.ok());
  // 100'000 pairs minus the one that merged: 99'999 groups.
  ASSERT_EQ(groups->size(), kFiles / 2 - 1);  // the last pair joined group {0, 1}
  EXPECT_EQ((*groups)[0].members, (std::vector<uint64_t>{0, 1, kFiles - 1}));
  // The edges (0, 1) and (0, kFiles - 1).
  EXPECT_EQ((*groups)[0].edges.size(), 2u);
  EXPECT_EQ((*groups)[1].members, (std::vector<uint64_t>{2, 3}));
  EXPECT_EQ(groups->back().members, (std::vector<uint64_t>{kFiles - 4, kFiles - 3}));
  auto outcome = materialize_groups(set, *groups);
  ASSERT_TRUE(outcome.ok());
  // Materialised edges use positions within the member list: kFiles - 1 is member 2 of {0, 1,
  // kFiles - 1}, so the edge becomes (0, 2).
  EXPECT_EQ(outcome->groups[0].edges[1].a, 0u);
  EXPECT_EQ(outcome->groups[0].edges[1].b, 2u);
}

// Two sets built from the same rows still get different sessions, so a match list only groups
// against the set it came from.
TEST(GroupTest, ForeignSessionRefusedEvenWithTheSameRows) {
  ComparisonSet one = set_of_size(3);
  ComparisonSet two = set_of_size(3);
  MatchList list = matches_for(one, {{0, 1}});
  auto r = group_matches(two, list);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, PipelineError::Kind::ForeignSession);
  EXPECT_EQ(r.error().text(),
            "refusing to group matches produced by a different comparison session");
  // Moving a set keeps its session; the emptied source never passes for it.
  ComparisonSet moved = std::move(one);
  EXPECT_TRUE(group_matches(moved, list).ok());
  EXPECT_FALSE(group_matches(one, list).ok());  // NOLINT(bugprone-use-after-move)
}

TEST(MaterializeTest, EdgesUsePositionsAndColumnsAreCopied) {
  ComparisonSet set = set_of_size(10);
  // Members {3, 7, 9}: edge (7, 9) becomes positions (1, 2) and (3, 9) becomes (0, 2), with
  // distance, colour, rotation and class carried over.
  IndexGroup g{{3, 7, 9},
               {{7, 9, 5, 6, 1, MatchClass::Similar}, {3, 9, 1, 2, 0, MatchClass::Identical}}};
  auto out = materialize_groups(set, {g});
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->groups.size(), 1u);
  const GroupRecord& rec = out->groups[0];
  EXPECT_EQ(rec.edges[0], (PairMatch{1, 2, 5, 6, 1, MatchClass::Similar}));
  EXPECT_EQ(rec.edges[1], (PairMatch{0, 2, 1, 2, 0, MatchClass::Identical}));
  ASSERT_EQ(rec.members.size(), 3u);
  // Index 7 is odd, so it has a file id and no capture time, and 7 % 3 ≠ 0, so it has 640 × 480.
  const MemberRecord& m7 = rec.members[1];
  EXPECT_EQ(m7.path, "/lib/7.jpg");
  EXPECT_EQ(m7.file_id, "1:7");
  EXPECT_EQ(m7.size_bytes, 107u);
  EXPECT_EQ(m7.mtime_ns, 1007);
  EXPECT_EQ(m7.width, 640u);
  EXPECT_EQ(m7.height, 480u);
  EXPECT_EQ(m7.captured_ns, std::nullopt);
  // 9 % 3 == 0, so make_set gave it no dimensions.
  EXPECT_EQ(rec.members[2].width, std::nullopt);  // 9: no dimensions
  EXPECT_EQ(rec.members[2].height, std::nullopt);
  EXPECT_EQ(out->scan_id, "scan-1");
  EXPECT_EQ(out->incarnation, "inc");
  EXPECT_EQ(out->pipeline_id, "pipe");
  EXPECT_EQ(out->epoch, 9u);
  EXPECT_EQ(out->skipped_invalid, 3u);
}

TEST(MaterializeTest, IndicesOutsideTheSetOrGroupAreRefused) {
  ComparisonSet set = set_of_size(4);
  // The first group names index 4 in a set of 4; the second has an edge from 1, which is not among
  // its members {2, 3}.
  const std::vector<std::vector<IndexGroup>> bad = {
      {{{0, 4}, {{0, 4, 0, 0, 0, MatchClass::Identical}}}},                      // index n
      {{{0, 1}, {{0, 1, 0, 0, 0, MatchClass::Identical}}}, {{2, 3}, {{1, 3}}}},  // 1 not a member
  };
  for (const auto& groups : bad) {
    auto r = materialize_groups(set, groups);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "refusing to materialize a group whose indices do not fit this session's set");
  }
}

// Records what the comparison hands to the candidate search, then answers with the pool.
class SpyFinder : public CandidateFinder {
 public:
  std::vector<CandidatePair> find_candidate_pairs(std::span<const PackedFingerprints> fps,
                                                  std::span<const uint64_t> included,
                                                  uint32_t limit, bool rot) override {
    seen.assign(included.begin(), included.end());
    threshold = limit;
    return pool->find_candidate_pairs(fps, included, limit, rot);
  }
  std::unique_ptr<ComparisonPool> pool = build_comparison_pool(2);
  std::vector<uint64_t> seen;
  uint32_t threshold = 0;
};

// File 1 is 16 bits from file 0 and 1 bit from file 2, which is 17 from file 0; files 3 and 4 are
// featureless and must not reach the search.
TEST(FindMatchesTest, ThresholdSixteenAndFeaturelessFilesLeftOut) {
  File blank = plain(kBase);
  blank.featureless = true;
  ComparisonSet set =
      make_set({plain(kBase), plain(flip(kBase, 16)), plain(flip(kBase, 17)), blank, blank});
  SpyFinder finder;
  MatchList list = find_matches(set, finder, false);
  EXPECT_EQ(finder.threshold, 16u);
  EXPECT_EQ(finder.seen, (std::vector<uint64_t>{0, 1, 2}));
  // Distance 16 is still a candidate but only Similar; distance 1 is Identical.
  ASSERT_EQ(list.matches.size(), 2u);  // (0,1) at 16; (0,2) at 17 is not a candidate
  EXPECT_EQ(list.matches[0], (PairMatch{0, 1, 16, 0, 0, MatchClass::Similar}));
  EXPECT_EQ(list.matches[1], (PairMatch{1, 2, 1, 0, 0, MatchClass::Identical}));
  EXPECT_EQ(list.session, set.session());
}

// Ten thousand featureless files would otherwise all be identical to each other at distance 0.
TEST(FindMatchesTest, TenThousandBlankFramesGiveNoCandidates) {
  File blank = plain(kBase);
  blank.featureless = true;
  std::vector<File> files(10'000, blank);
  files.push_back(plain(kBase));
  files.push_back(plain(flip(kBase, 3)));
  ComparisonSet set = make_set(files);
  SpyFinder finder;
  MatchList list = find_matches(set, finder, false);
  // Only the two files with features are searched, and they match at distance 3.
  EXPECT_EQ(finder.seen, (std::vector<uint64_t>{10'000, 10'001}));
  ASSERT_EQ(list.matches.size(), 1u);
  EXPECT_EQ(list.matches[0].a, 10'000u);
}

// Distance 12 with colour 12 is still Identical, 13 drops to Similar, and colour 29 rejects a pair
// even at distance 1; the best rotation prefers Identical over a smaller distance and, among
// equals, the earlier rotation.
TEST(FindMatchesTest, PairTestClassesAndRotations) {
  ColourSig zero{};
  ColourSig q0{20, 20, 20};
  ColourSig q1{0, 0, 0, 20, 20, 20};
  struct Case {
    const char* what;
    File a, b;
    bool rotations;
    std::optional<PairMatch> want;
  };
  const Case cases[] = {
      {"identical at 12 and colour 12", plain(kBase), plain(flip(kBase, 12), {12}), false,
       PairMatch{0, 1, 12, 12, 0, MatchClass::Identical}},
      {"similar only at 13", plain(kBase), plain(flip(kBase, 13)), false,
       PairMatch{0, 1, 13, 0, 0, MatchClass::Similar}},
      {"colour 29 rejects", plain(kBase), plain(flip(kBase, 1), {29}), false, std::nullopt},
      // Rotation 0 is closer but only similar (colour 20); rotation 3 brings b's top-right
      // quadrant to the top-left and is identical, so it wins despite its larger distance.
      {"identical beats similar", plain(kBase, q0),
       File{{flip(kBase, 2), flip(kBase, 40), flip(kBase, 40), flip(kBase, 10)}, q1}, true,
       PairMatch{0, 1, 10, 0, 3, MatchClass::Identical}},
      {"earlier rotation wins a tie", plain(kBase, zero),
       File{{flip(kBase, 20), flip(kBase, 4), flip(kBase, 4), flip(kBase, 30)}, zero}, true,
       PairMatch{0, 1, 4, 0, 1, MatchClass::Identical}},
      {"rotations off sees rotation 0 only", plain(kBase, zero),
       File{{flip(kBase, 20), kBase, kBase, kBase}, zero}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComparisonSet set = make_set({c.a, c.b});
    auto pool = build_comparison_pool(1);
    MatchList list = find_matches(set, *pool, c.rotations);
    if (!c.want) {
      EXPECT_TRUE(list.matches.empty());
      continue;
    }
    ASSERT_EQ(list.matches.size(), 1u);
    EXPECT_EQ(list.matches[0], *c.want);
  }
}

// A featureless file is refused by the pair test itself, not only by being left out of the search.
TEST(FindMatchesTest, FeaturelessPairNeverMatchesEvenAtDistanceZero) {
  File a = plain(kBase);
  File b = plain(kBase);
  b.featureless = true;
  ComparisonSet set = make_set({a, b});
  auto pool = build_comparison_pool(1);
  std::vector<uint64_t> all = {0, 1};
  // Even when handed to the search, the pair test rejects it.
  auto cands = pool->find_candidate_pairs(set.columns().fingerprints, all, 16, false);
  ASSERT_EQ(cands.size(), 1u);
  EXPECT_FALSE(compare_pair_best_rotation(set, cands[0], false).has_value());
  EXPECT_TRUE(find_matches(set, *pool, false).matches.empty());
}

// A 32 x 32 image of random 4 x 4 blocks: strong gradients everywhere, never featureless.
std::vector<uint8_t> textured_image(uint32_t seed) {
  // The fixed seed makes the image, and therefore its fingerprints, the same on every run.
  std::mt19937 rng(seed);
  // 32 × 32 pixels × 4 bytes (RGBA) = 4096; a row is 128 bytes.
  std::vector<uint8_t> img(4096);
  for (int by = 0; by < 8; ++by)
    for (int bx = 0; bx < 8; ++bx) {
      uint8_t r = static_cast<uint8_t>(rng()), g = static_cast<uint8_t>(rng()),
              b = static_cast<uint8_t>(rng());
      for (int y = 4 * by; y < 4 * by + 4; ++y)
        for (int x = 4 * bx; x < 4 * bx + 4; ++x) {
          // Pixel (x, y) starts at 128y + 4x; alpha is always 255.
          uint8_t* p = &img[static_cast<size_t>(128 * y + 4 * x)];
          p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
  return img;
}

// Fingerprints all four turns of the real image; the colour signature is taken from rotation 0 and
// the featureless flag from the whole rotation set.
File file_of(std::span<const uint8_t> rgba) {
  core::RotationSet rs = core::fingerprint_all_rotations(rgba);
  File f;
  for (size_t r = 0; r < 4; ++r) f.rotations[r] = rs[r].bits;
  f.sig = rs[0].color_sig;
  f.featureless = core::is_featureless(rs);
  return f;
}

TEST(FindMatchesTest, QuarterTurnsGiveRotationOneAndThree) {
  auto img = textured_image(7);
  auto cw = core::rotate90_cw(img);
  // Three clockwise turns in total, i.e. one counter-clockwise turn.
  auto ccw = core::rotate90_cw(core::rotate90_cw(cw));
  File original = file_of(img);
  ASSERT_FALSE(original.featureless);
  auto pool = build_comparison_pool(2);
  struct Case {
    std::array<uint8_t, 4096> turned;
    uint8_t rotation;
  };
  for (const auto& c : {Case{ccw, 1}, Case{cw, 3}}) {
    ComparisonSet set = make_set({original, file_of(c.turned)});
    MatchList list = find_matches(set, *pool, true);
    ASSERT_EQ(list.matches.size(), 1u);
    // Each turned copy is found at distance 0 and colour 0 only through the matching rotation;
    // with rotations off the pair is not found at all.
    EXPECT_EQ(list.matches[0], (PairMatch{0, 1, 0, 0, c.rotation, MatchClass::Identical}));
    EXPECT_TRUE(find_matches(set, *pool, false).matches.empty());
  }
}

// The rearranged signature must be exactly the signature of the turned picture, for every
// turn; a half turn paired with the original matches at rotation 2 with no colour difference.
TEST(FindMatchesTest, ColourSignatureFollowsEveryTurn) {
  // Checks that turning the colour signature by r quarter turns reproduces what fingerprinting the
  // turned picture gives.
  auto img = textured_image(11);
  core::RotationSet rs = core::fingerprint_all_rotations(img);
  for (uint8_t r = 0; r < 4; ++r)
    EXPECT_EQ(rotate_colour_sig(rs[0].color_sig, r), rs[r].color_sig) << int{r};
  // Two clockwise turns make the half turn.
  auto half = core::rotate90_cw(core::rotate90_cw(img));
  ComparisonSet set = make_set({file_of(img), file_of(half)});
  auto pool = build_comparison_pool(1);
  MatchList list = find_matches(set, *pool, true);
  ASSERT_EQ(list.matches.size(), 1u);
  EXPECT_EQ(list.matches[0], (PairMatch{0, 1, 0, 0, 2, MatchClass::Identical}));
}

// Every fifth file (and the first) is fresh random bits; the rest copy rotation 0 of an earlier
// file with up to 23 bits flipped, and each rotation then gets up to 9 more flips, so distances
// cluster around the threshold.
TEST(CandidateSearchTest, SameOrderedCandidatesWhateverThePoolSize) {
  // Families of near copies among random fingerprints, checked against a plain double loop.
  std::mt19937 rng(42);
  std::vector<PackedFingerprints> fps;
  for (int k = 0; k < 700; ++k) {
    std::array<Bits, 4> rot;
    Bits base = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                 static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
    if (k % 5 != 0 && !fps.empty()) {  // a near copy of an earlier file
      PackedFingerprints src = fps[rng() % fps.size()];
      std::memcpy(base.data(), src.data(), 16);
      base = flip(base, static_cast<int>(rng() % 24));
    }
    for (auto& r : rot) r = flip(base, static_cast<int>(rng() % 10));
    fps.push_back(pack(rot));
  }
  std::vector<uint64_t> included;
  for (uint64_t k = 0; k < fps.size(); ++k)
    if (k % 11 != 0) included.push_back(k);
  // Hamming distance between rotation 0 of file i and rotation r of file j.
  auto dist = [&](uint64_t i, uint64_t j, int r) {
    int d = 0;
    for (int b = 0; b < 16; ++b)
      d += std::popcount(static_cast<unsigned>(fps[i][static_cast<size_t>(b)] ^
                                               fps[j][static_cast<size_t>(16 * r + b)]));
    return static_cast<uint32_t>(d);
  };
  for (bool rot : {false, true}) {
    std::vector<CandidatePair> want;
    for (size_t x = 0; x < included.size(); ++x)
      for (size_t y = x + 1; y < included.size(); ++y) {
        uint64_t i = included[x], j = included[y];
        // A later rotation replaces the best only when strictly closer, so ties keep the earliest;
        // pairs come in included order with i before j.
        CandidatePair best{i, j, dist(i, j, 0), 0};
        for (int r = 1; rot && r < 4; ++r)
          if (dist(i, j, r) < best.distance) best = {i, j, dist(i, j, r), static_cast<uint8_t>(r)};
        if (best.distance <= 16) want.push_back(best);
      }
    // Guards that the random data really produces enough candidates for the comparison to mean
    // something.
    ASSERT_GT(want.size(), 100u);
    for (uint64_t threads : {1u, 3u, 8u})
      for (SearchKernel kernel : {SearchKernel::Fastest, SearchKernel::Portable}) {
        auto pool = build_comparison_pool(threads, kernel);
        // Every thread count and both kernels must give exactly the reference list, in the same
        // order.
        EXPECT_EQ(pool->find_candidate_pairs(fps, included, 16, rot), want)
            << threads << " threads, rotations " << rot << ", portable "
            << (kernel == SearchKernel::Portable);
      }
  }
}

// Threads double from 1 while each step is at least 1.15 times faster than the previous one and
// the next count stays within the parallelism: 1.15 then 1.10 stops at 2, and with P = 6 the next
// step, 8, is never measured.
TEST(CalibrationTest, InjectedTimings) {
  struct Case {
    const char* what;
    std::optional<uint64_t> parallelism;
    std::vector<double> times;  // t(1), t(2), t(4), ...
    uint64_t want;
    std::vector<uint64_t> measured;
  };
  const Case cases[] = {
      {"unknown parallelism", std::nullopt, {}, 1, {}},
      {"one thread", 1, {}, 1, {}},
      {"1.149 is too little", 8, {1.149, 1.0}, 1, {1, 2}},
      {"1.15 then 1.10", 8, {1.15, 1.0, 1.0 / 1.10}, 2, {1, 2, 4}},
      {"P = 6 stops at 4", 6, {8.0, 4.0, 2.0}, 4, {1, 2, 4}},
      {"zero time counts as epsilon", 2, {1.0, 0.0}, 2, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint64_t> measured;
    uint64_t got = calibrate_pool_size_with(c.parallelism, [&](uint64_t threads) {
      measured.push_back(threads);
      // at() throws if the calibration measures more counts than the case lists, so an extra
      // measurement fails the case.
      return c.times.at(measured.size() - 1);
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(measured, c.measured);
  }
}

TEST(CalibrationTest, RealCalibrationStaysWithinTheAvailableThreads) {
  uint64_t p = available_parallelism().value_or(1);
  uint64_t n = calibrate_pool_size();
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, p);
  // n & (n - 1) is zero only for a power of two once n ≥ 1.
  EXPECT_EQ(n & (n - 1), 0u);  // a power of two
}

}  // namespace
}  // namespace quendry::pipeline
