// Test support: a real file system in an image file, attached to a loop device and mounted, for
// the tests that need a disk that fills up, comes back as another device or at another path, or
// holds btrfs subvolumes. Root only, and only inside a child with mounts of its own
// (in_child + private_mounts): a mount then vanishes with the child, and a loop device attached
// with autoclear goes when its last user does.
#pragma once

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/testing/scratch.h"

namespace quendry::testing {

namespace loop_detail {

inline bool kernel_has_fs(const std::string& fs_type) {
  std::ifstream in("/proc/filesystems");
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.rfind('\t');
    if ((tab == std::string::npos ? line : line.substr(tab + 1)) == fs_type) return true;
  }
  return false;
}

inline std::optional<std::string> find_program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// Runs a program with its output thrown away; true when it exits with 0.
inline bool run_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace loop_detail

// A loop device attached to an image file. The device goes (autoclear) once this object has closed
// it and nothing mounts it any longer; while this object lives the device number stays taken, so a
// second attachment of the same image is another device.
class LoopDevice {
 public:
  LoopDevice() = default;
  LoopDevice(LoopDevice&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
  LoopDevice& operator=(LoopDevice&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = std::exchange(o.fd_, -1);
      path_ = std::move(o.path_);
    }
    return *this;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() { close(); }

  // Attaches the image to a free loop device; nothing when none could be had.
  static std::optional<LoopDevice> attach(const std::string& image) {
    int ctl = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (ctl < 0) return std::nullopt;
    int image_fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (image_fd < 0) {
      ::close(ctl);
      return std::nullopt;
    }
    std::optional<LoopDevice> out;
    // Another test may take the free device between the question and the attach: ask again.
    for (int attempt = 0; attempt < 64 && !out; ++attempt) {
      int n = ::ioctl(ctl, LOOP_CTL_GET_FREE);
      if (n < 0) break;
      std::string path = "/dev/loop" + std::to_string(n);
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      loop_config config{};
      config.fd = static_cast<uint32_t>(image_fd);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(fd, LOOP_CONFIGURE, &config) != 0) {
        ::close(fd);
        continue;
      }
      LoopDevice d;
      d.fd_ = fd;
      d.path_ = path;
      out = std::move(d);
    }
    ::close(image_fd);
    ::close(ctl);
    return out;
  }

  // Attaches the image to loop device `number`, made when missing: a number far above the ones
  // other tests are given (LOOP_CTL_GET_FREE hands out the lowest free), so that a test can give
  // it to one disk, free it, and give it to the next. Nothing when the device is taken.
  static std::optional<LoopDevice> attach_as(int number, const std::string& image) {
    int ctl = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (ctl < 0) return std::nullopt;
    (void)::ioctl(ctl, LOOP_CTL_ADD, number);  // EEXIST when it is there already
    ::close(ctl);
    const std::string path = "/dev/loop" + std::to_string(number);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int image_fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    loop_config config{};
    config.fd = static_cast<uint32_t>(image_fd);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    // The last user's close detaches the device; on some kernels that finishes a moment later,
    // and until then the device answers EBUSY.
    bool attached = false;
    for (int attempt = 0; image_fd >= 0 && attempt < 100000 && !attached; ++attempt) {
      attached = ::ioctl(fd, LOOP_CONFIGURE, &config) == 0;
      if (!attached && errno != EBUSY) break;
      if (!attached) ::sched_yield();
    }
    if (image_fd >= 0) ::close(image_fd);
    if (!attached) {
      ::close(fd);
      return std::nullopt;
    }
    LoopDevice d;
    d.fd_ = fd;
    d.path_ = path;
    return d;
  }

  const std::string& path() const { return path_; }
  dev_t device() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_rdev : 0;
  }
  // Lets the device go: it is detached as soon as nothing mounts it.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// An image file holding a fresh file system of one type.
class LoopImage {
 public:
  // Why such an image cannot be used here ("" when it can): the caller skips with the reason.
  static std::string why_not(const std::string& fs_type) {
    if (::geteuid() != 0) return "SKIP needs root to attach loop devices and mount them";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "SKIP no loop devices here";
    if (!loop_detail::kernel_has_fs(fs_type)) return "SKIP the kernel has no " + fs_type;
    if (!loop_detail::find_program("mkfs." + fs_type)) return "SKIP mkfs." + fs_type + " missing";
    return "";
  }

  // A sparse image of `size_bytes` at `image`, made by mkfs.<fs_type> with `mkfs_args` before the
  // image's path; nothing when mkfs failed.
  static std::optional<LoopImage> make(const std::string& image, uint64_t size_bytes,
                                       const std::string& fs_type,
                                       const std::vector<std::string>& mkfs_args = {}) {
    { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    std::filesystem::resize_file(image, size_bytes, ec);
    if (ec) return std::nullopt;
    auto mkfs = loop_detail::find_program("mkfs." + fs_type);
    if (!mkfs) return std::nullopt;
    std::vector<std::string> argv = {*mkfs};
    argv.insert(argv.end(), mkfs_args.begin(), mkfs_args.end());
    argv.push_back(image);
    if (!loop_detail::run_quietly(argv)) return std::nullopt;
    LoopImage made;
    made.image_ = image;
    made.fs_type_ = fs_type;
    return made;
  }

  // An ext4 image with 1 KiB blocks and no blocks kept for root, as mke2fs makes any small
  // volume: root then runs out of room exactly when a user would.
  static std::optional<LoopImage> small_ext4(const std::string& image,
                                             uint64_t size_bytes = 16u << 20) {
    return make(image, size_bytes, "ext4", {"-q", "-F", "-b", "1024", "-m", "0"});
  }

  // An image file that holds a file system already (a copy of another image, say).
  static LoopImage existing(const std::string& image, const std::string& fs_type) {
    LoopImage made;
    made.image_ = image;
    made.fs_type_ = fs_type;
    return made;
  }

  const std::string& image() const { return image_; }
  const std::string& fs_type() const { return fs_type_; }

  // Attaches the image to a new loop device and mounts it at `at` (made when missing). The
  // device stays attached while the answer lives.
  std::optional<LoopDevice> mount_at(const std::string& at, const std::string& options = "") const {
    auto device = LoopDevice::attach(image_);
    if (!device) return std::nullopt;
    std::filesystem::create_directories(at);
    if (::mount(device->path().c_str(), at.c_str(), fs_type_.c_str(), 0,
                options.empty() ? nullptr : options.c_str()) != 0)
      return std::nullopt;
    return device;
  }

 private:
  std::string image_;
  std::string fs_type_;
};

// Mounts the file system on `device` at `at` (made when missing).
inline bool mount_device(const LoopDevice& device, const std::string& fs_type,
                         const std::string& at) {
  std::filesystem::create_directories(at);
  return ::mount(device.path().c_str(), at.c_str(), fs_type.c_str(), 0, nullptr) == 0;
}

inline bool unmount(const std::string& at) {
  return ::umount2(at.c_str(), 0) == 0;
}

// Runs `body` in a forked child (see in_child) with mounts of its own and a fresh small ext4 disk
// (its image at `image`) mounted at `vol`: a volume of its own whose name lasts across mounts, as
// a user's disk's does (a tmpfs has none: no journal is kept for a library on it). Answers the
// child's report, or why it was skipped where loop devices cannot be had.
inline std::string in_child_with_disk(const std::string& image, const std::string& vol,
                                      const std::function<std::string()>& body) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) return why;
  return in_child([&]() -> std::string {
    if (auto why = private_mounts(); !why.empty()) return why;
    auto disk = LoopImage::small_ext4(image, 16u << 20);
    if (!disk) return "mkfs.ext4 failed";
    auto device = disk->mount_at(vol);
    if (!device) return "mounting the disk at " + vol + " failed";
    return body();
  });
}

// Fills the volume mounted at `at` with one file, "<at>/.filler", until a write fails for want of
// room; then gives back `give_back` bytes of it. Answers false when the volume never filled.
inline bool fill_volume(const std::string& at, uint64_t give_back = 0) {
  const std::string filler = at + "/.filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string chunk(64 * 1024, '\x5a');
  bool full = false;
  uint64_t written = 0;
  for (size_t size = chunk.size(); size >= 512 && !full;) {
    ssize_t n = ::write(fd, chunk.data(), size);
    if (n > 0) {
      written += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC) break;
    // Smaller writes take the last partial blocks, down to the last one.
    size /= 2;
    if (size < 512) full = true;
  }
  ::fsync(fd);
  if (full && give_back > 0) {
    const uint64_t keep = written > give_back ? written - give_back : 0;
    if (::ftruncate(fd, static_cast<off_t>(keep)) != 0) full = false;
    ::fsync(fd);
  }
  ::close(fd);
  ::sync();
  return full;
}

// Bytes this user may still write on the volume that holds `path`.
inline uint64_t free_bytes(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// Makes the btrfs subvolume `name` in the folder `parent` (on a mounted btrfs); false when the
// file system refuses it.
inline bool make_btrfs_subvolume(const std::string& parent, const char* name) {
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  btrfs_ioctl_vol_args args{};
  std::strncpy(args.name, name, sizeof args.name - 1);
  const bool made = ::ioctl(fd, BTRFS_IOC_SUBVOL_CREATE, &args) == 0;
  ::close(fd);
  return made;
}

}  // namespace quendry::testing
