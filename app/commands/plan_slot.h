// The pending-plan slot of the application state. The plans library owns what a pending plan
// is; the command layer only keeps the slot, empties it, and hands it to the plan operations.
#pragma once

#include <memory>
#include <mutex>

namespace quendry::plan {
struct PendingPlan;
}

namespace quendry::commands {

struct PendingPlanSlot {
  std::mutex mutex;                         // guards plan
  std::shared_ptr<plan::PendingPlan> plan;  // none when no plan is pending

  void clear() {
    std::shared_ptr<plan::PendingPlan> dropped;
    std::lock_guard lock(mutex);
    dropped.swap(plan);
  }
};

}  // namespace quendry::commands
