// Stand-in command layer for building and driving the shell before the real one is linked:
// it creates the settings folder and answers `app_version` only.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "app/shell/internal/command_port.h"
#include "engine/platform/os_error.h"

namespace quendry::shell {
namespace {

// Creates every folder along the path with owner-only permissions, then checks that the last one
// is a folder. The walk starts at 1 so an absolute path never tries the empty prefix. For "/a/b"
// it makes "/a" where the slash sits at 2, then "/a/b" at the end.
Result<void, std::string> create_folders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    // EEXIST is let through so that parents that already exist pass. It is also set when a file
    // has the name, which is why the stat below is needed.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return err(last_os_error().text());
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return err(last_os_error().text());
  // The path exists but is not a folder, so the EEXIST text is reported.
  if (!S_ISDIR(info.st_mode)) return err(os_error_text(EEXIST));
  return {};
}

class AppVersionPort final : public CommandPort {
 public:
  // Declining every other name with false lets the caller answer "not found". The arguments are
  // ignored.
  bool dispatch(std::string_view name, std::string_view, Deliver deliver) override {
    if (name != "app_version") return false;
    deliver(Answer{AnswerKind::Json, R"({"version":"0.5.6","identifier":"dev.brevalith.app"})"});
    return true;
  }
  // Stays 0 because this port never selects a library.
  std::uint64_t library_generation() const override { return 0; }
  std::optional<std::string> render_image(ImageKind, std::uint64_t) override {
    return std::nullopt;
  }
};

}  // namespace

// The settings folder is made before the data folder. QUENDRY_TRY returns the first failure's
// text, and then no port is made.
Result<std::unique_ptr<CommandPort>, std::string> open_command_port(const std::string& settings_dir,
                                                                    const std::string& data_dir,
                                                                    EventOutlet&, PointHook) {
  QUENDRY_TRY(create_folders(settings_dir));
  QUENDRY_TRY(create_folders(data_dir));
  return std::unique_ptr<CommandPort>(std::make_unique<AppVersionPort>());
}

}  // namespace quendry::shell
