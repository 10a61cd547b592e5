// The pair test, find_matches, union-find grouping and materialisation.
#include "engine/pipeline/compare.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/cache/phase.h"
#include "engine/core/fingerprint.h"

namespace quendry::pipeline {
namespace {

// Session serials start at 1 and come from one atomic counter, so sets built on different threads
// never share a serial, and a MatchList left at its default session of 0 never equals any set's
// session.
std::atomic<uint64_t> g_next_session{1};

uint64_t new_session() {
  return g_next_session.fetch_add(1);
}

// {0} alone, or the last four: one constant so both lists keep their order.
constexpr std::array<uint8_t, 5> kRotations = {0, 0, 1, 2, 3};

// Rotation r's 16 bytes are read as four 32-bit words with the lowest byte first, so word w comes
// from bytes 16*r+4w to 16*r+4w+3 on any host. The colour signature is attached unchanged, so the
// caller must pass one already turned to match r.
core::Fingerprint probe_of(const PackedFingerprints& fps, uint8_t r, const ColourSig& sig) {
  core::Fingerprint fp;
  for (size_t w = 0; w < 4; ++w) {
    const uint8_t* p = fps.data() + 16 * r + 4 * w;
    fp.bits[w] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  fp.color_sig = sig;
  return fp;
}

// The result runs from 0 to 128 and counts only the fingerprint bits; the colour signature takes
// no part.
uint32_t hamming(const core::Fingerprint& a, const core::Fingerprint& b) {
  uint32_t h = 0;
  for (size_t w = 0; w < 4; ++w) h += static_cast<uint32_t>(std::popcount(a.bits[w] ^ b.bits[w]));
  return h;
}

// Each difference is taken larger minus smaller so the unsigned subtraction cannot wrap: {10,200}
// against {30,190} gives max(20,10) = 20.
uint8_t max_colour_diff(const ColourSig& a, const ColourSig& b) {
  uint8_t m = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    uint8_t d = a[k] > b[k] ? static_cast<uint8_t>(a[k] - b[k]) : static_cast<uint8_t>(b[k] - a[k]);
    m = std::max(m, d);
  }
  return m;
}

// Path halving: every other node on the way up is pointed at its grandparent.
uint64_t find_root(std::vector<uint64_t>& parent, uint64_t x) {
  // This loop ends because group_matches only ever points a root at a smaller index, so every
  // parent chain strictly descends.
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

ComparisonSet::ComparisonSet(SetColumns columns, SetOrigin origin, std::shared_ptr<void> phase)
    : session_(new_session()),
      cols_(std::move(columns)),
      origin_(std::move(origin)),
      phase_(std::move(phase)) {}

// The new object keeps the source's serial and the source takes a fresh one, so a MatchList made
// before the move still fits the new owner, while group_matches rejects it against the moved-from
// shell.
ComparisonSet::ComparisonSet(ComparisonSet&& o) noexcept
    : session_(std::exchange(o.session_, new_session())),
      cols_(std::move(o.cols_)),
      origin_(std::move(o.origin_)),
      phase_(std::move(o.phase_)) {}

ComparisonSet& ComparisonSet::operator=(ComparisonSet&& o) noexcept {
  if (this != &o) {
    session_ = std::exchange(o.session_, new_session());
    cols_ = std::move(o.cols_);
    origin_ = std::move(o.origin_);
    phase_ = std::move(o.phase_);
  }
  return *this;
}

// With rotations the view is {0,1,2,3}, otherwise {0}; both point into the static array, so the
// span stays valid after the call returns.
std::span<const uint8_t> allowed_rotations(bool allow_rotations) {
  return allow_rotations ? std::span<const uint8_t>(kRotations).subspan(1, 4)
                         : std::span<const uint8_t>(kRotations).subspan(0, 1);
}

// kOrder[r][g] names the source group copied into output group g, each group being 3 bytes. For r
// = 1, output TL takes source group 2 and TR takes source group 0. Masking with 3 keeps any r
// inside the table.
ColourSig rotate_colour_sig(const ColourSig& sig, uint8_t r) {
  // Quadrant groups TL, TR, BL, BR after r clockwise quarter turns.
  static constexpr uint8_t kOrder[4][4] = {{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2}};
  ColourSig out{};
  for (size_t g = 0; g < 4; ++g)
    std::memcpy(out.data() + 3 * g, sig.data() + 3 * kOrder[r & 3][g], 3);
  return out;
}

// The first file is always taken unrotated; only the second is turned. The candidate's own
// distance and rotation are ignored, because each pair is tested again here. The result is empty
// when no allowed rotation passes either predicate.
std::optional<PairMatch> compare_pair_best_rotation(const ComparisonSet& set,
                                                    const CandidatePair& candidate,
                                                    bool allow_rotations) {
  const SetColumns& c = set.columns();
  const uint64_t i = candidate.i;
  const uint64_t j = candidate.j;
  const core::Fingerprint a = probe_of(c.fingerprints[i], 0, c.color_sigs[i]);
  const bool fa = c.featureless[i];
  const bool fb = c.featureless[j];
  std::optional<PairMatch> best;
  for (uint8_t r : allowed_rotations(allow_rotations)) {
    const core::Fingerprint b =
        probe_of(c.fingerprints[j], r, rotate_colour_sig(c.color_sigs[j], r));
    const bool identical = core::is_identical(a, fa, b, fb);
    const bool similar = core::is_similar(a, fa, b, fb);
    if (!identical && !similar) continue;
    PairMatch m{i,
                j,
                hamming(a, b),
                max_colour_diff(a.color_sig, b.color_sig),
                r,
                identical ? MatchClass::Identical : MatchClass::Similar};
    // An identical result beats a similar one; within one class only a strictly lower Hamming
    // distance replaces the best, so ties keep the earlier rotation. Example: r=0 similar with
    // distance 10, then r=1 identical with 12, which replaces it; then r=2 identical with 12 does
    // not.
    if (!best ||
        (m.match_class == MatchClass::Identical && best->match_class == MatchClass::Similar) ||
        (m.match_class == best->match_class && m.hamming < best->hamming))
      best = m;
  }
  return best;
}

Result<ComparisonSet, PipelineError> load_comparison_set(const ScanOutcome& outcome) {
  cache::CompletionCapability capability{outcome.scan_id, static_cast<int64_t>(outcome.epoch),
                                         outcome.incarnation};
  auto started = cache::begin_compare_phase(outcome.cache_path, outcome.pipeline_id,
                                            core::FINGERPRINT_DESCRIPTOR, capability);
  if (!started.ok()) return err(PipelineError::cache(std::move(started).error()));
  // The phase is held through a shared pointer in the set, so the cache's compare phase stays open
  // for as long as the set lives.
  auto phase = std::make_shared<cache::ComparePhase>(std::move(started->phase));
  return ComparisonSet(
      std::move(started->rows),
      SetOrigin{outcome.scan_id, outcome.incarnation, outcome.pipeline_id, outcome.epoch},
      std::move(phase));
}

// The finder receives only the indices of files that are not featureless, in ascending order.
// Pairs that pass the pair test keep the finder's order, and the list is stamped with this set's
// session.
MatchList find_matches(const ComparisonSet& set, CandidateFinder& finder, bool allow_rotations) {
  const SetColumns& c = set.columns();
  // A featureless file fails both predicates against anything, so it cannot produce a match;
  // leaving it out of the search keeps thousands of blank frames from becoming a quadratic
  // pile of candidates that are all rejected.
  std::vector<uint64_t> included;
  included.reserve(set.size());
  for (uint64_t x = 0; x < set.size(); ++x)
    if (!c.featureless[x]) included.push_back(x);
  MatchList list;
  list.session = set.session();
  for (const CandidatePair& cand : finder.find_candidate_pairs(
           c.fingerprints, included, kCandidateThreshold, allow_rotations)) {
    if (auto m = compare_pair_best_rotation(set, cand, allow_rotations)) list.matches.push_back(*m);
  }
  return list;
}

Result<std::vector<IndexGroup>, PipelineError> group_matches(const ComparisonSet& set,
                                                             const MatchList& list) {
  // A list from another set is refused before its indices are used to index parent.
  if (list.session != set.session()) return err(PipelineError::foreign_session());
  const uint64_t n = set.size();
  std::vector<uint64_t> parent(n);
  for (uint64_t x = 0; x < n; ++x) parent[x] = x;
  for (const PairMatch& m : list.matches) {
    uint64_t ra = find_root(parent, m.a);
    uint64_t rb = find_root(parent, m.b);
    // The larger root always points at the smaller one. Example: the matches (3,5) and then (1,5)
    // first set parent[5]=3, then find root 1 and root 3 and set parent[3]=1, giving the group
    // {1,3,5} with root 1.
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  }
  // Roots are the smallest index of their group, so numbering the roots that received an edge
  // in ascending order gives the groups' order; one pass over the edges and one over the files
  // fill them (linear, not one scan of all files per group).
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> slot(n, kNone);
  // Only roots reached by an edge get a slot, so files without any match never form a group of
  // one.
  for (const PairMatch& m : list.matches) slot[find_root(parent, m.a)] = 0;
  std::vector<IndexGroup> groups;
  // Scanning in ascending order numbers the groups by their smallest member.
  for (uint64_t x = 0; x < n; ++x)
    if (slot[x] != kNone) {
      slot[x] = groups.size();
      groups.emplace_back();
    }
  for (const PairMatch& m : list.matches) groups[slot[find_root(parent, m.a)]].edges.push_back(m);
  // Visiting files in ascending order makes each members list ascending, with its root first.
  for (uint64_t x = 0; x < n; ++x) {
    uint64_t s = slot[find_root(parent, x)];
    if (s != kNone) groups[s].members.push_back(x);
  }
  return groups;
}

Result<MatchOutcome, PipelineError> materialize_groups(const ComparisonSet& set,
                                                       const std::vector<IndexGroup>& groups) {
  const SetColumns& c = set.columns();
  const uint64_t n = set.size();
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  // A slot is set back to kNone after each group, even a failing one, so one vector serves every
  // group without clearing it.
  std::vector<uint64_t> position(n, kNone);  // reset after each group
  MatchOutcome out;
  out.groups.reserve(groups.size());
  for (const IndexGroup& g : groups) {
    GroupRecord rec;
    rec.members.reserve(g.members.size());
    bool fits = true;
    for (uint64_t x : g.members) {
      // Any index outside the set ends the group, and the mismatch error is returned once the
      // positions have been reset.
      if (x >= n) {
        fits = false;
        break;
      }
      if (position[x] == kNone) position[x] = rec.members.size();
      MemberRecord m{c.paths[x], c.file_ids[x],   c.sizes[x], c.mtimes_ns[x], {},
                     {},         c.captured_ns[x]};
      if (c.dimensions[x]) {
        m.width = c.dimensions[x]->first;
        m.height = c.dimensions[x]->second;
      }
      rec.members.push_back(std::move(m));
    }
    if (fits) {
      for (const PairMatch& e : g.edges) {
        // An edge whose end is not a member of this same group also counts as a set mismatch.
        if (e.a >= n || e.b >= n || position[e.a] == kNone || position[e.b] == kNone) {
          fits = false;
          break;
        }
        PairMatch local = e;
        local.a = position[e.a];
        local.b = position[e.b];
        rec.edges.push_back(local);
      }
    }
    for (uint64_t x : g.members)
      if (x < n) position[x] = kNone;
    if (!fits) return err(PipelineError::set_mismatch());
    out.groups.push_back(std::move(rec));
  }
  const SetOrigin& o = set.origin();
  out.scan_id = o.scan_id;
  out.incarnation = o.incarnation;
  out.pipeline_id = o.pipeline_id;
  out.epoch = o.epoch;
  out.skipped_invalid = c.skipped_invalid;
  return out;
}

}  // namespace quendry::pipeline
