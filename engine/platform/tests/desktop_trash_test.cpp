// Which volume trashes the GLib desktops' Trash lists, told on real mounts as gvfs itself tells
// it: each case's photo is moved to its trash by move_to_trash, then `gio trash --list` (gvfs's
// trash, started on a session bus of its own in the same mount namespace) shows it or not, and
// the trash layer's answer (before the move, on the receipt, and of the trash folder found later)
// must say the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/desktop_mounts.h"
#include "engine/platform/path_components.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/trash.h"

namespace quendry {
namespace {

namespace fs = std::filesystem;
using testing::LoopImage;
using testing::ScopedEnv;
using testing::Scratch;

constexpr const char kGvfsTrashDaemon[] = "/usr/libexec/gvfsd-trash";

// Why gvfs cannot be asked here ("" when it can).
std::string why_no_gvfs() {
  if (!testing::loop_detail::find_program("gio") ||
      !testing::loop_detail::find_program("dbus-run-session"))
    return "SKIP gio or dbus-run-session missing";
  if (::access(kGvfsTrashDaemon, X_OK) != 0) return "SKIP gvfs's trash daemon is not installed";
  return "";
}

// The original paths `gio trash --list` shows (the second column of each line), asked on a session
// bus of its own, so that gvfs's daemons start afresh in this mount namespace and read its mounts.
// The daemons may outlive the call for a moment: they get no descriptor of this process (the
// listing goes to a file), so that nothing waits on them. Nothing when gio failed.
std::optional<std::set<std::string>> gio_trash_list(const std::string& into) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close_range(3, ~0U, 0);
    ::execlp("dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c",
             "exec gio trash --list > \"$0\"", into.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::set<std::string> shown;
  std::ifstream in(into);
  for (std::string line; std::getline(in, line);)
    if (const size_t tab = line.find('\t'); tab != std::string::npos)
      shown.insert(line.substr(tab + 1));
  return shown;
}

// Makes the subvolume at `subvolume` the one its file system mounts where no subvol= is given.
bool make_default_subvolume(const std::string& subvolume) {
  const int fd = ::open(subvolume.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  btrfs_ioctl_ino_lookup_args lookup{};
  lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;
  bool made = ::ioctl(fd, BTRFS_IOC_INO_LOOKUP, &lookup) == 0;
  __u64 id = lookup.treeid;
  made = made && ::ioctl(fd, BTRFS_IOC_DEFAULT_SUBVOL, &id) == 0;
  ::close(fd);
  return made;
}

bool bind_mount(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// GLib's mounts at `path`, for messages.
std::string glib_at(const std::string& path) {
  std::string out;
  for (const DesktopMount& m : desktop_mounts())
    if (m.mount_path == path)
      out += " [root " + m.root + (m.system_internal ? ", system-internal" : "") +
             (m.no_trash ? ", x-gvfs-notrash" : "") + "]";
  return out.empty() ? " [GLib reports no mount there]" : out;
}

std::string listed_as_gvfs_lists(const Scratch& scratch) {
  if (auto why = testing::private_mounts(); !why.empty()) return why;
  // mount(8) keeps a mount's own options (x-gvfs-notrash) in libmount's table of them, which GLib
  // reads; here it is one of this test's own, for every process of the namespace.
  ScopedEnv utab("LIBMOUNT_UTAB", scratch / "utab");
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  // Mount points at the system's own places, made on tmpfs laid over them in this namespace so
  // that nothing is made in the system's folders.
  for (const char* place : {"/media", "/mnt"})
    if (!testing::mount_tmpfs(place)) return std::string("SKIP tmpfs over ") + place + " refused";
  std::vector<testing::LoopDevice> devices;
  auto ext4_at = [&](const std::string& name, const std::string& at) {
    auto image = LoopImage::small_ext4(scratch / (name + ".img"));
    auto device = image ? image->mount_at(at) : std::nullopt;
    if (device) devices.push_back(std::move(*device));
    return device.has_value();
  };
  for (const auto& [name, at] : std::vector<std::pair<std::string, std::string>>{
           {"media", "/media/X"}, {"mnt", "/mnt/X"}, {"srv", "/srv"}, {"stack", scratch / "stack"}})
    if (!ext4_at(name, at)) return "mounting ext4 at " + at + " failed";
  // mount(8) with x-gvfs-notrash, which it keeps in libmount's table of mount options.
  auto mount_notrash = [&](const std::string& name,
                           const std::string& at) -> std::optional<std::string> {
    auto image = LoopImage::small_ext4(scratch / (name + ".img"));
    auto device = image ? testing::LoopDevice::attach(image->image()) : std::nullopt;
    auto mount = testing::loop_detail::find_program("mount");
    fs::create_directories(at);
    if (!device || !mount ||
        !testing::loop_detail::run_quietly({*mount, "-o", "x-gvfs-notrash", device->path(), at}))
      return std::nullopt;
    std::string path = device->path();
    devices.push_back(std::move(*device));
    return path;
  };
  if (!mount_notrash("notrash", "/media/N")) return "mount -o x-gvfs-notrash failed";
  // The same disk again at another place: the last device attached is the one at `at`.
  auto again_at = [&](const std::string& fs_type, const std::string& at) {
    return testing::mount_device(devices.back(), fs_type, at);
  };
  // A disk at /media/ann/A and at /opt, one of the places GLib keeps for the system.
  if (!ext4_at("twice", "/media/ann/A") || !again_at("ext4", "/opt"))
    return "mounting one disk twice failed";
  // A disk with x-gvfs-notrash at N, and plainly at M.
  if (!mount_notrash("notrash-too", "/media/ann/N") || !again_at("ext4", "/media/ann/M"))
    return "mounting a disk with x-gvfs-notrash and plainly failed";
  // Its second mount covered by a tmpfs mounted on it later.
  if (!mount_notrash("covered", "/media/ann/CN") || !again_at("ext4", "/media/ann/C") ||
      !testing::mount_tmpfs("/media/ann/C"))
    return "mounting a disk whose second mount is covered failed";
  // Its second mount hidden under a tmpfs mounted later on a folder above it, where a folder of
  // the same name is made.
  if (!mount_notrash("hidden", "/media/ann/HN") || !again_at("ext4", "/media/ann/up/H") ||
      !testing::mount_tmpfs("/media/ann/up"))
    return "mounting a disk whose second mount is hidden failed";
  fs::create_directories("/media/ann/up/H");
  // A mount point with a space, which the mount table writes as \040.
  if (!ext4_at("spaced", "/media/ann/My Disk"))
    return "mounting ext4 at a path with a space failed";
  fs::create_directories("/media/X/folder");
  if (!bind_mount("/media/X/folder", scratch / "bind")) return "SKIP bind mount refused";
  if (!testing::mount_tmpfs(scratch / "tmpfs")) return "SKIP tmpfs mount refused";

  const std::string top = scratch / "btrfs";
  auto btrfs = LoopImage::make(scratch / "btrfs.img", 128u << 20, "btrfs", {"-q", "-f"});
  auto device = btrfs ? btrfs->mount_at(top) : std::nullopt;
  if (!device) return "mounting btrfs failed";
  for (const char* sv : {"sv", "nest", "dflt", "sv2"})
    if (!testing::make_btrfs_subvolume(top, sv)) return "subvolume create refused";
  auto btrfs_at = [&](const std::string& at, const char* options) {
    fs::create_directories(at);
    return ::mount(device->path().c_str(), at.c_str(), "btrfs", 0, options) == 0;
  };
  if (!btrfs_at(scratch / "sv", "subvol=sv") || !btrfs_at(scratch / "stack", "subvol=sv2") ||
      !make_default_subvolume(top + "/dflt") || !btrfs_at(scratch / "default", nullptr))
    return "mounting the subvolumes failed";
  // A second btrfs disk's top at /media/ann/B and at /var/local, another of the system's places.
  auto btrfs_twice =
      LoopImage::make(scratch / "btrfs-twice.img", 128u << 20, "btrfs", {"-q", "-f"});
  auto twice = btrfs_twice ? btrfs_twice->mount_at("/media/ann/B") : std::nullopt;
  if (!twice || !testing::mount_device(*twice, "btrfs", "/var/local"))
    return "mounting a btrfs disk twice failed";

  const struct {
    const char* what;
    std::string folder;
    bool listed;
    // Where gio shows its photo, when through another mount of its disk: that mount's folder.
    std::string shown_in = "";
  } cases[] = {
      {"the home trash", scratch / "home-photos", true},
      {"ext4 at /media/X", "/media/X", true},
      {"ext4 at /mnt/X", "/mnt/X/photos", true},
      {"ext4 at /srv", "/srv/photos", false},
      {"ext4 at /media/N, x-gvfs-notrash", "/media/N", false},
      {"a bind mount of a folder", scratch / "bind", false},
      {"a tmpfs", scratch / "tmpfs/photos", false},
      {"the top of a btrfs disk", top + "/photos", true},
      {"a nested subvolume", top + "/nest/photos", false},
      {"a subvolume mounted with subvol=", scratch / "sv/photos", false},
      {"a default subvolume mounted without options", scratch / "default", false},
      {"a subvolume mounted on an ext4 disk's mount point", scratch / "stack", true},
      {"ext4 at /opt, and at /media/ann/A", "/opt/photos", true, "/media/ann/A/photos"},
      {"btrfs's top at /var/local, and at /media/ann/B", "/var/local/photos", true,
       "/media/ann/B/photos"},
      {"ext4 at /media/ann/N, x-gvfs-notrash, and plainly at /media/ann/M", "/media/ann/N", true,
       "/media/ann/M"},
      {"ext4 at /media/ann/CN, x-gvfs-notrash, its other mount covered", "/media/ann/CN", false},
      {"ext4 at /media/ann/HN, x-gvfs-notrash, its other mount hidden under a mount above it",
       "/media/ann/HN", false},
      {"ext4 at /media/ann/My Disk", "/media/ann/My Disk/photos", true},
  };
  std::string out;
  std::vector<std::string> photos, shown_as, tops;
  size_t n = 0;
  for (const auto& c : cases) {
    const std::string name = "/photo-" + std::to_string(n++) + ".jpg";
    const std::string photo = c.folder + name;
    photos.push_back(photo);
    shown_as.push_back((c.shown_in.empty() ? c.folder : c.shown_in) + name);
    tops.emplace_back();
    testing::write_file(photo, c.what);
    const std::string said = std::string(c.what) + ": gvfs " +
                             (c.listed ? "lists" : "does not list") +
                             " it, but the trash layer says otherwise";
    auto place = trash_place_for_folder(c.folder);
    if (!place) {
      out += std::string(c.what) + ": " + place.error().reason + "; ";
      continue;
    }
    // A volume trash's folder (.Trash-<uid>) lies in its top.
    tops.back() = split_path(place->trash_dir).folder;
    if (place->listed_by_desktop != c.listed)
      out += said + " before the move" + glib_at(tops.back()) + "; ";
    struct stat st {};
    ::lstat(photo.c_str(), &st);
    auto moved = move_to_trash(photo, st.st_dev, st.st_ino);
    if (!moved) {
      out += std::string(c.what) + ": " + moved.error().reason + "; ";
      continue;
    }
    if (moved->trash_dir != place->trash_dir)
      out += std::string(c.what) + ": told " + place->trash_dir + ", moved into " +
             moved->trash_dir + "; ";
    if (moved->listed_by_desktop != c.listed) out += said + " on the receipt; ";
    if (desktop_lists_trash_dir(moved->trash_dir) != c.listed)
      out += said + " of its trash folder; ";
  }

  const auto shown = gio_trash_list(scratch / "listing");
  if (!shown) return out + "gio trash --list failed";
  // The home trash's photo is always listed: a listing without it tells nothing of the others.
  if (shown->count(photos[0]) == 0) return out + "gio trash --list shows not even the home trash";
  n = 0;
  for (const auto& c : cases) {
    const bool listed = shown->count(shown_as[n]) != 0;
    if (listed != c.listed)
      out += std::string(c.what) + ": gio trash --list " + (listed ? "shows" : "does not show") +
             " its photo" + glib_at(tops[n]) + "; ";
    ++n;
  }
  return out.empty() ? "ok" : out;
}

// GLib's reading of this process's own mount table, without mounting anything: the root mount is
// there, and GLib calls it system-internal (the desktops show it as the file system, not as a
// volume with a trash), so a trash at "/" is not listed.
TEST(DesktopTrashTest, GlibReadsTheRootMountAsSystemInternal) {
  const std::vector<DesktopMount> mounts = desktop_mounts();
  ASSERT_FALSE(mounts.empty());
  const auto root = std::find_if(mounts.begin(), mounts.end(),
                                 [](const DesktopMount& m) { return m.mount_path == "/"; });
  ASSERT_NE(root, mounts.end());
  EXPECT_TRUE(root->system_internal);
  TrashTop top;
  top.top_dir = top.mount_point = "/";
  EXPECT_FALSE(desktop_lists_trash(false, top));
}

TEST(DesktopTrashTest, TheGlibDesktopsListATrashWhereGioTrashListsIt) {
  for (const char* fs_type : {"ext4", "btrfs"})
    if (auto why = LoopImage::why_not(fs_type); !why.empty()) GTEST_SKIP() << why;
  if (auto why = why_no_gvfs(); !why.empty()) GTEST_SKIP() << why;
  Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&] { return listed_as_gvfs_lists(scratch); }));
}

}  // namespace
}  // namespace quendry
