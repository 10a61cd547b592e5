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
// Not "Json": GCC's -Wshadow takes an enumerator named so for a shadow of quendry::Json when
// json_text.h comes first.
enum class ReportFormat : std::uint8_t { Csv, JsonDocument };
// Why a library's volume takes nothing into a trash, by what would have to change: a read-only
// volume to be remounted writable, a volume that is not a local disk, a local one without a trash
// this user may use, one that cannot hold the safety link, one that cannot be identified.
enum class NoTrashKind : std::uint8_t {
  ReadOnly,
  NotLocal,
  NoUsableTrash,
  NoSafetyLink,
  Unidentified,
};

namespace wire_enums_detail {

// Whether V is one of its enumeration's named values. The compiler spells a template argument
// that names an enumerator by that name ("quendry::Mark::Remove") and any other value as a cast
// ("(quendry::Mark)2"), in GCC's and in Clang's function signatures alike.
template <auto V>
constexpr bool is_enumerator() {
  const std::string_view signature = __PRETTY_FUNCTION__;
  const std::size_t at = signature.find("V = ");
  if (at == std::string_view::npos) return false;
  const char first = signature[at + 4];
  return first != '(' && !(first >= '0' && first <= '9') && first != '-';
}

// Whether `count` names cover the enumeration E exactly: its values run from 0 without a gap
// (declaration order), so every value below `count` is named and the next one is not.
template <class E, std::size_t count>
constexpr bool names_cover() {
  return is_enumerator<static_cast<E>(count - 1)>() && !is_enumerator<static_cast<E>(count)>();
}

}  // namespace wire_enums_detail

// WireNames<E>::names[i] is the written name of the value numbered i. Every enumeration above has
// one; the tables are the single place where a spelling lives. A value added to an enumeration
// without its name here (or a name without its value) does not compile: wire_name() would read
// past the table.
template <class E>
struct WireNames;

#define QUENDRY_WIRE_NAMES(E, ...)                                                          \
  template <>                                                                               \
  struct WireNames<E> {                                                                     \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});           \
    static_assert(wire_enums_detail::names_cover<E, names.size()>(),                        \
                  "QUENDRY_WIRE_NAMES(" #E "): one written name for each value, in order"); \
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
QUENDRY_WIRE_NAMES(NoTrashKind, "read_only", "not_local", "no_usable_trash", "no_safety_link",
                   "unidentified");

#undef QUENDRY_WIRE_NAMES

template <class E>
constexpr std::span<const std::string_view> wire_names() {
  return WireNames<E>::names;
}

// How many values E has.
template <class E>
inline constexpr std::size_t enum_count = WireNames<E>::names.size();

// Every value of E in declaration order, for code that walks them all: a value added to E is
// walked without another edit.
template <class E>
constexpr std::array<E, enum_count<E>> enum_values() {
  std::array<E, enum_count<E>> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<E>(i);
  return values;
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
