// Generation of the demo library: one pass over a SplitMix64 stream, draws in a fixed order.
#include "app/backends/demo_library.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>

#include "app/backends/splitmix64.h"

namespace quendry::backends {
namespace {

using review::ContractTier;
using review::GroupRow;
using review::Mark;
using review::PerceptualTier;
using review::ReviewEdge;
using review::ReviewMember;

constexpr std::array<std::string_view, 3> kExtensions = {"HEIC", "JPG", "PNG"};
struct Dimensions {
  uint32_t width;
  uint32_t height;
};
constexpr std::array<Dimensions, 4> kDimensions = {
    {{4032, 3024}, {3000, 2000}, {1920, 1080}, {6000, 4000}}};
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Appends `value` in decimal, zero-padded to at least `width` digits. Written by hand so that no
// locale can touch the texts of the generated paths.
void append_decimal(std::string& out, uint64_t value, size_t width = 1) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

// "/mock-library/{year}/album-{album:02}/IMG_{number:04}{_dup i}.{ext}"
std::string member_path(uint64_t year, uint64_t album, uint64_t number, size_t index,
                        std::string_view extension) {
  std::string path;
  path.reserve(48);
  path.append(review::kDemoRoot);
  path.push_back('/');
  append_decimal(path, year);
  path.append("/album-");
  append_decimal(path, album, 2);
  path.append("/IMG_");
  append_decimal(path, number, 4);
  if (index > 0) {
    path.append("_dup");
    append_decimal(path, index);
  }
  path.push_back('.');
  path.append(extension);
  return path;
}

// A byte-identical group arrives with its decision made: the largest file (the last of equal
// sizes) kept, the others marked for removal, none of it counted as a hand or rule mark.
void pre_mark(GroupRow& group) {
  size_t keeper = 0;
  for (size_t i = 1; i < group.members.size(); ++i)
    if (group.members[i].size_bytes >= group.members[keeper].size_bytes) keeper = i;
  std::string remove_reason(kDemoRemoveReasonPrefix);
  append_decimal(remove_reason, group.members[keeper].item_id);
  remove_reason.push_back(')');
  for (size_t i = 0; i < group.members.size(); ++i) {
    ReviewMember& m = group.members[i];
    m.mark = i == keeper ? Mark::Keep : Mark::Remove;
    m.keep_reason = i == keeper ? std::string(kDemoKeeperReason) : remove_reason;
  }
}

// A chain through the members in order; the first link carries the group's distance, the later
// ones half of it.
void chain_edges(GroupRow& group) {
  group.edges.reserve(group.members.size() - 1);
  for (size_t i = 1; i < group.members.size(); ++i) {
    ReviewEdge edge;
    edge.a_item_id = group.members[i - 1].item_id;
    edge.b_item_id = group.members[i].item_id;
    edge.hamming = i == 1 ? group.max_hamming : static_cast<uint16_t>(group.max_hamming / 2);
    edge.tier = group.perceptual_tier;
    edge.rotation = "0";
    group.edges.push_back(std::move(edge));
  }
}

GroupRow generate_group(SplitMix64& rng, uint64_t group_id, uint64_t& next_item_id) {
  GroupRow group;
  group.group_id = group_id;
  const size_t n = static_cast<size_t>(rng.next() % 5 + 2);
  if (rng.next() % 100 >= 55) {
    group.perceptual_tier = PerceptualTier::LooksSimilar;
    group.contract_tier = ContractTier::Similar;
  } else {
    group.perceptual_tier = PerceptualTier::LooksIdentical;
    group.contract_tier = rng.next() % 100 >= 35 ? ContractTier::Similar : ContractTier::Verified;
  }
  const uint64_t year = rng.next() % 11 + 2016;
  const uint64_t album_value = rng.next();
  const uint64_t size_base = rng.next() % 24'000'000 + 1'000'000;
  const int64_t time_base = static_cast<int64_t>(rng.next() % 315'576'000) + 1'451'606'400;

  group.members.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view extension = kExtensions[rng.next() % 3];
    const uint64_t number = rng.next() % 9000 + 1000;
    uint64_t album = album_value & 3;
    if (i > 0 && rng.next() % 3 == 0) album = rng.next() & 3;
    const Dimensions dims = kDimensions[rng.next() & 3];
    ReviewMember m;
    m.size_bytes = size_base + (rng.next() & 4095);
    m.mtime = time_base + static_cast<int64_t>(i) * kSecondsPerDay;
    m.captured_ns = m.mtime * kNanosPerSecond;
    m.width = dims.width;
    m.height = dims.height;
    m.path = member_path(year, album, number, i, extension);
    m.item_id = next_item_id++;
    m.has_file_id = true;
    group.members.push_back(std::move(m));
  }

  if (group.contract_tier == ContractTier::Similar) {
    const uint64_t value = rng.next();
    group.max_hamming = static_cast<uint16_t>(
        group.perceptual_tier == PerceptualTier::LooksIdentical ? value & 3 : value % 20 + 4);
  } else {
    group.max_hamming = 0;
    pre_mark(group);
  }
  chain_edges(group);
  return group;
}

}  // namespace

std::vector<GroupRow> generate_demo_groups() {
  SplitMix64 rng{kDemoSeed};
  std::vector<GroupRow> groups;
  groups.reserve(kDemoGroupCount);
  uint64_t next_item_id = 1;
  for (uint64_t g = 0; g < kDemoGroupCount; ++g)
    groups.push_back(generate_group(rng, g, next_item_id));
  return groups;
}

std::optional<review::FingerprintList> demo_group_fingerprints(const GroupRow& group) {
  std::vector<std::optional<review::MemberFingerprint>> members;
  members.reserve(group.members.size());
  for (const ReviewMember& m : group.members) members.push_back(review::demo_fingerprint_of(m));
  return review::group_fingerprints(members);
}

std::vector<std::optional<review::FingerprintList>> demo_fingerprint_lists(
    const std::vector<GroupRow>& groups) {
  std::vector<std::optional<review::FingerprintList>> lists;
  lists.reserve(groups.size());
  for (const GroupRow& g : groups) lists.push_back(demo_group_fingerprints(g));
  return lists;
}

namespace {

// The item id of a demo file id "mock-fid-{n}", or none for any other text.
std::optional<uint64_t> demo_item_id(std::string_view file_id) {
  constexpr std::string_view kPrefix = "mock-fid-";
  if (!file_id.starts_with(kPrefix) || file_id.size() == kPrefix.size()) return std::nullopt;
  uint64_t value = 0;
  const char* end = file_id.data() + file_id.size();
  auto [ptr, ec] = std::from_chars(file_id.data() + kPrefix.size(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The index of the group whose members include the item, or none. Item ids rise through the
// groups in order, so the group is the last one starting at or below the id.
std::optional<size_t> group_of_item(const std::vector<GroupRow>& groups, uint64_t item_id) {
  auto after =
      std::upper_bound(groups.begin(), groups.end(), item_id, [](uint64_t id, const GroupRow& g) {
        return !g.members.empty() && id < g.members.front().item_id;
      });
  if (after == groups.begin()) return std::nullopt;
  const GroupRow& g = *std::prev(after);
  if (g.members.empty() || item_id > g.members.back().item_id) return std::nullopt;
  return static_cast<size_t>(std::prev(after) - groups.begin());
}

}  // namespace

std::vector<std::optional<review::FingerprintList>> demo_fingerprint_lists_for(
    const std::vector<GroupRow>& groups, const std::vector<review::DismissalRecord>& records) {
  std::vector<std::optional<review::FingerprintList>> lists(groups.size());
  for (const review::DismissalRecord& record : records) {
    if (record.member_fingerprints.empty()) continue;
    const auto item = demo_item_id(record.member_fingerprints.front().file_id);
    if (!item) continue;
    const auto group = group_of_item(groups, *item);
    if (group && !lists[*group]) lists[*group] = demo_group_fingerprints(groups[*group]);
  }
  return lists;
}

}  // namespace quendry::backends
