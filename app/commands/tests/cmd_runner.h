// Test support: runs `quendry-dev cmd` as a child to completion, writing its input while reading
// both of its output streams, so that neither side can block the other whatever the sizes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/platform/testing/child.h"
#include "engine/platform/testing/dev_tool.h"

namespace quendry::commands::testing {

// Its exit code compares with an int and, when a check of it fails, prints the child's standard
// error (`err`) with it.
using CmdRun = quendry::testing::ChildRun;

inline CmdRun run_cmd_tool(const std::vector<std::string>& args, const std::string& input,
                           const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<std::string> tool_args{"cmd"};
  tool_args.insert(tool_args.end(), args.begin(), args.end());
  return quendry::testing::run_dev(tool_args, env, input);
}

}  // namespace quendry::commands::testing
