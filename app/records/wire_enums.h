// The enumerations that cross to or from the page, with their written names in declaration order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quendry {

enum class Mark : std::uint8_t { Keep, Remove };
enum class MarkOrigin : std::uint8_t { Hand, Rule };
enum class PerceptualTier : std::uint8_t { LooksIdentical, LooksSimilar };
enum class ContractTier : std::uint8_t { Verified, Similar };
enum class FolderRole : std::uint8_t { Protected, NeverAutoMark, Preferred };
enum class PlanScope : std::uint8_t { FullReview, ExecutableSubset };
enum class SkipReason : std::uint8_t {
  NotPromoted,
  MemberUnverifiable,
  Dismissed,
  ProtectedRemoval,
  NoExplicitSurvivor,
  SeriesLeaveOne,
  PinnedRemoval,
  OutsideLibrary,
};
enum class GroupSortKey : std::uint8_t {
  Default,
  Bytes,
  MemberCount,
  Tier,
  MarkedCount,
  WastedBytes,
  LargestMember,
  FolderCount,
  MaxHamming,
};
enum class SortDirection : std::uint8_t { Asc, Desc };
enum class TierFilter : std::uint8_t { All, Verified, Similar };
enum class MarkFilter : std::uint8_t { All, AnyMarked, Unmarked, Promoted, Unpromoted, Dismissed };
enum class RemovalsSortKey : std::uint8_t { SizeDesc, SizeAsc, PathAsc, DeltaDesc, GroupId };
enum class KeepPreference : std::uint8_t {
  Newest,
  Oldest,
  Largest,
  Smallest,
  ShortestPath,
  LongestPath,
  PreferredFolder,
  HighestResolution,
};
enum class RuleScope : std::uint8_t { All, VerifiedOnly, SimilarOnly };
enum class ReportFormat : std::uint8_t { Csv, Json };

// WireNames<E>::names[i] is the written name of the value numbered i. Every enumeration above has
// one; the tables are the single place where a spelling lives.
template <class E>
struct WireNames;

#define QUENDRY_WIRE_NAMES(E, ...)                                                \
  template <>                                                                     \
  struct WireNames<E> {                                                           \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
  }

QUENDRY_WIRE_NAMES(Mark, "Keep", "Remove");
QUENDRY_WIRE_NAMES(MarkOrigin, "Hand", "Rule");
QUENDRY_WIRE_NAMES(PerceptualTier, "LooksIdentical", "LooksSimilar");
QUENDRY_WIRE_NAMES(ContractTier, "Verified", "Similar");
QUENDRY_WIRE_NAMES(FolderRole, "Protected", "NeverAutoMark", "Preferred");
QUENDRY_WIRE_NAMES(PlanScope, "full_review", "executable_subset");
QUENDRY_WIRE_NAMES(SkipReason, "not_promoted", "member_unverifiable", "dismissed",
                   "protected_removal", "no_explicit_survivor", "series_leave_one",
                   "pinned_removal", "outside_library");
QUENDRY_WIRE_NAMES(GroupSortKey, "Default", "Bytes", "MemberCount", "Tier", "MarkedCount",
                   "WastedBytes", "LargestMember", "FolderCount", "MaxHamming");
QUENDRY_WIRE_NAMES(SortDirection, "Asc", "Desc");
QUENDRY_WIRE_NAMES(TierFilter, "All", "Verified", "Similar");
QUENDRY_WIRE_NAMES(MarkFilter, "All", "AnyMarked", "Unmarked", "Promoted", "Unpromoted",
                   "Dismissed");
QUENDRY_WIRE_NAMES(RemovalsSortKey, "SizeDesc", "SizeAsc", "PathAsc", "DeltaDesc", "GroupId");
QUENDRY_WIRE_NAMES(KeepPreference, "Newest", "Oldest", "Largest", "Smallest", "ShortestPath",
                   "LongestPath", "PreferredFolder", "HighestResolution");
QUENDRY_WIRE_NAMES(RuleScope, "All", "VerifiedOnly", "SimilarOnly");
QUENDRY_WIRE_NAMES(ReportFormat, "Csv", "Json");

#undef QUENDRY_WIRE_NAMES

template <class E>
constexpr std::span<const std::string_view> wire_names() {
  return WireNames<E>::names;
}

// The written name of a value; every value of these enumerations has one.
template <class E>
constexpr std::string_view wire_name(E value) {
  return WireNames<E>::names[static_cast<std::size_t>(value)];
}

// The value whose written name is exactly `name` (case-sensitive), or none.
template <class E>
constexpr std::optional<E> from_wire_name(std::string_view name) {
  const auto& names = WireNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace quendry
