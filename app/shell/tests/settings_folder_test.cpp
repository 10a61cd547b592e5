// The settings and cache folders follow the XDG variables only when they are absolute.
#include "app/shell/internal/settings_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quendry::shell {
namespace {

// Sets an environment variable, or removes it when value is null, for the object's lifetime. On
// destruction it restores the earlier value, or removes the variable again. Objects nest, so inner
// ones must go first, as the loop's per-row objects do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string now, because the pointer getenv returns may stop being
    // valid once setenv changes the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name it points to must outlive the object; string literals
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsFolderTest, XdgVariablesCountOnlyWhenAbsolute) {
  struct Case {
    const char* data_home;
    const char* cache_home;
    const char* settings;
    const char* cache;
  };
  // In these rows a trailing slash gives no doubled slash and "/" puts the folder at the root.
  // Unset, empty and relative values all fall back to folders under HOME.
  const Case cases[] = {
      {"/data", "/cache", "/data/dev.brevalith.app", "/cache/dev.brevalith.app"},
      {"/data/", "/cache/", "/data/dev.brevalith.app", "/cache/dev.brevalith.app"},
      {"/", "/", "/dev.brevalith.app", "/dev.brevalith.app"},
      {nullptr, nullptr, "/home/u/.local/share/dev.brevalith.app",
       "/home/u/.cache/dev.brevalith.app"},
      {"", "", "/home/u/.local/share/dev.brevalith.app", "/home/u/.cache/dev.brevalith.app"},
      {"relative", "x/y", "/home/u/.local/share/dev.brevalith.app",
       "/home/u/.cache/dev.brevalith.app"},
  };
  // HOME is pinned so that the fallback rows, whose expected paths sit under /home/u, give the
  // same result on any machine.
  ScopedEnv home("HOME", "/home/u");
  for (const auto& c : cases) {
    ScopedEnv data("XDG_DATA_HOME", c.data_home);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache_home);
    // value_or("?") turns an absent path into a string that matches no row, so the failure shows
    // up in the message.
    EXPECT_EQ(settings_folder_path().value_or("?"), c.settings);
    EXPECT_EQ(cache_folder_path().value_or("?"), c.cache);
  }
}

}  // namespace
}  // namespace quendry::shell
