// The automation hold on removal runs.
#include "app/shell/internal/run_gate.h"

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "engine/platform/syscalls.h"

namespace quendry::shell {

PointHook automation_run_gate(AutomationMode automation) {
  const char* given =
      automation == AutomationMode::On ? std::getenv("QUENDRY_AUTOMATION_RUN_GATE") : nullptr;
  if (given == nullptr || given[0] != '/') return {};
  auto said_held = std::make_shared<std::atomic<bool>>(false);
  return PointHook([gate = std::string(given), said_held](std::string_view) {
    if (!sys::lstat(gate).ok()) return;
    if (!said_held->exchange(true)) {
      auto held = sys::open(gate + ".held", O_WRONLY | O_CREAT, 0600);
      static_cast<void>(held);
    }
    // A test's seam: the wait is the test's to end, by removing the file.
    while (sys::lstat(gate).ok()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
}

}  // namespace quendry::shell
