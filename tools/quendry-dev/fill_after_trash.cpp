// The disk that fills once a photo reached the trash: an observer of the VFS's writes.
#include "tools/quendry-dev/fill_after_trash.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "engine/platform/path_components.h"
#include "engine/platform/sqlite_vfs.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/trash.h"

namespace quendry::dev {
namespace {

// Entries in the home trash's files folder now (0 while it does not exist).
std::size_t home_trash_entries() {
  std::error_code ec;
  std::size_t n = 0;
  const std::string files = join_path(home_trash_path(), "files");
  for (auto it = std::filesystem::directory_iterator(files, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

class Filling final : public FillAfterTrash {
 public:
  explicit Filling(std::string volume)
      : volume_(std::move(volume)),
        prefix_(volume_ + "/"),
        before_(home_trash_entries()),
        observer_([this](sqlite::IoCall call, int, const char* path, bool done) {
          if (call == sqlite::IoCall::Write && !done && path != nullptr &&
              std::string_view(path).starts_with(prefix_) && !filled_.load() &&
              home_trash_entries() > before_ && !filled_.exchange(true))
            quendry::testing::fill_volume(volume_);
          return SQLITE_OK;
        }) {}

 private:
  const std::string volume_;
  const std::string prefix_;
  const std::size_t before_;
  std::atomic<bool> filled_{false};
  sqlite::ScopedIoObserver observer_;  // last: it calls back into the members above
};

}  // namespace

Result<std::unique_ptr<FillAfterTrash>, std::string> FillAfterTrash::start(
    const std::string& volume) {
  struct stat self {
  }, parent{};
  const std::string above = split_path(volume).folder;
  if (volume.empty() || volume.front() != '/' || ::stat(volume.c_str(), &self) != 0 ||
      ::stat(above.c_str(), &parent) != 0 || self.st_dev == parent.st_dev)
    return err("--fill-after-trash " + volume + ": not a mount of its own; nothing is filled");
  return std::unique_ptr<FillAfterTrash>(std::make_unique<Filling>(volume));
}

}  // namespace quendry::dev
