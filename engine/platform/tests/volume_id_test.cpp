// A volume keeps its id when its disk comes back as another device, on every file system that has
// an identity of its own; btrfs subvolumes, which share one, are told apart; every source of a
// UUID names a volume alike; and a volume without a name that lasts gets one no later mount gets,
// whether or not the kernel gives a freed mount id to the next mount.
#include "engine/platform/volume_id.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/reused_mount_ids.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

using testing::LoopImage;

std::optional<VolumeId> probe_folder(const std::string& folder,
                                     const VolumeIdSources& sources = {}) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  VolumeId id = probe_volume_id(fd, sources);
  ::close(fd);
  return id;
}

dev_t device_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

std::string line_of(const std::string& fs, const VolumeId& id) {
  return fs + " " + volume_id_source_name(id.source) + " " + id.text;
}

struct FsCase {
  std::string fs;
  uint64_t size;
  std::vector<std::string> mkfs_args;
};

// Mounts a fresh volume of the type twice, as two devices, and answers "<fs> <source> <id>", or
// why it went wrong ("FAIL ...") or was not tried ("SKIP ...").
std::string identity_across_attachments(const testing::Scratch& scratch, const FsCase& c) {
  if (auto why = LoopImage::why_not(c.fs); !why.empty()) return why + " (" + c.fs + ")";
  auto image = LoopImage::make(scratch / (c.fs + ".img"), c.size, c.fs, c.mkfs_args);
  if (!image) return "FAIL mkfs." + c.fs;
  const std::string at = scratch / ("mnt-" + c.fs);
  auto first = image->mount_at(at);
  if (!first) return "FAIL mount " + c.fs;
  auto before = probe_folder(at);
  if (!before || !testing::unmount(at)) return "FAIL first probe " + c.fs;
  auto second = image->mount_at(at);
  if (!second) return "FAIL second mount " + c.fs;
  auto after = probe_folder(at);
  testing::unmount(at);
  if (!after) return "FAIL second probe " + c.fs;
  if (second->device() == first->device()) return "FAIL the second attachment is the same device";
  if (!before->lasting()) return "FAIL " + c.fs + " has no lasting name";
  if (before->text != after->text)
    return "FAIL " + c.fs + ": " + before->text + " then " + after->text;
  return line_of(c.fs, *before);
}

TEST(VolumeIdTest, EachFileSystemKeepsItsIdWhenItComesBackAsAnotherDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices";
  testing::Scratch scratch;
  const std::vector<FsCase> cases = {
      {"ext4", 16u << 20, {"-q", "-F", "-m", "0"}},
      {"btrfs", 128u << 20, {"-q", "-f"}},
      {"xfs", 320u << 20, {"-q", "-f"}},
      {"vfat", 16u << 20, {}},
  };
  const std::string report = testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    std::string out;
    for (const FsCase& c : cases) out += identity_across_attachments(scratch, c) + "\n";
    // tmpfs has no disk to come back, and a UUID made at each mount: no name of it lasts, and
    // the next mount is given another.
    const std::string ram = scratch / "mnt-tmpfs";
    std::optional<VolumeId> first_ram;
    for (int mount = 0; mount < 2 && testing::mount_tmpfs(ram); ++mount) {
      auto id = probe_folder(ram);
      testing::unmount(ram);
      if (!id || id->lasting() || id->not_lasting != NotLasting::MadeAtMount)
        out += "FAIL tmpfs " + (id ? line_of("named", *id) : std::string("unread")) + "\n";
      else if (first_ram && first_ram->text == id->text)
        out += "FAIL two tmpfs mounts share " + id->text + "\n";
      else if (!first_ram)
        out += line_of("tmpfs", *id) + "\n";
      if (id) first_ram = id;
    }
    return out;
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  std::cout << "file system, source, volume id:\n" << report;
  std::istringstream lines(report);
  int named = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("ext4 ", 0) == 0) ++named;
  }
  EXPECT_EQ(named, 1) << "ext4 must be tried wherever loop devices work";
}

// Answers "ok" or what went wrong. Two subvolumes share the file system's UUID, and their root
// folders are both inode 256.
std::string btrfs_subvolumes(const testing::Scratch& scratch) {
  if (auto why = LoopImage::why_not("btrfs"); !why.empty()) return why;
  auto image = LoopImage::make(scratch / "sub.img", 128u << 20, "btrfs", {"-q", "-f"});
  if (!image) return "mkfs.btrfs failed";
  const std::string at = scratch / "mnt-sub";
  auto device = image->mount_at(at);
  if (!device) return "mount failed";
  int top = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const char* name : {"one", "two"}) {
    btrfs_ioctl_vol_args args{};
    std::strncpy(args.name, name, sizeof args.name - 1);
    if (::ioctl(top, BTRFS_IOC_SUBVOL_CREATE, &args) != 0) return "subvolume create refused";
  }
  ::close(top);
  struct stat one {
  }, two{};
  ::stat((at + "/one").c_str(), &one);
  ::stat((at + "/two").c_str(), &two);
  if (one.st_ino != 256 || two.st_ino != 256) return "subvolume roots are not inode 256";
  const std::string id_one = file_id_text(one, at + "/one");
  const std::string id_two = file_id_text(two, at + "/two");
  if (id_one == id_two) return "both subvolumes' roots are " + id_one;
  // Without the subvolume's own number the UUID would merge them: f_fsid mixes it in.
  auto fsid_one = probe_folder(at + "/one", {false, false, false, true});
  auto fsid_two = probe_folder(at + "/two", {false, false, false, true});
  if (!fsid_one || !fsid_two || fsid_one->text == fsid_two->text)
    return "f_fsid does not tell the subvolumes apart";
  // Mounted again as another device, each keeps its id.
  testing::unmount(at);
  auto again = image->mount_at(at);
  if (!again) return "second mount failed";
  struct stat one_again {};
  ::stat((at + "/one").c_str(), &one_again);
  const std::string id_again = file_id_text(one_again, at + "/one");
  testing::unmount(at);
  if (id_again != id_one) return "subvolume one was " + id_one + " and is now " + id_again;
  return "ok";
}

TEST(VolumeIdTest, TwoBtrfsSubvolumesRootFoldersHaveDifferentIds) {
  testing::Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    return btrfs_subvolumes(scratch);
  }));
}

// Whichever source answers, one ext4 or btrfs volume has one name: the kernel's, udev's and
// libblkid's UUIDs, folded as the file system folds it, give statfs's f_fsid; and the UUID form
// earlier versions stored is known as an earlier text of the volume.
std::string every_source_alike(const testing::Scratch& scratch, const FsCase& c) {
  if (auto why = LoopImage::why_not(c.fs); !why.empty()) return why;
  auto image = LoopImage::make(scratch / (c.fs + "-sources.img"), c.size, c.fs, c.mkfs_args);
  if (!image) return "mkfs failed";
  const std::string at = scratch / ("mnt-sources-" + c.fs);
  auto device = image->mount_at(at);
  if (!device) return "mount failed";
  const struct {
    VolumeIdSources sources;
    VolumeIdSource expected;
  } cases[] = {
      {{false, false, false, true}, VolumeIdSource::Fsid},
      {{true, false, false, false}, VolumeIdSource::FsUuidIoctl},
      {{false, true, false, false}, VolumeIdSource::UdevUuid},
      {{false, false, true, false}, VolumeIdSource::BlkidUuid},
  };
  auto fsid = probe_folder(at, cases[0].sources);
  if (!fsid || fsid->source != VolumeIdSource::Fsid) return "no f_fsid on " + c.fs;
  std::string out;
  int answered = 0;
  for (const auto& one : cases) {
    auto id = probe_folder(at, one.sources);
    if (!id) return "probe failed";
    // A source this machine lacks (an older kernel, no udev daemon, btrfs without the ioctl)
    // leaves the volume without a lasting name, the one other answer allowed here.
    if (id->source != one.expected) {
      if (id->source != VolumeIdSource::Mount || id->not_lasting != NotLasting::NoUuidSource)
        return std::string("unexpected source ") + volume_id_source_name(id->source);
      continue;
    }
    ++answered;
    if (id->text != fsid->text)
      out += std::string(volume_id_source_name(id->source)) + " gives " + id->text + " where " +
             "statfs gives " + fsid->text + "; ";
  }
  if (answered < 2) return "SKIP no UUID source answers on this machine";
  auto all = probe_folder(at);
  if (!all || all->text != fsid->text) return "all sources together name it otherwise";
  if (all->earlier_texts.size() != 1 || all->earlier_texts[0].rfind("uuid-", 0) != 0)
    return "the UUID form is not among its earlier texts";
  return out.empty() ? "ok" : out;
}

TEST(VolumeIdTest, EverySourceNamesAVolumeAlike) {
  testing::Scratch scratch;
  for (const FsCase& c : {FsCase{"ext4", 16u << 20, {"-q", "-F", "-m", "0"}},
                          FsCase{"btrfs", 128u << 20, {"-q", "-f"}}}) {
    const std::string report = testing::in_child([&]() -> std::string {
      if (auto why = testing::private_mounts(); !why.empty()) return why;
      return every_source_alike(scratch, c);
    });
    if (report.rfind("SKIP", 0) == 0) continue;
    EXPECT_EQ(report, "ok") << c.fs;
  }
}

// A device number freed by a disk that went away may be given to the next one while the program
// runs: the process's memory of devices must not answer the old disk's id for the new disk.
TEST(VolumeIdTest, ADeviceNumberGivenToAnotherDiskGetsThatDisksId) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  testing::Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    auto a = LoopImage::small_ext4(scratch / "a.img");
    auto b = LoopImage::small_ext4(scratch / "b.img");
    if (!a || !b) return "mkfs failed";
    const std::string at = scratch / "mnt";
    // A number of this test's own, which the first disk gives back and the second is given.
    const int number = 100 + static_cast<int>(::getpid() % 800);
    dev_t dev_a = 0, dev_b = 0;
    std::string id_a, id_b;
    std::optional<VolumeId> fresh;
    for (const LoopImage* image : {&*a, &*b}) {
      auto device = testing::LoopDevice::attach_as(number, image->image());
      if (!device) return "SKIP loop device " + std::to_string(number) + " is taken";
      if (!testing::mount_device(*device, "ext4", at)) return "mount failed";
      (image == &*a ? dev_a : dev_b) = device_of(at);
      (image == &*a ? id_a : id_b) = *file_id_of_path(at);
      fresh = probe_folder(at);
      testing::unmount(at);
    }  // each device closed: detached, its number free again
    if (dev_b != dev_a) return "the second disk got another device number";
    if (id_a == id_b) return "the new disk was given the old disk's id " + id_a;
    if (id_b.rfind(fresh->text + ":", 0) != 0) return id_b + " is not " + fresh->text;
    return "ok";
  }));
}

// The name of the volume a folder is on, as the program names it (through the process's memory
// of devices); nothing when the folder cannot be read.
std::optional<VolumeId> named(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return volume_id_of(st, AT_FDCWD, folder.c_str());
}

// The device number and the reusable mount id of a folder's mount, as "<dev>/<mount id>".
std::string device_and_mount(const std::string& folder) {
  struct statx sx {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &sx) != 0) return "?";
  return std::to_string(::makedev(sx.stx_dev_major, sx.stx_dev_minor)) + "/" +
         std::to_string(sx.stx_mnt_id);
}

// On a kernel that gives a freed mount id and device number to the next mount (before 6.8), a
// tmpfs unmounted and another mounted at its place while the program runs may come back with
// both: the second must still get a name of its own. The name holds while nothing is mounted or
// unmounted, and no longer. Answers "ok" or what went wrong.
std::string tmpfs_again_where_mount_ids_come_back(const testing::Scratch& scratch) {
  if (auto why = testing::private_mounts(); !why.empty()) return why;
  sys::ScopedTable old_kernel(testing::without_unique_mount_ids(sys::table()));
  const std::string at = scratch / "mnt-ram";
  if (!testing::mount_tmpfs(at)) return "SKIP tmpfs mount refused";
  const auto first = named(at);
  const auto first_again = named(at);
  const std::string first_place = device_and_mount(at);
  if (!first || first->source != VolumeIdSource::Mount) return "the first tmpfs has a lasting name";
  if (first->mount_name_span != MountNameSpan::WhileMountsStayAsIs)
    return "the first tmpfs's name is said to hold while it stays mounted";
  if (!first_again || first_again->text != first->text)
    return "the first tmpfs was named " + first->text + ", then " +
           (first_again ? first_again->text : "nothing");
  if (!testing::unmount(at) || !testing::mount_tmpfs(at)) return "mounting again failed";
  const auto second = named(at);
  const std::string second_place = device_and_mount(at);
  std::cout << "device/mount id: " << first_place << " then " << second_place
            << (first_place == second_place ? " (both came back)" : "") << std::endl;
  if (!second || second->text == first->text)
    return "the second tmpfs (" + second_place + ") was given the first's (" + first_place +
           ") name " + first->text;
  // Any disk mounted elsewhere may have been given what this one gave back: the name is
  // forgotten with it.
  if (!testing::mount_tmpfs(scratch / "mnt-elsewhere")) return "mounting elsewhere failed";
  const auto third = named(at);
  if (!third || third->text == second->text)
    return "the name " + second->text + " outlived a mount elsewhere";
  return "ok";
}

TEST(VolumeIdTest, WhereMountIdsComeBackATmpfsMountedAgainAtItsPlaceGetsAnotherName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  testing::Scratch scratch;
  EXPECT_CHILD_OK(
      testing::in_child([&] { return tmpfs_again_where_mount_ids_come_back(scratch); }));
}

// Where the kernel gives unique mount ids, a tmpfs's name is said to hold while it stays mounted.
TEST(VolumeIdTest, WithUniqueMountIdsANameHoldsWhileMounted) {
  struct statx sx {};
  if (::statx(AT_FDCWD, "/", 0, sys::kStatxMntIdUnique, &sx) != 0 ||
      (sx.stx_mask & sys::kStatxMntIdUnique) == 0)
    GTEST_SKIP() << "the kernel gives no unique mount ids";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  testing::Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child_with_tmpfs(scratch / "ram", [&]() -> std::string {
    const auto id = named(scratch / "ram");
    if (!id || id->source != VolumeIdSource::Mount) return "the tmpfs has a lasting name";
    return id->mount_name_span == MountNameSpan::WhileMounted ? "ok" : "its name holds less long";
  }));
}

// A byte-for-byte copy of a btrfs disk mounted beside its original has a temporary fsid: no name
// of it lasts, and its subvolumes, one mount with a device number each, must still not share
// one. Answers "ok" or what went wrong.
std::string subvolumes_of_a_btrfs_copy(const testing::Scratch& scratch) {
  if (auto why = testing::private_mounts(); !why.empty()) return why;
  auto original = LoopImage::make(scratch / "original.img", 128u << 20, "btrfs", {"-q", "-f"});
  if (!original) return "mkfs.btrfs failed";
  const std::string at = scratch / "mnt-original";
  {
    auto device = original->mount_at(at);
    if (!device) return "mount failed";
    int top = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* name : {"one", "two"}) {
      btrfs_ioctl_vol_args args{};
      std::strncpy(args.name, name, sizeof args.name - 1);
      if (::ioctl(top, BTRFS_IOC_SUBVOL_CREATE, &args) != 0) return "subvolume create refused";
    }
    ::close(top);
    testing::unmount(at);
  }
  std::filesystem::copy_file(original->image(), scratch / "copy.img");
  const LoopImage copy = LoopImage::existing(scratch / "copy.img", "btrfs");
  auto original_device = original->mount_at(at);
  const std::string copy_at = scratch / "mnt-copy";
  auto copy_device = copy.mount_at(copy_at);
  if (!original_device || !copy_device)
    return "SKIP the kernel does not mount a btrfs copy beside its original";
  const auto whole = probe_folder(copy_at);
  if (!whole || whole->not_lasting != NotLasting::TemporaryFsid)
    return "SKIP the kernel gives the copy no temporary fsid";
  struct stat one {
  }, two{};
  ::stat((copy_at + "/one").c_str(), &one);
  ::stat((copy_at + "/two").c_str(), &two);
  if (one.st_ino != two.st_ino) return "subvolume roots are not one inode number";
  const std::string id_one = file_id_text(one, copy_at + "/one");
  const std::string id_two = file_id_text(two, copy_at + "/two");
  if (id_one == id_two) return "both subvolumes' roots are " + id_one;
  return "ok";
}

TEST(VolumeIdTest, TwoSubvolumesOfABtrfsCopyBesideItsOriginalHaveTwoNames) {
  if (auto why = LoopImage::why_not("btrfs"); !why.empty()) GTEST_SKIP() << why;
  testing::Scratch scratch;
  const std::string report = testing::in_child([&] { return subvolumes_of_a_btrfs_copy(scratch); });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "ok");
}

}  // namespace
}  // namespace quendry
