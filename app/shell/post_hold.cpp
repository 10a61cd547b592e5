// The hold's switch and its log; the handshake itself is the main loop queue's.
#include "app/shell/internal/post_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/platform/syscalls.h"

namespace quendry::shell {

std::unique_ptr<PostHold> PostHold::from_environment(AutomationMode automation) {
  const char* given =
      automation == AutomationMode::On ? std::getenv("QUENDRY_AUTOMATION_ANSWER_HOLD") : nullptr;
  if (given == nullptr || given[0] != '/') return nullptr;
  auto log = sys::open(given, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (!log) return nullptr;
  return std::make_unique<PostHold>(std::move(*log));
}

void PostHold::note(bool ended, std::string_view kind, std::string_view name) noexcept {
  try {
    std::string line = ended ? "held " : "hold timed out ";
    line += std::to_string(getpid());
    line += ' ';
    line += kind;
    if (!name.empty()) {
      line += ' ';
      line += name;
    }
    line += '\n';
    // One write: O_APPEND keeps the lines of the programs sharing the log apart.
    static_cast<void>(sys::write_all(log_.get(), line.data(), line.size()));
  } catch (...) {
    // No room for the line: the hold itself has happened, only its note is lost.
  }
}

}  // namespace quendry::shell
