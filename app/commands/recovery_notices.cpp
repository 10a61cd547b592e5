// RecoveryNotices: the recovery reports kept for a page loaded again.
#include "app/commands/recovery_notices.h"

#include <algorithm>

namespace quendry::commands {

// True when any list of the report is non-empty or any item is indeterminate; a report with
// nothing in it tells the page nothing.
bool recovery_report_has_notice(const RecoveryReport& report) {
  return !report.items.empty() || report.indeterminate > 0 || !report.unresolved.empty() ||
         !report.interrupted_copies.empty() || !report.in_trash.empty() ||
         !report.resolved.empty() || !report.left_trash.empty() || !report.out_of_reach.empty() ||
         !report.stopped_runs.empty();
}

// A new library generation starts the count and the kept reports afresh; only answered calls it,
// with mutex_ already held.
void RecoveryNotices::follow(std::uint64_t generation) {
  if (generation == generation_) return;
  generation_ = generation;
  answered_ = 0;
  kept_.clear();
}

void RecoveryNotices::answered(std::uint64_t generation, const RecoveryReport& report) {
  std::lock_guard lock(mutex_);
  follow(generation);
  ++answered_;
  // Once one report is kept, every later one is too, even an empty one. Example: report 1 is empty
  // and dropped, 2 has a notice and is kept, 3 is empty and kept.
  if (!kept_.empty() || recovery_report_has_notice(report)) kept_.emplace_back(answered_, report);
}

void RecoveryNotices::acknowledged(std::uint64_t generation, std::uint64_t through) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  std::erase_if(kept_, [&](const auto& kept) { return kept.first <= through; });
  // What stays begins with a report that has something to tell, as a notice always does.
  auto first = std::find_if(kept_.begin(), kept_.end(), [](const auto& kept) {
    return recovery_report_has_notice(kept.second);
  });
  // Example: with {2 with a notice, 3 empty} kept, acknowledging through 2 leaves {3}, which is
  // then erased, since a kept list must begin with a report that has a notice.
  kept_.erase(kept_.begin(), first);
}

SessionRecoveryDto RecoveryNotices::of(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  SessionRecoveryDto out;
  // A stale generation gets the empty default.
  if (generation != generation_) return out;
  out.answered = answered_;
  for (const auto& [number, report] : kept_) out.reports.push_back(report);
  return out;
}

}  // namespace quendry::commands
