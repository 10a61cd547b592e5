// Ledger bookkeeping: the totals always agree with the entries.
#include "app/records/plan_records.h"

namespace quendry {

namespace {

// Shared by the const and non-const count_of.
template <class Counts>
auto& count_in(Counts& c, SkipReason reason) {
  switch (reason) {
    case SkipReason::NotPromoted:
      return c.not_promoted;
    case SkipReason::MemberUnverifiable:
      return c.member_unverifiable;
    case SkipReason::Dismissed:
      return c.dismissed;
    case SkipReason::ProtectedRemoval:
      return c.protected_removal;
    case SkipReason::NoExplicitSurvivor:
      return c.no_explicit_survivor;
    case SkipReason::SeriesLeaveOne:
      return c.series_leave_one;
    case SkipReason::PinnedRemoval:
      return c.pinned_removal;
    case SkipReason::OutsideLibrary:
      return c.outside_library;
  }
  return c.outside_library;  // unreachable: the switch covers every reason
}

}  // namespace

std::uint64_t& SkipReasonCountsDto::count_of(SkipReason reason) {
  return count_in(*this, reason);
}

std::uint64_t SkipReasonCountsDto::count_of(SkipReason reason) const {
  return count_in(*this, reason);
}

void SkipLedgerDto::add(SkipEntryDto entry) {
  groups += 1;
  files += entry.files;
  bytes += entry.bytes;
  per_reason.count_of(entry.reason) += 1;
  entries.push_back(entry);
}

}  // namespace quendry
