// Test support: `quendry-dev cmd` in a scratch home, generated photo libraries, and helpers
// over its output lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/tests/cmd_runner.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {

using quendry::testing::Scratch;
using testing::CmdRun;

// Each test gets a new fixture, so its settings and XDG folders below home_ are shared by every
// run of that test and by no other test.
class CmdToolTest : public ::testing::Test {
 protected:
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home_ / "home"},
            {"XDG_DATA_HOME", home_ / "data"},
            {"XDG_STATE_HOME", home_ / "local"}};
  }
  // Each call starts a new process; because the settings folder and environment stay the same,
  // what one run saves is read by the next.
  CmdRun run(const std::string& input) {
    return testing::run_cmd_tool({"--settings", settings()}, input, env());
  }
  std::string settings() const { return home_ / "settings"; }
  std::string library(const std::string& name) const { return home_ / name; }

  // Photos in byte-identical groups of the given sizes, then `singles` photos of their own.
  void make_library(const std::string& root, const std::vector<int>& groups, int singles) {
    // One seed per group, then one per single; singles use seed * 7919, which never equals a
    // group's seed. For groups {2,3,2} and 2 singles: seeds 1, 2 and 3 give g0/0-1, g1/0-2 and
    // g2/0-1, and seeds 4*7919 and 5*7919 give single/0 and single/1.
    uint32_t seed = 1;
    for (std::size_t g = 0; g < groups.size(); ++g, ++seed) {
      // One encoding per group, written k times, keeps its copies byte-identical.
      const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed), 90);
      for (int k = 0; k < groups[g]; ++k)
        fixtures::write_file(root + "/g" + std::to_string(g) + "/" + std::to_string(k) + ".jpg",
                             bytes);
    }
    for (int s = 0; s < singles; ++s, ++seed)
      fixtures::write_file(root + "/single/" + std::to_string(s) + ".jpg",
                           fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed * 7919), 90));
  }

  Scratch home_;
};

// cmd("group_detail", R"({"groupId":1})") gives {"cmd":"group_detail","args":{"groupId":1}} and a
// newline; args goes in as raw JSON text, and an empty one leaves "args" out.
inline std::string cmd(const std::string& name, const std::string& args = "") {
  return "{\"cmd\":\"" + name + "\"" + (args.empty() ? "" : ",\"args\":" + args) + "}\n";
}

inline std::vector<std::string> starting(const std::vector<std::string>& lines,
                                         const std::string& p) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(p, 0) == 0) out.push_back(l);
  return out;
}

// Returns lines.size() when no line matches, which callers catch with ASSERT_LT before indexing.
inline std::size_t index_of(const std::vector<std::string>& lines, const std::string& p) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(p, 0) == 0) return i;
  return lines.size();
}

}  // namespace quendry::commands
