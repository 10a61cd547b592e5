// Review-model operations on a deterministic demo-sized review (50,000 groups, ~200,000 members),
// each reported as a ratio against a reference measured in the same run, plus how each scales
// from 12,500 to 50,000 groups.
// links: quendry_review
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/backends/splitmix64.h"
#include "app/review/bulk_rules.h"
#include "app/review/dismiss.h"
#include "app/review/group_view.h"
#include "app/review/removals.h"
#include "bench/bench_util.h"

using namespace quendry;
using namespace quendry::review;

namespace {

// The shared generator with the bounded draw this benchmark's fixtures use.
struct SplitMix : SplitMix64 {
  uint64_t below(uint64_t n) { return next() % n; }
};

// A deterministic review: groups of 2..6 members in ~2,000 folders, bursts, RAW+JPEG pairs.
std::vector<GroupRow> make_review(size_t group_count) {
  SplitMix rng{{0x5eed}};
  std::vector<GroupRow> groups;
  groups.reserve(group_count);
  uint64_t item = 1;
  for (size_t g = 0; g < group_count; ++g) {
    GroupRow row;
    row.group_id = g;
    row.contract_tier = rng.below(3) == 0 ? ContractTier::Verified : ContractTier::Similar;
    row.perceptual_tier =
        rng.below(2) == 0 ? PerceptualTier::LooksIdentical : PerceptualTier::LooksSimilar;
    row.max_hamming = static_cast<uint16_t>(rng.below(12));
    const size_t n = 2 + rng.below(5);
    const int64_t base = 1'500'000'000 + static_cast<int64_t>(rng.below(300'000'000));
    for (size_t i = 0; i < n; ++i) {
      ReviewMember m;
      m.item_id = item++;
      const uint64_t folder = rng.below(2000);
      m.path = "/mock-library/" + std::to_string(2000 + folder % 25) + "/Album " +
               std::to_string(folder) + "/IMG_" + std::to_string(m.item_id) +
               (rng.below(10) == 0 ? ".CR2" : ".JPG");
      m.size_bytes = 100'000 + rng.below(10'000'000);
      m.mtime = base + static_cast<int64_t>(rng.below(100'000));
      if (rng.below(4) != 0) m.captured_ns = (base + static_cast<int64_t>(i) * 2) * 1'000'000'000;
      m.width = static_cast<uint32_t>(1000 + rng.below(5000));
      m.height = static_cast<uint32_t>(1000 + rng.below(4000));
      m.has_file_id = true;
      row.members.push_back(std::move(m));
    }
    groups.push_back(std::move(row));
  }
  return groups;
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of several runs; `prepare` runs untimed before each.
double median_time(const std::function<void()>& f, const std::function<void()>& prepare = {},
                   int runs = 7) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    t.push_back(seconds_of(f));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

volatile uint64_t sink = 0;

// One pass over all members plus a sort of 50,000 random 64-bit numbers.
double reference_time(const std::vector<GroupRow>& groups) {
  SplitMix rng{{42}};
  std::vector<uint64_t> numbers(50'000);
  return median_time(
      [&] {
        uint64_t acc = 0;
        for (const GroupRow& g : groups)
          for (const ReviewMember& m : g.members) acc += m.size_bytes + m.path.size();
        std::sort(numbers.begin(), numbers.end());
        sink = acc + numbers[0];
      },
      [&] {
        for (auto& n : numbers) n = rng.next();
      },
      1);
}

// One review with everything its operations read, built before anything is timed.
struct Fixture {
  std::vector<GroupRow> groups;
  FolderTable table;
  std::optional<std::vector<uint64_t>> order;
  std::vector<GroupRow> marked;  // three Remove marks per four members
  std::vector<std::optional<FingerprintList>> lists;
  std::vector<DismissalRecord> records;  // 5,000 at 50,000 groups, scaled with the review
  std::vector<GroupRow> work;

  explicit Fixture(size_t group_count) : groups(make_review(group_count)) {
    table = build_folder_table(groups);
    marked = groups;
    for (GroupRow& g : marked)
      for (size_t i = 1; i < g.members.size(); ++i)
        if (i % 4 != 0) g.members[i].mark = Mark::Remove;
    lists.reserve(groups.size());
    for (const GroupRow& g : groups) {
      std::vector<std::optional<MemberFingerprint>> fps;
      for (const ReviewMember& m : g.members) fps.push_back(demo_fingerprint_of(m));
      lists.push_back(group_fingerprints(fps));
    }
    for (size_t i = 0; i < 5'000 * group_count / 50'000; ++i)
      records.push_back({*lists[(i * 7) % groups.size()], "demo", false, true, 0});
  }
};

GroupViewDto sorted_view() {
  GroupViewDto view;
  view.sort = {{GroupSortKey::Bytes, SortDirection::Desc},
               {GroupSortKey::MemberCount, SortDirection::Asc},
               {GroupSortKey::MaxHamming, SortDirection::Desc}};
  view.tier_filter = TierFilter::Similar;
  return view;
}

struct Op {
  const char* name;
  double bound;
  std::function<void(Fixture&)> run;
  std::function<void(Fixture&)> prepare;
  int repeat = 1;  // a tiny operation is timed as the mean of this many calls in a row
};

void removals_page(Fixture& f) {
  sink = removals_view_impl(f.marked, f.groups.size(), 100, RemovalsSortKey::PathAsc).rows.size();
}

std::vector<Op> operations() {
  static const GroupViewDto view = sorted_view();
  static GroupViewDto query = [] {
    GroupViewDto q;
    q.path_query = "  album 12";
    return q;
  }();
  return {
      {"group_view", 4, [](Fixture& f) { f.order = group_view_impl(f.groups, f.table, view); }, {}},
      {"path_query",
       6,
       [](Fixture& f) { sink = group_view_impl(f.groups, f.table, query).size(); },
       {}},
      {"window",
       0.02,
       [](Fixture& f) {
         sink = write_group_window(f.groups, f.table, f.order, f.order->size() / 2, 100).size();
       },
       {}},
      // The page asks again as the list scrolls, and each size must be timed in the same memory
      // state: the order of the rounds alone would time the small review right after itself in
      // every other round and the large one never, so each call follows an untimed one.
      {"removals_page", 8, removals_page, removals_page},
      {"dismissal_summary",
       3,
       [](Fixture& f) {
         sink = dismissal_summary_impl(f.groups, f.lists, f.records, "demo").stale_records;
       },
       {}},
      {"bulk_rule", 15,
       [](Fixture& f) {
         FolderRoleTable roles = demo_folder_role_table();
         MarkHistory history;
         const BulkRuleDto rule{
             {KeepPreference::Largest, KeepPreference::Newest}, RuleScope::All, false};
         sink = apply_bulk_rule_impl(f.work, roles, history, rule, SeriesParams{}).marks_set;
       },
       [](Fixture& f) { f.work = f.groups; }},
  };
}

}  // namespace

int main() {
  Fixture big(50'000);
  Fixture small(12'500);
  size_t members = 0;
  for (const GroupRow& g : big.groups) members += g.members.size();
  std::printf("review: 50000 groups, %zu members\n", members);
  big.order = group_view_impl(big.groups, big.table, sorted_view());
  small.order = group_view_impl(small.groups, small.table, sorted_view());

  // The reference and both sizes are measured in alternation, so a noisy neighbour slows all
  // three alike; each figure is the median of the rounds' ratios.
  for (const Op& op : operations()) {
    auto at = [&op](Fixture& f) {
      return [&op, &f] {
        if (op.prepare) op.prepare(f);
        return seconds_of([&] {
                 for (int k = 0; k < op.repeat; ++k) op.run(f);
               }) /
               op.repeat;
      };
    };
    const auto times = bench::alternating_runs<double>(
        9, {[&] { return reference_time(big.groups); }, at(big), at(small)});
    const std::vector<double>&ref = times[0], &at_big = times[1], &at_small = times[2];
    std::printf("%s: %.4f ms at 50000 groups, %.4f ms at 12500, reference %.4f ms\n", op.name,
                bench::median(at_big) * 1e3, bench::median(at_small) * 1e3,
                bench::median(ref) * 1e3);
    const std::string ratio = std::string("review_") + op.name + "_ratio";
    const std::string scale = std::string("review_") + op.name + "_scale";
    bench::print_figure(ratio.c_str(), bench::ratios_of(at_big, ref), "x", "<=", op.bound, 4);
    bench::print_figure(scale.c_str(), bench::ratios_of(at_big, at_small), "x", "<=", 5, 4);
  }
  return 0;
}
