// Test support: the developer tool, found one way for every test, and run as a real child
// process with extra environment and standard input.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/testing/child.h"

namespace quendry::testing {

using DevRun = ChildRun;

// The developer tool: QUENDRY_DEV when set (ctest sets it), else the one in this build's bin/.
inline const char* dev_tool_path() {
  if (const char* env = std::getenv("QUENDRY_DEV")) return env;
#ifdef QUENDRY_BINARY_DIR
  return QUENDRY_BINARY_DIR "/bin/quendry-dev";
#else
  return nullptr;
#endif
}

// Whether the developer tool is there to run. Tests that need it fail without it, never skip.
inline bool dev_tool_present() {
  const char* tool = dev_tool_path();
  return tool != nullptr && ::access(tool, X_OK) == 0;
}
inline constexpr const char* kDevToolMissing =
    "the developer tool is missing: build quendry-dev or name it in QUENDRY_DEV";

inline DevRun run_dev(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const std::string& input = "") {
  const char* tool = dev_tool_path();
  if (tool == nullptr) return DevRun{};
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env, input);
}

}  // namespace quendry::testing
