// Resolution of the private state root from the environment.
#include "engine/platform/private_root.h"

#include <cstdlib>

namespace quendry {
namespace {

// Relative values are ignored: they would make the folder depend on the working directory.
const char* absolute_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] == '/') ? v : nullptr;
}

}  // namespace

std::optional<std::string> private_state_root() {
  if (const char* v = absolute_env("XDG_STATE_HOME")) return std::string(v);
  if (const char* home = absolute_env("HOME")) return std::string(home) + "/.local/state";
  return std::nullopt;
}

}  // namespace quendry
