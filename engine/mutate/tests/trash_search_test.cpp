// The trash folders a recovery looks in for a photo of a folder: every trash folder from the
// folder up to the top of its device, through the mount the folder is reached by and through
// another mount of the same file system that shows what lies above a bind mount's root; and when
// no mount shows that, the search says so.
#include "engine/mutate/removal/trash_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

namespace fs = std::filesystem;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;

// One place as "dir | top_dir | folder", for messages that show the whole list.
std::string shown(const std::vector<SearchedTrash>& places) {
  std::string out;
  for (const SearchedTrash& p : places) out += p.dir + " | " + p.top_dir + " | " + p.folder + "\n";
  return out;
}

bool bind_mount(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// A volume whose folder vol/a/b/c has trash folders at several levels, and names that are no
// trash folder this user may rely on: a .Trash that is not sticky, a .Trash-<uid> that is a file,
// and one that is a symbolic link to a folder.
std::string searches(const std::string& root) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string vol = root + "/vol";
  if (!quendry::testing::mount_tmpfs(vol)) return "SKIP tmpfs mount refused";
  const std::string uid = std::to_string(::geteuid());
  const std::string own = ".Trash-" + uid;
  const std::string home = root + "/data/Trash";
  fs::create_directories(vol + "/a/b/c");
  fs::create_directories(vol + "/" + own);
  fs::create_directories(vol + "/a/.Trash/" + uid);
  ::chmod((vol + "/a/.Trash").c_str(), 01777);
  fs::create_directories(vol + "/a/b/" + own);
  fs::create_directories(vol + "/a/b/.Trash/" + uid);  // not sticky
  quendry::testing::write_file(vol + "/a/" + own, "a file");
  fs::create_directories(vol + "/elsewhere");
  fs::create_symlink(vol + "/elsewhere", vol + "/a/b/c/" + own);

  const std::string bound = root + "/bound";  // vol/a, bound on its own
  const std::string whole = root + "/whole";  // vol, bound on its own
  const struct {
    const char* what;
    std::string folder;
    std::vector<SearchedTrash> want;
    std::string out_of_reach;
    std::function<bool()> then;  // what changes before the next case
  } cases[] = {
      {"the disk's own mount",
       vol + "/a/b/c",
       {{home, "", vol + "/a/b/c"},
        {vol + "/a/b/" + own, vol + "/a/b", vol + "/a/b/c"},
        {vol + "/a/.Trash/" + uid, vol + "/a", vol + "/a/b/c"},
        {vol + "/" + own, vol, vol + "/a/b/c"}},
       "",
       [&] { return bind_mount(vol + "/a", bound); }},
      {"a folder that is gone",
       vol + "/a/b/c/gone",
       {{home, "", vol + "/a/b/c/gone"},
        {vol + "/a/b/" + own, vol + "/a/b", vol + "/a/b/c/gone"},
        {vol + "/a/.Trash/" + uid, vol + "/a", vol + "/a/b/c/gone"},
        {vol + "/" + own, vol, vol + "/a/b/c/gone"}},
       "",
       [] { return true; }},
      {"a bind mount of a folder, the disk mounted too",
       bound + "/b/c",
       {{home, "", bound + "/b/c"},
        {bound + "/b/" + own, bound + "/b", bound + "/b/c"},
        {bound + "/.Trash/" + uid, bound, bound + "/b/c"},
        {vol + "/" + own, vol, vol + "/a/b/c"}},
       "",
       [&] { return bind_mount(vol, whole) && ::umount2(vol.c_str(), 0) == 0; }},
      {"the disk mounted at another place only",
       bound + "/b/c",
       {{home, "", bound + "/b/c"},
        {bound + "/b/" + own, bound + "/b", bound + "/b/c"},
        {bound + "/.Trash/" + uid, bound, bound + "/b/c"},
        {whole + "/" + own, whole, whole + "/a/b/c"}},
       "",
       [&] { return ::umount2(whole.c_str(), 0) == 0; }},
      {"the bind mount alone",
       bound + "/b/c",
       {{home, "", bound + "/b/c"},
        {bound + "/b/" + own, bound + "/b", bound + "/b/c"},
        {bound + "/.Trash/" + uid, bound, bound + "/b/c"}},
       bound,
       [] { return true; }},
  };
  std::string out;
  for (const auto& c : cases) {
    const TrashSearch got = trash_places_for(c.folder);
    const bool same =
        got.places.size() == c.want.size() &&
        std::equal(got.places.begin(), got.places.end(), c.want.begin(),
                   [](const SearchedTrash& a, const SearchedTrash& b) {
                     return a.dir == b.dir && a.top_dir == b.top_dir && a.folder == b.folder;
                   });
    if (!same)
      out += std::string(c.what) + ": got\n" + shown(got.places) + "want\n" + shown(c.want);
    if (got.out_of_reach != c.out_of_reach)
      out += std::string(c.what) + ": out of reach \"" + got.out_of_reach + "\"\n";
    if (!c.then()) return out + c.what + ": the next mount could not be made";
  }
  return out.empty() ? "ok" : out;
}

TEST(TrashSearchTest, EveryTrashFromTheFolderUpToItsDisksTopThroughAnyMountThatShowsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  Scratch scratch;
  const std::string root = scratch.path();
  ScopedEnv data("XDG_DATA_HOME", root + "/data");
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return searches(root); }));
}

// A btrfs subvolume mounted on its own (subvol=) shows a folder inside its file system, yet that
// folder is its device's top: no trash of the subvolume lies above it, and nothing is out of reach.
std::string subvolume_mounted_on_its_own(const std::string& root) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  auto image =
      quendry::testing::LoopImage::make(root + "/btrfs.img", 128u << 20, "btrfs", {"-q", "-f"});
  if (!image) return "mkfs.btrfs failed";
  const std::string top = root + "/top";
  auto device = image->mount_at(top);
  if (!device) return "mount failed";
  if (!quendry::testing::make_btrfs_subvolume(top, "sub")) return "subvolume create refused";
  const std::string own = ".Trash-" + std::to_string(::geteuid());
  fs::create_directories(top + "/" + own);
  fs::create_directories(top + "/sub/photos/" + own);
  const std::string sub = root + "/sub";
  fs::create_directories(sub);
  if (::mount(device->path().c_str(), sub.c_str(), "btrfs", 0, "subvol=sub") != 0)
    return "SKIP mounting the subvolume refused";
  if (!quendry::testing::unmount(top)) return "unmount failed";
  const TrashSearch got = trash_places_for(sub + "/photos");
  const std::vector<std::string> want = {root + "/data/Trash", sub + "/photos/" + own};
  std::vector<std::string> dirs;
  for (const SearchedTrash& p : got.places) dirs.push_back(p.dir);
  std::string out;
  if (dirs != want) out += "got\n" + shown(got.places);
  if (!got.out_of_reach.empty()) out += "out of reach \"" + got.out_of_reach + "\"";
  return out.empty() ? "ok" : out;
}

TEST(TrashSearchTest, ABtrfsSubvolumeMountedOnItsOwnIsItsDevicesTop) {
  if (auto why = quendry::testing::LoopImage::why_not("btrfs"); !why.empty()) GTEST_SKIP() << why;
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch.path() + "/data");
  EXPECT_CHILD_OK(
      quendry::testing::in_child([&] { return subvolume_mounted_on_its_own(scratch.path()); }));
}

}  // namespace
}  // namespace quendry::mutate
