// Volume identities: the probe of a device's file system, and the process's memory of devices.
#include "engine/platform/volume_id.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/ioctl.h>
#include <poll.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "engine/platform/syscalls.h"
#include "engine/platform/unique_fd.h"
#include "engine/platform/volume.h"

namespace quendry {
namespace {

// Newer than the system headers of Debian 12: the kernel's own values.
struct FsUuid2 {
  uint8_t len;
  uint8_t uuid[16];
};
constexpr unsigned long kFsIocGetFsUuid = _IOR(0x15, 0, FsUuid2);
constexpr unsigned kStatxSubvol = 0x00008000U;
// The subvolume id's place in struct statx, where older headers have spare space.
constexpr size_t kStxSubvolOffset = 0xa0;
static_assert(sizeof(struct statx) >= kStxSubvolOffset + sizeof(uint64_t));

constexpr uint64_t kBtrfsMagic = 0x9123683E;
constexpr uint64_t kExtMagic = 0xEF53;  // ext2, ext3 and ext4 alike

std::string hex_of(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xf]);
  }
  return out;
}

// A UUID as a tool prints it ("3f41df5f-4999-...", "ABCD-1234") in the ioctl's form: hex digits
// only, lower case. Nothing for a text that holds anything else, or only zeros.
std::optional<std::string> normalised_uuid(std::string_view text) {
  std::string out;
  bool nonzero = false;
  for (char c : text) {
    if (c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    nonzero = nonzero || lower != '0';
    out.push_back(lower);
  }
  if (out.size() < 8 || !nonzero) return std::nullopt;
  return out;
}

std::string proc_fd_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool is_path_only(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

// A descriptor that ioctls work on for the file open at `fd`: `fd` itself unless it is an O_PATH
// descriptor, which only a folder is opened again for. A regular file is never opened here:
// closing a descriptor of a file drops every POSIX lock this process holds on it, SQLite's
// included.
struct Readable {
  std::optional<UniqueFd> owned;
  int fd = -1;
};
Readable readable_fd(int fd, const struct stat& st) {
  Readable r;
  if (!is_path_only(fd)) {
    r.fd = fd;
    return r;
  }
  if (!S_ISDIR(st.st_mode)) return r;
  if (auto opened = sys::open(proc_fd_path(fd), O_RDONLY | O_DIRECTORY)) {
    r.owned = std::move(opened).value();
    r.fd = r.owned->get();
  }
  return r;
}

std::optional<std::string> uuid_by_ioctl(int readable) {
  FsUuid2 got{};
  if (sys::table().ioctl(readable, kFsIocGetFsUuid, &got) != 0) return std::nullopt;
  if (got.len == 0 || got.len > sizeof got.uuid) return std::nullopt;
  return normalised_uuid(hex_of(got.uuid, got.len));
}

// The block device a file system lives on: the device number itself, or (for file systems that
// give their files a device number of their own, such as btrfs) the mount's source.
std::optional<dev_t> backing_block_device(int fd, dev_t dev) {
  if (major(dev) != 0) return dev;
  auto volume = classify_volume(proc_fd_path(fd));
  if (!volume || volume->source.empty() || volume->source[0] != '/') return std::nullopt;
  auto source = sys::stat(volume->source);
  if (!source || !S_ISBLK(source->st_mode)) return std::nullopt;
  return source->st_rdev;
}

std::optional<std::string> uuid_by_udev(dev_t block) {
  std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
  if (!context) return std::nullopt;
  std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
      udev_device_new_from_devnum(context.get(), 'b', block), udev_device_unref);
  if (!device) return std::nullopt;
  const char* uuid = udev_device_get_property_value(device.get(), "ID_FS_UUID");
  if (uuid == nullptr) return std::nullopt;
  return normalised_uuid(uuid);
}

std::optional<std::string> uuid_by_blkid(dev_t block) {
  std::unique_ptr<char, decltype(&std::free)> name(blkid_devno_to_devname(block), std::free);
  if (!name) return std::nullopt;
  std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
      blkid_new_probe_from_filename(name.get()), blkid_free_probe);
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID);
  if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
  const char* value = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(probe.get(), "UUID", &value, &length) != 0 || value == nullptr)
    return std::nullopt;
  return normalised_uuid(std::string_view(value, strnlen(value, length)));
}

// The btrfs subvolume the file belongs to.
std::optional<uint64_t> btrfs_subvolume(int fd, int readable) {
  if (auto sx = sys::statx(fd, "", AT_EMPTY_PATH, kStatxSubvol);
      sx && (sx->stx_mask & kStatxSubvol)) {
    uint64_t id = 0;
    std::memcpy(&id, reinterpret_cast<const char*>(&*sx) + kStxSubvolOffset, sizeof id);
    if (id != 0) return id;
  }
  // Older kernels: the inode lookup of the subvolume's first inode answers the tree it is in,
  // without privileges.
  if (readable < 0) return std::nullopt;
  btrfs_ioctl_ino_lookup_args args{};
  args.treeid = 0;
  args.objectid = BTRFS_FIRST_FREE_OBJECTID;
  if (sys::table().ioctl(readable, BTRFS_IOC_INO_LOOKUP, &args) != 0 || args.treeid == 0)
    return std::nullopt;
  return static_cast<uint64_t>(args.treeid);
}

std::optional<VolumeId> uuid_volume(int fd, const struct stat& st, uint64_t fs_magic,
                                    const VolumeIdSources& sources) {
  const Readable readable = readable_fd(fd, st);
  const int rfd = readable.fd;
  std::string suffix;
  if (fs_magic == kBtrfsMagic) {
    auto subvolume = btrfs_subvolume(fd, rfd);
    if (!subvolume) return std::nullopt;
    suffix = "." + std::to_string(*subvolume);
  }
  auto named = [&](const std::string& uuid, VolumeIdSource source) {
    return VolumeId{"uuid-" + uuid + suffix, source};
  };
  if (sources.fs_uuid_ioctl && rfd >= 0) {
    if (auto uuid = uuid_by_ioctl(rfd)) return named(*uuid, VolumeIdSource::FsUuidIoctl);
  }
  if (!sources.udev && !sources.blkid) return std::nullopt;
  auto block = backing_block_device(fd, st.st_dev);
  if (!block) return std::nullopt;
  if (sources.udev) {
    if (auto uuid = uuid_by_udev(*block)) return named(*uuid, VolumeIdSource::UdevUuid);
  }
  if (sources.blkid) {
    if (auto uuid = uuid_by_blkid(*block)) return named(*uuid, VolumeIdSource::BlkidUuid);
  }
  return std::nullopt;
}

std::optional<VolumeId> fsid_volume(const struct statfs& fs) {
  const auto magic = static_cast<uint64_t>(fs.f_type);
  if (magic != kExtMagic && magic != kBtrfsMagic) return std::nullopt;
  uint32_t words[2];
  static_assert(sizeof words == sizeof fs.f_fsid);
  std::memcpy(words, &fs.f_fsid, sizeof words);
  if (words[0] == 0 && words[1] == 0) return std::nullopt;
  uint8_t bytes[8];
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
  return VolumeId{"fsid-" + hex_of(bytes, sizeof bytes), VolumeIdSource::Fsid};
}

VolumeId device_number_volume(dev_t dev) {
  return VolumeId{std::to_string(static_cast<unsigned long long>(dev)),
                  VolumeIdSource::DeviceNumber};
}

// The process's memory of devices. Forgotten whenever the mount table changes (a device number
// can come back as another disk only by way of an unmount and a mount), and in a child after a
// fork, whose mounts may be its own.
class DeviceMemory {
 public:
  struct Seen {
    std::optional<VolumeId> id;
    uint64_t generation = 0;
  };

  Seen find(dev_t dev) {
    std::lock_guard lock(mutex_);
    forget_if_mounts_changed();
    auto it = known_.find(dev);
    if (it == known_.end()) return {std::nullopt, generation_};
    return {it->second, generation_};
  }

  // Keeps the first answer for the device, unless the mount table changed since `generation`.
  VolumeId remember(dev_t dev, VolumeId id, uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return id;
    return known_.try_emplace(dev, std::move(id)).first->second;
  }

 private:
  // Needs mutex_.
  void forget_if_mounts_changed() {
    const pid_t pid = ::getpid();
    bool changed = false;
    if (pid != owner_) {
      mounts_ = UniqueFd();
      owner_ = pid;
      changed = true;
    }
    if (!mounts_.valid()) {
      if (auto opened = sys::open("/proc/self/mountinfo", O_RDONLY)) mounts_ = std::move(*opened);
    } else {
      // The mount table file reports a change as POLLPRI (with POLLERR) once per change.
      pollfd p{mounts_.get(), POLLPRI, 0};
      changed = changed || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0);
    }
    if (changed || !mounts_.valid()) {
      known_.clear();
      ++generation_;
    }
  }

  std::mutex mutex_;  // guards every member below
  std::unordered_map<dev_t, VolumeId> known_;
  UniqueFd mounts_;  // /proc/self/mountinfo, watched for changes
  pid_t owner_ = 0;  // the process that opened mounts_
  uint64_t generation_ = 0;
};

DeviceMemory& device_memory() {
  static DeviceMemory* memory = new DeviceMemory();  // never destroyed: threads may outlive exit
  return *memory;
}

// A descriptor on the mount whose device number is `dev`, from the mount table: the last way to
// reach a device when the file at hand could not be opened.
std::optional<UniqueFd> mount_of_device(dev_t dev) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, majmin, root, mount_point;
    fields >> id >> parent >> majmin >> root >> mount_point;
    if (majmin != wanted) continue;
    std::string unescaped;
    for (size_t i = 0; i < mount_point.size(); ++i) {
      if (mount_point[i] == '\\' && i + 3 < mount_point.size()) {
        unescaped.push_back(
            static_cast<char>(std::strtol(mount_point.substr(i + 1, 3).c_str(), nullptr, 8)));
        i += 3;
      } else {
        unescaped.push_back(mount_point[i]);
      }
    }
    auto opened = sys::open(unescaped, O_RDONLY | O_DIRECTORY);
    if (!opened) continue;
    auto st = sys::fstat(opened->get());
    if (st && st->st_dev == dev) return std::move(opened).value();
  }
  return std::nullopt;
}

}  // namespace

const char* volume_id_source_name(VolumeIdSource source) {
  switch (source) {
    case VolumeIdSource::FsUuidIoctl:
      return "fs-uuid-ioctl";
    case VolumeIdSource::UdevUuid:
      return "udev";
    case VolumeIdSource::BlkidUuid:
      return "blkid";
    case VolumeIdSource::Fsid:
      return "fsid";
    case VolumeIdSource::DeviceNumber:
      return "device-number";
  }
  return "device-number";
}

bool is_device_number_volume(std::string_view volume) {
  if (volume.empty()) return false;
  for (char c : volume)
    if (c < '0' || c > '9') return false;
  return true;
}

VolumeId probe_volume_id(int fd, const VolumeIdSources& sources) {
  auto st = sys::fstat(fd);
  if (!st) return VolumeId{};
  auto fs = sys::statfs(proc_fd_path(fd));
  if (!fs) return device_number_volume(st->st_dev);
  const auto magic = static_cast<uint64_t>(fs->f_type);
  if (auto id = uuid_volume(fd, *st, magic, sources)) return *id;
  if (sources.fsid) {
    if (auto id = fsid_volume(*fs)) return *id;
  }
  return device_number_volume(st->st_dev);
}

namespace {

// A descriptor to ask about the device `st` is on: `dirfd` itself when it is that file open (and
// not O_PATH), else the folder that holds the named file, or the named folder itself. Regular
// files are never opened (see readable_fd). Nothing when none of these lies on the device.
struct DeviceHandle {
  std::optional<UniqueFd> owned;
  int fd = -1;
};
DeviceHandle handle_on_device(const struct stat& st, int dirfd, const char* name) {
  DeviceHandle h;
  auto on_device = [&](int fd) {
    auto there = sys::fstat(fd);
    return there && there->st_dev == st.st_dev;
  };
  if (name == nullptr) {
    if (!on_device(dirfd)) return h;
    if (!is_path_only(dirfd)) {
      h.fd = dirfd;
    } else if (S_ISDIR(st.st_mode)) {
      if (auto opened = sys::open(proc_fd_path(dirfd), O_RDONLY | O_DIRECTORY)) {
        h.owned = std::move(opened).value();
        h.fd = h.owned->get();
      }
    }
    return h;
  }
  const std::string_view path(name);
  const size_t slash = path.rfind('/');
  std::string folder =
      slash == std::string_view::npos ? "." : std::string(path.substr(0, slash == 0 ? 1 : slash));
  for (const std::string& candidate : {folder, std::string(path)}) {
    auto opened = sys::openat(dirfd, candidate, O_RDONLY | O_DIRECTORY);
    if (opened && on_device(opened->get())) {
      h.owned = std::move(opened).value();
      h.fd = h.owned->get();
      return h;
    }
  }
  return h;
}

}  // namespace

VolumeId volume_id_of(const struct stat& st, int dirfd, const char* name) {
  DeviceMemory& memory = device_memory();
  DeviceMemory::Seen seen = memory.find(st.st_dev);
  if (seen.id) return *seen.id;

  DeviceHandle handle = handle_on_device(st, dirfd, name);
  if (handle.fd < 0) {
    handle.owned = mount_of_device(st.st_dev);
    // Not remembered: a later look from a file that can be reached may do better.
    if (!handle.owned) return device_number_volume(st.st_dev);
    handle.fd = handle.owned->get();
  }
  return memory.remember(st.st_dev, probe_volume_id(handle.fd), seen.generation);
}

}  // namespace quendry
