// What the subcommands that drive a run share: the error line they end on, the library's journal
// anchor, and `--crash-at POINT[:N]`, which kills the process at the Nth call of a named point
// (see crash_point.h; main refuses a value it does not understand before any subcommand runs).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mutate/lease/private_folder.h"
#include "engine/platform/json_text.h"
#include "engine/platform/path_components.h"
#include "tools/quendry-dev/crash_point.h"

namespace quendry::dev {

// Prints {"error": text} as the last line and answers the exit status 1.
inline int fail(const std::string& text) {
  std::printf("%s\n", json_dump(OrderedJson{{"error", text}}).c_str());
  std::fflush(stdout);
  return 1;
}

inline std::string anchor_of(const std::string& library) {
  return join_path(library, mutate::kJournalAnchorName);
}

// The last "--crash-at POINT[:N]" among args[first..]; no point when none is given.
inline CrashAt crash_at_from(const std::vector<std::string>& args, size_t first = 0) {
  CrashAt at;
  for (size_t i = first; i + 1 < args.size(); ++i) {
    if (args[i] != "--crash-at") continue;
    auto parsed = parse_crash_at(args[i + 1]);
    at = parsed ? *parsed : CrashAt{};
  }
  return at;
}

// A hook that kills the process with SIGKILL (no cleanup, no flushing) at the Nth call of the
// point `at` names, and at QUENDRY_CRASH_AT's.
inline std::function<void(std::string_view)> killer_at(CrashAt at) {
  auto seen = std::make_shared<int>(0);
  return [at = std::move(at), seen](std::string_view name) {
    crash_point(name);
    if (!at.point.empty() && name == at.point && ++*seen == at.nth) ::kill(::getpid(), SIGKILL);
  };
}

}  // namespace quendry::dev
