// Resolving the per-user folders from the environment.
#include "app/shell/internal/settings_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "app/shell/internal/app_config.h"
#include "engine/platform/path_components.h"

namespace quendry::shell {
namespace {

// HOME counts only when it is an absolute path. Otherwise the password entry of the effective user
// is used, if its home folder is absolute; anything else is an error.
Result<std::string, std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home);
  if (const passwd* entry = getpwuid(geteuid());
      entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return std::string(entry->pw_dir);
  }
  return err(std::string("the home folder is unknown"));
}

// A variable counts only if it holds an absolute path. For example, with XDG_DATA_HOME unset and
// HOME=/home/u, the base is /home/u/.local/share, and kIdentifier is joined onto it.
Result<std::string, std::string> user_folder(const char* variable, std::string_view fallback) {
  std::string base;
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    base = value;
  } else {
    QUENDRY_TRY_ASSIGN(base, home_folder());
    base += fallback;
  }
  return join_path(base, kIdentifier);
}

}  // namespace

Result<std::string, std::string> settings_folder_path() {
  return user_folder("XDG_DATA_HOME", "/.local/share");
}

Result<std::string, std::string> cache_folder_path() {
  return user_folder("XDG_CACHE_HOME", "/.cache");
}

}  // namespace quendry::shell
