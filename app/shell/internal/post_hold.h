// A test's seam in the main loop queue: a worker that has posted work to the main loop is held
// until the main loop has run that work and let it go, so that whatever the worker still holds is
// let go after the main loop's share — the order a loaded machine gives now and then, made the
// order of every hand-off. Inert unless the program runs with --automation and the variable is set.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "app/shell/internal/automation_mode.h"
#include "engine/platform/unique_fd.h"

namespace quendry::shell {

class PostHold {
 public:
  // Far beyond any wait of the main loop's own: reached only when the loop is stuck, so that a
  // fault shows as a line in the log rather than as a program that never answers.
  static constexpr std::chrono::minutes kBound{1};

  // Under automation, QUENDRY_AUTOMATION_ANSWER_HOLD names a file the holds are added to (see
  // note). Otherwise none.
  static std::unique_ptr<PostHold> from_environment(AutomationMode automation);

  explicit PostHold(UniqueFd log) : log_(std::move(log)) {}

  // Adds "held <pid> <kind> <name>" to the log for a post the main loop ended, or
  // "hold timed out <pid> <kind> <name>" for one it had not ended within kBound (the worker then
  // went on). The process id tells the programs that share one log apart.
  void note(bool ended, std::string_view kind, std::string_view name) noexcept;

 private:
  UniqueFd log_;
};

}  // namespace quendry::shell
