// Which environment variable names the private state root.
#include "engine/platform/private_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quendry {
namespace {

void set(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

// LOCALAPPDATA is a Windows variable: set or not, it never counts.
TEST(PrivateStateRoot, AbsoluteValuesWinInOrderAndRelativeOnesAreIgnored) {
  struct Case {
    const char* local;
    const char* xdg;
    const char* home;
    std::optional<std::string> want;
  } cases[] = {
      {"/l", "/x", "/h", "/x"},
      {"/l", nullptr, "/h", "/h/.local/state"},
      {"/l", nullptr, nullptr, std::nullopt},
      {nullptr, "/x", "/h", "/x"},
      {"", "", "/h", "/h/.local/state"},
      {nullptr, "x", "/h", "/h/.local/state"},
      {nullptr, nullptr, nullptr, std::nullopt},
      {nullptr, nullptr, "h", std::nullopt},
  };
  for (const Case& c : cases) {
    set("LOCALAPPDATA", c.local);
    set("XDG_STATE_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(private_state_root(), c.want);
  }
}

}  // namespace
}  // namespace quendry
