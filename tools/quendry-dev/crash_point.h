// Stopping the tool at a named point: when QUENDRY_CRASH_AT names the point, the process kills
// itself with SIGKILL there, as a power cut or a killed process would stop it (no cleanup, no
// flushing, no destructors).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace quendry::dev {

inline void crash_point(std::string_view point) {
  const char* wanted = std::getenv("QUENDRY_CRASH_AT");
  if (wanted != nullptr && point == wanted) ::kill(::getpid(), SIGKILL);
}

}  // namespace quendry::dev
