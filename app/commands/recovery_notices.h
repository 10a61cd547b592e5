// The recovery reports answered for the selected library that the person has not acknowledged.
// A report names an interrupted run once only: a page loaded again (after its process died, or a
// reload) shows the notice the page before it showed from these, until the person acknowledges
// it (acknowledge_recovery). Kept per library generation, as the session log keeps the scan.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "app/records/plan_records.h"
#include "app/records/session_records.h"

namespace quendry::commands {

// Whether a report has anything to tell the person: the page shows its notice.
bool recovery_report_has_notice(const RecoveryReport& report);

class RecoveryNotices {
 public:
  // A report answered for the library of `generation`, numbered from 1 in each library. It is kept
  // when it has anything to tell, or when an earlier one is kept: a later report says what stays
  // unresolved, even when that is nothing.
  void answered(std::uint64_t generation, const RecoveryReport& report);
  // The person acknowledged the notice of the reports of `generation` answered up to number
  // `through`: those are forgotten; a report answered after them is kept.
  void acknowledged(std::uint64_t generation, std::uint64_t through);
  SessionRecoveryDto of(std::uint64_t generation) const;

 private:
  void follow(std::uint64_t generation);  // mutex_ held

  mutable std::mutex mutex_;  // guards everything below
  std::uint64_t generation_ = 0;
  std::uint64_t answered_ = 0;
  std::vector<std::pair<std::uint64_t, RecoveryReport>> kept_;  // by number, ascending
};

}  // namespace quendry::commands
