// Volume identities: the probe of a device's file system, and the process's memory of devices.
#include "engine/platform/volume_id.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/ioctl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "engine/platform/hex.h"
#include "engine/platform/internal/fs_magic.h"
#include "engine/platform/lasting_name.h"
#include "engine/platform/mount_table.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/unique_fd.h"
#include "engine/platform/volume.h"
#include "engine/platform/volume_text.h"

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

std::string proc_fd_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool is_path_only(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

bool on_device(int fd, dev_t dev) {
  auto there = sys::fstat(fd);
  return there && there->st_dev == dev;
}

// A descriptor that ioctls work on for the file open at `fd`: `fd` itself unless it is an O_PATH
// descriptor; else the folder itself, or the folder that holds the file, opened for reading. A
// regular file is never opened for reading here: closing such a descriptor drops every POSIX lock
// this process holds on the file, SQLite's included (closing an O_PATH descriptor does not).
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
  std::string folder = proc_fd_path(fd);
  if (!S_ISDIR(st.st_mode)) {
    auto path = sys::readlink(folder);
    if (!path) return r;
    const size_t slash = path->rfind('/');
    if (slash == std::string::npos) return r;
    folder = path->substr(0, slash == 0 ? 1 : slash);
  }
  if (auto opened = sys::open(folder, O_RDONLY | O_DIRECTORY);
      opened && on_device(opened->get(), st.st_dev)) {
    r.owned = std::move(opened).value();
    r.fd = r.owned->get();
  }
  return r;
}

// A UUID with the source that gave it and the file system that source says it is.
struct UuidReading {
  std::string hex;
  VolumeIdSource source;
  FsKind kind;
};

std::optional<UuidReading> uuid_by_ioctl(int readable, FsKind kind) {
  FsUuid2 got{};
  if (sys::table().ioctl(readable, kFsIocGetFsUuid, &got) != 0) return std::nullopt;
  if (got.len == 0 || got.len > sizeof got.uuid) return std::nullopt;
  auto hex = uuid_hex_of_kernel_bytes(kind, got.uuid, got.len);
  if (!hex) return std::nullopt;
  return UuidReading{std::move(*hex), VolumeIdSource::FsUuidIoctl, kind};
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

// `kind` when the statfs magic told it, else the type the source names (FUSE says nothing).
FsKind kind_named(FsKind kind, const char* type) {
  if (kind != FsKind::Other || type == nullptr) return kind;
  return fs_kind_of_type_name(type);
}

std::optional<UuidReading> uuid_by_udev(dev_t block, FsKind kind) {
  std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
  if (!context) return std::nullopt;
  std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
      udev_device_new_from_devnum(context.get(), 'b', block), udev_device_unref);
  if (!device) return std::nullopt;
  const char* uuid = udev_device_get_property_value(device.get(), "ID_FS_UUID");
  if (uuid == nullptr) return std::nullopt;
  auto hex = uuid_hex_of_printed(uuid);
  if (!hex) return std::nullopt;
  return UuidReading{std::move(*hex), VolumeIdSource::UdevUuid,
                     kind_named(kind, udev_device_get_property_value(device.get(), "ID_FS_TYPE"))};
}

std::optional<UuidReading> uuid_by_blkid(dev_t block, FsKind kind) {
  std::unique_ptr<char, decltype(&std::free)> name(blkid_devno_to_devname(block), std::free);
  if (!name) return std::nullopt;
  std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
      blkid_new_probe_from_filename(name.get()), blkid_free_probe);
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
  auto value_of = [&](const char* key) -> std::optional<std::string> {
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe.get(), key, &value, &length) != 0 || value == nullptr)
      return std::nullopt;
    return std::string(value, strnlen(value, length));
  };
  auto uuid = value_of("UUID");
  if (!uuid) return std::nullopt;
  auto hex = uuid_hex_of_printed(*uuid);
  if (!hex) return std::nullopt;
  auto type = value_of("TYPE");
  return UuidReading{std::move(*hex), VolumeIdSource::BlkidUuid,
                     kind_named(kind, type ? type->c_str() : nullptr)};
}

// The first source among the allowed ones that gives the file system's UUID.
std::optional<UuidReading> read_uuid(int fd, const struct stat& st, FsKind kind, bool fuse,
                                     const Readable& readable, const VolumeIdSources& sources) {
  // FUSE hands the ioctl to no one: the block device behind a fuseblk mount tells.
  if (sources.fs_uuid_ioctl && readable.fd >= 0 && !fuse) {
    if (auto uuid = uuid_by_ioctl(readable.fd, kind)) return uuid;
  }
  if (!sources.udev && !sources.blkid) return std::nullopt;
  auto block = backing_block_device(fd, st.st_dev);
  if (!block) return std::nullopt;
  if (sources.udev) {
    if (auto uuid = uuid_by_udev(*block, kind)) return uuid;
  }
  if (sources.blkid) {
    if (auto uuid = uuid_by_blkid(*block, kind)) return uuid;
  }
  return std::nullopt;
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

VolumeId device_number_volume(dev_t dev, VolumeIdSource source = VolumeIdSource::DeviceNumber) {
  return VolumeId{
      std::to_string(static_cast<unsigned long long>(dev)), source, FileKey::Inode, {}, {}};
}

std::string printed_uuid(const uint8_t* bytes) {
  std::string hex = hex_lower(bytes, 16);
  for (size_t at : {size_t{20}, size_t{16}, size_t{12}, size_t{8}}) hex.insert(at, "-");
  return hex;
}

bool reads_one(const std::string& path) {
  std::ifstream in(path);
  char c = 0;
  return in.get(c) && c == '1';
}

// Whether the kernel gave this btrfs a temporary fsid, as it does (6.7 and later) to a copy of a
// disk mounted beside its original: sysfs says so in the folder named by the fsid in use. Where
// the fsid cannot be asked, any temporary fsid on the machine may be this one's.
bool temporary_btrfs_fsid(int readable) {
  btrfs_ioctl_fs_info_args info{};
  if (readable >= 0 && sys::table().ioctl(readable, BTRFS_IOC_FS_INFO, &info) == 0)
    return reads_one("/sys/fs/btrfs/" + printed_uuid(info.fsid) + "/temp_fsid");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/fs/btrfs", ec))
    if (reads_one(entry.path().string() + "/temp_fsid")) return true;
  return false;
}

// How files are keyed on a volume of `kind`: by path on FAT and exFAT, whose inode numbers are
// made up at each mount (FileKey).
FileKey file_key_of(FsKind kind) {
  return kind == FsKind::Fat || kind == FsKind::ExFat ? FileKey::PathBelowRoot : FileKey::Inode;
}

// The boot this process runs in; a random text where the kernel does not say.
const std::string& boot_id() {
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string line;
    if (std::getline(in, line) && !line.empty()) return line;
    uint8_t bytes[16] = {};
    (void)::getrandom(bytes, sizeof bytes, 0);
    return hex_lower(bytes, sizeof bytes);
  }();
  return id;
}

// A text this process alone has.
const std::string& process_token() {
  static const std::string token = [] {
    uint8_t bytes[16] = {};
    (void)::getrandom(bytes, sizeof bytes, 0);
    return hex_lower(bytes, sizeof bytes) + "." + std::to_string(::getpid());
  }();
  return token;
}

// The generation of the process's memory of devices: raised whenever a disk is mounted or
// unmounted, and when the memory is forgotten (defined with the device memory below).
uint64_t device_memory_generation();

// The name of a volume without a lasting one: "mount-<16 hex>" of the boot, the mount the file is
// reached through and its device number (each btrfs subvolume has its own, under one mount). The
// kernel's unique mount id is given to no other mount. A kernel without one gives a freed mount
// id, and a freed device number, to the next mount: there the name is this process's own and
// holds only while the mount table stays as it is. `kind` is its file system as statfs tells it.
VolumeId mount_volume(int fd, dev_t dev, NotLasting why, FsKind kind) {
  const std::string device = ":" + std::to_string(static_cast<unsigned long long>(dev));
  std::string seed;
  MountNameSpan span = MountNameSpan::WhileMounted;
  if (auto sx = sys::statx(fd, "", AT_EMPTY_PATH, sys::kStatxMntIdUnique);
      sx && (sx->stx_mask & sys::kStatxMntIdUnique)) {
    seed = boot_id() + ":" + std::to_string(sx->stx_mnt_id) + device;
  } else {
    span = MountNameSpan::WhileMountsStayAsIs;
    // The mount read must be one of the generation named: when the table changed while it was
    // read, read it again (a table that never stops changing is named by its latest generation).
    for (int attempt = 0; attempt < 8; ++attempt) {
      const uint64_t generation = device_memory_generation();
      seed = boot_id() + ":" + process_token() + device;
      if (auto mnt = sys::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID);
          mnt && (mnt->stx_mask & STATX_MNT_ID))
        seed += ":" + std::to_string(mnt->stx_mnt_id);
      seed += ":generation-" + std::to_string(generation);
      if (device_memory_generation() == generation) break;
    }
  }
  VolumeId id{"mount-" + sha256_hex(seed).substr(0, 16),
              VolumeIdSource::Mount,
              file_key_of(kind),
              {},
              why,
              kind};
  id.mount_name_span = span;
  return id;
}

std::mutex sources_mutex;
VolumeIdSources process_sources;  // guarded by sources_mutex

VolumeIdSources current_sources() {
  std::lock_guard lock(sources_mutex);
  return process_sources;
}

// The process's memory of devices. Forgotten whenever the mount table changes (a device number
// can come back as another disk only by way of an unmount and a mount), in a child after a fork,
// whose mounts may be its own, and when the sources are restricted.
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

  void forget() {
    std::lock_guard lock(mutex_);
    known_.clear();
    ++generation_;
  }

  // Raised whenever the memory is forgotten: a name made under one generation is never made
  // under another.
  uint64_t generation() {
    std::lock_guard lock(mutex_);
    forget_if_mounts_changed();
    return generation_;
  }

 private:
  // Needs mutex_. The mount table's watch (mount_table.h) is taken after mutex_, never before.
  void forget_if_mounts_changed() {
    const uint64_t table = mount_table_generation();
    if (table == table_generation_) return;
    table_generation_ = table;
    known_.clear();
    ++generation_;
  }

  std::mutex mutex_;  // guards every member below
  std::unordered_map<dev_t, VolumeId> known_;
  uint64_t table_generation_ = 0;  // the mount table's generation known_ was gathered in
  uint64_t generation_ = 0;
};

DeviceMemory& device_memory() {
  static DeviceMemory* memory = new DeviceMemory();  // never destroyed: threads may outlive exit
  return *memory;
}

uint64_t device_memory_generation() {
  return device_memory().generation();
}

// A descriptor on the file `st` was read from: `dirfd` itself (`name` null), or the named file
// opened O_PATH (links followed first, as stat(2) follows them, then not). Nothing when none of
// these is on the file's device. Closing an O_PATH descriptor leaves the process's POSIX locks on
// the file alone.
struct FileHandle {
  std::optional<UniqueFd> owned;
  int fd = -1;
};
FileHandle handle_on_file(const struct stat& st, int dirfd, const char* name) {
  FileHandle h;
  if (name == nullptr) {
    if (on_device(dirfd, st.st_dev)) h.fd = dirfd;
    return h;
  }
  for (int flags : {O_PATH, O_PATH | O_NOFOLLOW}) {
    auto opened = sys::openat(dirfd, name, flags);
    if (!opened) continue;
    auto there = sys::fstat(opened->get());
    if (there && there->st_dev == st.st_dev && there->st_ino == st.st_ino) {
      h.owned = std::move(opened).value();
      h.fd = h.owned->get();
      return h;
    }
  }
  return h;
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
    case VolumeIdSource::Mount:
      return "mount";
    case VolumeIdSource::DeviceNumber:
      return "device-number";
    case VolumeIdSource::Unidentified:
      return "unidentified";
  }
  return "device-number";
}

VolumeId probe_volume_id(int fd, const VolumeIdSources& sources) {
  auto st = sys::fstat(fd);
  if (!st) return VolumeId{"", VolumeIdSource::Unidentified, FileKey::Inode, {}, {}};
  if (sources.device_number) return device_number_volume(st->st_dev);
  auto fs = sys::statfs(proc_fd_path(fd));
  if (!fs) return mount_volume(fd, st->st_dev, NotLasting::NoDisk, FsKind::Other);
  const auto magic = static_cast<uint64_t>(fs->f_type);
  const FsKind kind = fs_kind_of_magic(magic);
  const Readable readable = readable_fd(fd, *st);
  const bool any_uuid_source = sources.fs_uuid_ioctl || sources.udev || sources.blkid;
  const auto not_lasting = [&](NotLasting why) { return mount_volume(fd, st->st_dev, why, kind); };
  // Its UUID is its original's, and its f_fsid is made for this mount.
  if (kind == FsKind::Btrfs && temporary_btrfs_fsid(readable.fd))
    return not_lasting(NotLasting::TemporaryFsid);

  uint32_t words[2];
  static_assert(sizeof words == sizeof fs->f_fsid);
  std::memcpy(words, &fs->f_fsid, sizeof words);
  std::optional<std::string> fsid;
  if (sources.fsid) fsid = lasting_fsid_text(magic, words[0], words[1], false);

  if (kind == FsKind::Ext || kind == FsKind::Btrfs) {
    VolumeId out;
    out.fs_kind = kind;
    if (fsid) {
      out.text = std::move(*fsid);
      out.source = VolumeIdSource::Fsid;
    }
    // The UUID names the volume where statfs was not asked, and gives the text earlier versions
    // named it by.
    if (any_uuid_source) {
      if (auto uuid = read_uuid(fd, *st, kind, false, readable, sources)) {
        std::optional<uint64_t> subvolume;
        if (kind == FsKind::Btrfs) subvolume = btrfs_subvolume(fd, readable.fd);
        if (kind == FsKind::Ext || subvolume)
          out.earlier_texts.push_back(uuid_form_text(uuid->hex, subvolume));
        if (out.text.empty()) {
          if (auto text = volume_text_of_uuid(kind, uuid->hex, subvolume)) {
            out.text = std::move(*text);
            out.source = uuid->source;
          }
        }
      }
    }
    if (!out.text.empty()) return out;
  } else if (fsid) {
    return VolumeId{std::move(*fsid), VolumeIdSource::Fsid, FileKey::Inode, {}, {}, kind};
  } else if (any_uuid_source && fs_naming_of_magic(magic).uuid_lasts) {
    if (auto uuid = read_uuid(fd, *st, kind, magic == fs_magic::kFuse, readable, sources)) {
      std::optional<uint64_t> subvolume;
      if (uuid->kind == FsKind::Btrfs) subvolume = btrfs_subvolume(fd, readable.fd);
      if (auto text = volume_text_of_uuid(uuid->kind, uuid->hex, subvolume)) {
        return VolumeId{std::move(*text), uuid->source, file_key_of(uuid->kind), {}, {},
                        uuid->kind};
      }
    }
  }
  return not_lasting(why_not_lasting(magic, backing_block_device(fd, st->st_dev).has_value()));
}

void restrict_volume_id_sources(const VolumeIdSources& sources) {
  {
    std::lock_guard lock(sources_mutex);
    process_sources = sources;
  }
  device_memory().forget();
}

VolumeId volume_id_of(const struct stat& st, int dirfd, const char* name) {
  DeviceMemory& memory = device_memory();
  DeviceMemory::Seen seen = memory.find(st.st_dev);
  if (seen.id) return *seen.id;
  FileHandle handle = handle_on_file(st, dirfd, name);
  // Not remembered: a later look from a file that can be reached names the volume.
  if (handle.fd < 0) return device_number_volume(st.st_dev, VolumeIdSource::Unidentified);
  return memory.remember(st.st_dev, probe_volume_id(handle.fd, current_sources()), seen.generation);
}

std::optional<std::string> path_key_of(const struct stat& st, int dirfd, const char* name) {
  FileHandle handle = handle_on_file(st, dirfd, name);
  if (handle.fd < 0) return std::nullopt;
  auto sx = sys::statx(handle.fd, "", AT_EMPTY_PATH, STATX_MNT_ID);
  if (!sx || (sx->stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
  auto place = mount_place(sx->stx_mnt_id);
  if (!place) return std::nullopt;
  auto path = sys::readlink(proc_fd_path(handle.fd));
  if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
  auto below = path_inside_file_system(*path, *place);
  if (!below) return std::nullopt;
  // FAT and exFAT tell names apart without regard to case: so does the key.
  for (char& c : *below)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto digest = sha256(*below);
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = key << 8 | digest[static_cast<size_t>(i)];
  return std::to_string(key);
}

}  // namespace quendry
