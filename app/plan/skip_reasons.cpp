// The skip reasons' texts and the message of a plan with nothing executable.
#include "app/plan/internal/skip_reasons.h"

#include <fmt/format.h>

#include "app/plan/internal/plan_texts.h"

namespace quendry::plan {

// Gives the fixed sentence for each skip reason; format_skip_reason_count puts a count in front of
// it, and nothing_executable_message joins several such parts with "; ".
std::string_view skip_reason_text(SkipReason reason) {
  switch (reason) {
    case SkipReason::NotPromoted:
      return "not verified yet — run \"Verify all identical\" first";
    case SkipReason::MemberUnverifiable:
      return "a file could not be verified — it may have moved or changed since the scan; rescan "
             "and review it again";
    case SkipReason::Dismissed:
      return "marked \"not a duplicate\" — undismiss the group to include it";
    case SkipReason::ProtectedRemoval:
      return "a file is in a Protected folder — remove that folder role, or clear the mark";
    case SkipReason::NoExplicitSurvivor:
      return "no photo in the group is marked Keep — choose which one you are keeping";
    case SkipReason::SeriesLeaveOne:
      return "every frame of a burst is marked for removal — keep at least one frame of it";
    case SkipReason::PinnedRemoval:
      return "a pinned photo is marked for removal — unpin it, or clear its mark";
    case SkipReason::OutsideLibrary:
      return "a marked file is outside the library you selected (reached through a link) — it "
             "will not be touched";
  }
  // A value outside the enumerators named above falls out of the switch and gets an empty text.
  return "";
}

// Answers nullopt when the reason has no count, so the joined message leaves that reason out. The
// count is dropped whenever the whole ledger holds one group, whatever the reason. Otherwise two
// PinnedRemoval entries give "2 × a pinned photo is marked for removal — …".
std::optional<std::string> format_skip_reason_count(const SkipLedgerDto& ledger,
                                                    SkipReason reason) {
  const uint64_t count = ledger.per_reason.count_of(reason);
  if (count == 0) return std::nullopt;
  if (ledger.groups == 1) return std::string(skip_reason_text(reason));
  return fmt::format("{} × {}", count, skip_reason_text(reason));
}

std::string nothing_executable_message(const SkipLedgerDto& ledger) {
  std::string joined;
  // Reasons follow enum_values order, not the order entries were added. NotPromoted,
  // PinnedRemoval, NotPromoted give "2 × not verified yet…; 1 × a pinned photo…".
  for (SkipReason reason : enum_values<SkipReason>()) {
    std::optional<std::string> part = format_skip_reason_count(ledger, reason);
    if (!part) continue;
    if (!joined.empty()) joined += "; ";
    joined += *part;
  }
  // An empty ledger, or one whose counts are all 0, still gets a text: the ledger note takes the
  // place of reasons.
  if (joined.empty()) joined = texts::kSeeLedger;
  if (ledger.groups == 1) return fmt::format(texts::kNothingExecutableOne, joined);
  return fmt::format(texts::kNothingExecutableMany, ledger.groups, joined);
}

}  // namespace quendry::plan
