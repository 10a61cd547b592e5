// Stopping the tool at a named point, as a power cut or a killed process would stop it: SIGKILL,
// no cleanup, no flushing, no destructors. The point is named by QUENDRY_CRASH_AT, or by a
// subcommand's --crash-at, as "POINT" or "POINT:N" (the Nth call of POINT in this process; the
// first without N). POINT is one of mutate's crash points (crash_point::kAll). A value the tool
// does not understand is refused when it starts, before anything is touched, so that a test that
// names its point wrongly fails instead of running to the end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/result.h"

namespace quendry::dev {

struct CrashAt {
  std::string point;  // empty: no point named
  int nth = 1;
};

// "POINT" or "POINT:N" with a known POINT and N from 1; or why the value is refused.
Result<CrashAt, std::string> parse_crash_at(std::string_view value);

// The first value the tool does not understand, of QUENDRY_CRASH_AT and of every "--crash-at
// VALUE" among `args`, as the line that refuses it; nothing when every one is understood.
std::optional<std::string> crash_settings_refusal(const std::vector<std::string>& args);

// Called at each named point: kills the process at the Nth call of QUENDRY_CRASH_AT's point.
void crash_point(std::string_view point);

}  // namespace quendry::dev
