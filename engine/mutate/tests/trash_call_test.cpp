// The trash call with its safety link: success leaves no link, every failure leaves the photo
// with a name, and a photo that lost its name gets it back from the link.
#include "engine/mutate/removal/trash_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string_view>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::exists_nofollow;
using quendry::testing::inode_of;
using quendry::testing::names_in;
using quendry::testing::read_file;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;
using quendry::testing::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class TrashCallTest : public ::testing::Test {
 protected:
  Scratch scratch;
  ScopedEnv data{"XDG_DATA_HOME", scratch / "data"};
  std::string lib = scratch / "lib";
  std::string photo = scratch / "lib/IMG_0001.JPG";
  std::string files = scratch / "data/Trash/files";
  ino_t ino = 0;

  void SetUp() override {
    write_file(photo, "photo bytes");
    ino = inode_of(photo);
  }

  // The trash call on the photo with `table` in place of the system calls.
  Result<TrashReceipt, std::string> trash_under(const sys::Table& table) {
    sys::ScopedTable scoped(table);
    return trash_with_safety_link(photo);
  }
};

TEST_F(TrashCallTest, TrashesTheSameInodeAndLeavesNoSafetyLink) {
  std::vector<std::string> seen;
  auto got = trash_with_safety_link(photo, [&](std::string_view p) {
    seen.emplace_back(p);
    // Whatever the step, the inode has two names: the safety link and one other.
    struct stat st {};
    EXPECT_EQ(::stat((files + "/IMG_0001.JPG").c_str(), &st) == 0 ? st.st_nlink
              : ::stat(photo.c_str(), &st) == 0                   ? st.st_nlink
                                                                  : 0u,
              2u)
        << p;
  });
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->entry_path, files + "/IMG_0001.JPG");
  EXPECT_EQ(inode_of(got->entry_path), ino);
  EXPECT_THAT(names_in(lib), ::testing::IsEmpty());
  EXPECT_EQ(seen, (std::vector<std::string>{"after_safety_link", "after_trash_info",
                                            "after_trash_rename", "before_safety_link_removed"}));
  struct stat st {};
  ASSERT_EQ(::stat(got->entry_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(TrashCallTest, SafetyLinkNameCarriesSuffixAndAttempt) {
  EXPECT_EQ(safety_link_name("IMG_0001.JPG", "42-1700000000000000000", 3),
            ".IMG_0001.JPG.qrguard-42-1700000000000000000-3");
}

TEST_F(TrashCallTest, APhotoWithAVeryLongNameStillGetsItsSafetyLink) {
  std::string name(240, 'x');
  name += "\xC3\xA9.jpg";  // a two-byte character right where the link's name is cut
  const std::string long_photo = lib + "/" + name;
  write_file(long_photo, "long");
  std::string link = safety_link_name(name, "42-1700000000000000000", 31);
  EXPECT_LE(link.size(), 255u);
  EXPECT_TRUE(link.ends_with(".qrguard-42-1700000000000000000-31"));
  auto got = trash_with_safety_link(long_photo);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(read_file(got->entry_path), "long");
}

TEST_F(TrashCallTest, ADriveThatCannotHoldTheLinkLeavesThePhotoUntouched) {
  sys::Table t = sys::real_table();
  t.linkat = [](int, const char*, int, const char*, int) {
    errno = EPERM;
    return -1;
  };
  auto got = trash_under(t);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "this volume can't hold the safety link Quendry makes before moving a file to the "
            "trash (" +
                os_error_text(EPERM) +
                ") — FAT32/exFAT volumes can't — so the file was left untouched");
  EXPECT_EQ(inode_of(photo), ino);
  EXPECT_EQ(read_file(photo), "photo bytes");
  EXPECT_FALSE(exists_nofollow(files));
}

TEST_F(TrashCallTest, ThirtyTwoTakenLinkNamesGiveUp) {
  // Every attempt's name is taken (as if by 32 stale links of the same suffix).
  sys::Table t = sys::real_table();
  t.linkat = [](int, const char*, int, const char*, int) {
    errno = EEXIST;
    return -1;
  };
  auto got = trash_under(t);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "couldn't reserve a name for the safety link; the file was left untouched");
  EXPECT_EQ(inode_of(photo), ino);
}

TEST_F(TrashCallTest, UnidentifiableAndNamelessPathsAreRefused) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {scratch / "lib/missing.jpg", "this file can't be identified; it was left untouched"},
      {"/", "the file has no parent folder"},
      {scratch / "lib/..", "the file has no name"},
  };
  for (const auto& c : cases) {
    auto got = trash_with_safety_link(c.path);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error(), c.want) << c.path;
  }
  EXPECT_EQ(inode_of(photo), ino);
}

TEST_F(TrashCallTest, ATrashFailureLeavesThePhotoAndRemovesTheLink) {
  sys::Table t = sys::real_table();
  t.renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = EXDEV;
    return -1;
  };
  auto got = trash_under(t);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), StartsWith("the system could not move the file to the trash: "));
  EXPECT_THAT(got.error(), HasSubstr("(os error 18)"));
  EXPECT_EQ(names_in(lib), std::vector<std::string>{"IMG_0001.JPG"});
  EXPECT_EQ(inode_of(photo), ino);
  EXPECT_THAT(names_in(files), ::testing::IsEmpty());  // never a copy
}

// A move that loses the photo's name without putting it in the trash: it comes back from the
// link, same inode, and the answer says so. Table: nothing arrived, or something else did.
TEST_F(TrashCallTest, APhotoThatLostItsNameIsPutBackFromTheLink) {
  struct Case {
    const char* what;
    int (*rename)(int, const char*, int, const char*, unsigned);
    std::string inner;
  } cases[] = {
      {"deleted",
       [](int olddir, const char* oldpath, int, const char*, unsigned) {
         return ::unlinkat(olddir, oldpath, 0);
       },
       "the move into the trash reported success, but the file did not arrive there"},
      {"replaced in transit",
       [](int olddir, const char* oldpath, int newdir, const char* newpath, unsigned) {
         ::unlinkat(olddir, oldpath, 0);
         int fd = ::openat(newdir, newpath, O_WRONLY | O_CREAT | O_EXCL, 0600);
         ::close(fd);
         return 0;
       },
       "the system gave no trash receipt for this file; treated as failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(scratch / "data");
    write_file(photo, "photo bytes");
    ino = inode_of(photo);
    sys::Table t = sys::real_table();
    t.renameat2 = c.rename;
    auto got = trash_under(t);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(),
              "the system couldn't move this file to the trash (it may be too big for it) and "
              "tried to delete it permanently; Quendry put the file back, untouched. (" +
                  c.inner + ")");
    EXPECT_EQ(inode_of(photo), ino);
    EXPECT_EQ(read_file(photo), "photo bytes");
    EXPECT_EQ(names_in(lib), std::vector<std::string>{"IMG_0001.JPG"});
  }
}

TEST_F(TrashCallTest, AnotherFileTakingThePhotosNameKeepsTheLink) {
  sys::Table t = sys::real_table();
  t.renameat2 = [](int olddir, const char* oldpath, int, const char*, unsigned) {
    ::unlinkat(olddir, oldpath, 0);
    int fd = ::openat(olddir, oldpath, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ::close(fd);
    errno = EIO;
    return -1;
  };
  auto got = trash_under(t);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(),
              StartsWith("the trash call failed (the system could not move the file to "
                         "the trash: "));
  EXPECT_THAT(got.error(), HasSubstr("and a different file now has this photo's name; nothing "
                                     "was removed — the photo is kept as " +
                                     lib + "/.IMG_0001.JPG.qrguard-"));
  auto names = names_in(lib);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(inode_of(lib + "/" + names[0]), ino);  // the link, sorted first by its dot
  EXPECT_EQ(read_file(lib + "/" + names[0]), "photo bytes");
}

// A photo on another volume goes to that volume's own trash, beside a safety link on that
// volume, which is gone afterwards.
TEST(TrashCallVolumeTest, APhotoOnAnotherMountGoesToItsVolumesTrash) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  const std::string vol = scratch / "vol";
  std::string report = quendry::testing::in_child_with_tmpfs(vol, [&]() -> std::string {
    write_file(vol + "/lib/IMG_0001.JPG", "photo");
    ino_t ino = inode_of(vol + "/lib/IMG_0001.JPG");
    auto got = trash_with_safety_link(vol + "/lib/IMG_0001.JPG");
    if (!got) return "failed: " + got.error();
    std::string want = vol + "/.Trash-" + std::to_string(::geteuid()) + "/files/IMG_0001.JPG";
    if (got->entry_path != want) return "entry " + got->entry_path;
    if (inode_of(want) != ino) return "not the same inode";
    if (!names_in(vol + "/lib").empty()) return "left behind in the library";
    return "ok";
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "ok");
}

// An answer as one line: "usable", or its kind and its sentence.
std::string said(const std::optional<NoTrash>& answer) {
  if (!answer) return "usable";
  const char* kind = "?";
  switch (answer->kind) {
    case NoTrashKind::ReadOnly:
      kind = "read-only";
      break;
    case NoTrashKind::NotLocal:
      kind = "not local";
      break;
    case NoTrashKind::NoUsableTrash:
      kind = "no usable trash";
      break;
    case NoTrashKind::NoSafetyLink:
      kind = "no safety link";
      break;
    case NoTrashKind::Unidentified:
      kind = "unidentified";
      break;
  }
  return std::string(kind) + " | " + answer->reason;
}

// What a person reads when a photo's volume is full: the disk is said to be full and is named, and
// nothing is blamed on a permission or a file-system type. Real volumes, filled to their last
// block: one without a trash folder yet, one whose trash is there but cannot take a record, and
// one whose photo folder has no room left for another name (the safety link).
TEST(TrashCallVolumeTest, AFullVolumeIsSaidToBeFull) {
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  const std::string uid = std::to_string(::geteuid());
  // Names in the photo's folder, long ones first and then ever shorter ones, until it has no room
  // for even the shortest: any further name needs a new block of the folder, and the volume has
  // none.
  auto fill_folder = [](const std::string& folder) {
    int made = 0;
    for (size_t length = 200; length >= 1; length /= 2) {
      for (;;) {
        const std::string name = folder + "/" + std::string(length, 'n') + std::to_string(made++);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
          if (errno != ENOSPC) return false;
          break;
        }
        ::close(fd);
      }
    }
    return true;
  };
  struct Case {
    std::string name;
    bool trash_made;    // the volume's .Trash-<uid> exists before it fills
    bool folder_full;   // the photo's folder can take no other name
    std::string cause;  // the volume or folder the answer must name, relative to the volume
  } cases[] = {
      {"no trash yet", false, false, ""},
      {"a trash that cannot take a record", true, false, ""},
      {"no room for the safety link", false, true, "/lib"},
  };
  EXPECT_CHILD_OK(quendry::testing::in_child([&]() -> std::string {
    if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
    std::string out;
    int n = 0;
    for (const Case& c : cases) {
      const std::string vol = scratch / ("vol" + std::to_string(n));
      auto image =
          quendry::testing::LoopImage::small_ext4(scratch / ("disk" + std::to_string(n++)));
      if (!image) return "mkfs failed";
      auto device = image->mount_at(vol);
      if (!device) return "mount failed";
      const std::string photo = vol + "/lib/IMG_0001.JPG";
      write_file(photo, std::string(5000, 'p'));
      const ino_t ino = inode_of(photo);
      if (c.trash_made) {
        std::filesystem::create_directories(vol + "/.Trash-" + uid + "/files");
        std::filesystem::create_directories(vol + "/.Trash-" + uid + "/info");
        ::chmod((vol + "/.Trash-" + uid).c_str(), 0700);
      }
      if (!quendry::testing::fill_volume(vol)) return c.name + ": never filled";
      if (c.folder_full && !fill_folder(vol + "/lib")) return c.name + ": the folder never filled";
      // Before anything is tried, the volume is not refused for a cause it does not have: a
      // full disk is not a lasting property of the volume, and the call names it.
      if (auto refused = volume_trash_capability(vol + "/lib"))
        out += c.name + ": refused beforehand: " + said(refused) + "; ";
      auto got = trash_with_safety_link(photo);
      if (got) {
        out += c.name + ": trashed; ";
        continue;
      }
      const std::string& text = got.error();
      const std::string named = "the disk holding " + vol + c.cause + " is full";
      if (text.find(named) == std::string::npos)
        out += c.name + ": does not say \"" + named + "\"; ";
      for (const char* blame : {"permission", "may use", "FAT32", "exFAT", "os error"})
        if (text.find(blame) != std::string::npos) out += c.name + ": blames \"" + blame + "\"; ";
      if (inode_of(photo) != ino) out += c.name + ": the photo moved; ";
      for (const std::string& name : names_in(vol + "/lib"))
        if (name.find(".qrguard-") != std::string::npos) out += c.name + ": a safety link stayed; ";
      if (!out.empty()) out += "(" + text + ") ";
    }
    return out.empty() ? "ok" : out;
  }));
}

TEST(DriveCapabilityTest, AnswersByVolumeAndTrash) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  std::filesystem::create_directories(scratch / "lib");
  const std::string unidentified = "unidentified | this folder's volume can't be identified";
  EXPECT_EQ(said(volume_trash_capability(scratch / "lib")), "usable");
  EXPECT_EQ(said(volume_trash_capability("photos/2024")), unidentified);
  EXPECT_EQ(said(volume_trash_capability("")), unidentified);
  EXPECT_EQ(said(volume_trash_capability(scratch / "no/such/folder")), unidentified);
}

TEST(DriveCapabilityTest, AnswersByVolumeKindWithTheMountPoint) {
  const std::string not_local =
      "not local | /media/x is not a local disk the system can move files to the trash on";
  const std::string no_link =
      "no safety link | /media/x can't hold the safety link Quendry makes before moving a photo "
      "to the trash (FAT32/exFAT volumes can't)";
  const std::string read_only_text =
      "read-only | /media/x is mounted read-only, so nothing on it can be moved to the trash";
  const std::optional<TrashUnusable> usable;
  const std::optional<TrashUnusable> read_only =
      TrashUnusable{TrashUnusableKind::ReadOnly, "it is mounted read-only"};
  const std::optional<TrashUnusable> cannot_make = TrashUnusable{
      TrashUnusableKind::NoTrash, "the trash folder /media/x/.Trash-0 cannot be made: no"};
  struct Case {
    VolumeKind kind;
    std::optional<TrashUnusable> trash_problem;
    bool holds_link;
    std::string want;
  } cases[] = {
      {VolumeKind::Fixed, usable, true, "usable"},
      {VolumeKind::RamDisk, usable, true, "usable"},
      // Removable storage keeps its own trash at its top, like a fixed disk.
      {VolumeKind::Removable, usable, true, "usable"},
      // A read-only local volume says so, whatever kind of local volume it is.
      {VolumeKind::Fixed, read_only, true, read_only_text},
      {VolumeKind::RamDisk, read_only, true, read_only_text},
      {VolumeKind::Removable, read_only, true, read_only_text},
      // A local volume without a usable trash says what is wrong with it.
      {VolumeKind::RamDisk, cannot_make, true,
       "no usable trash | /media/x has no trash Quendry can use — the trash folder "
       "/media/x/.Trash-0 cannot be made: no"},
      {VolumeKind::Removable, cannot_make, true,
       "no usable trash | /media/x is removable storage (a USB stick or memory card) without a "
       "trash Quendry can use — the trash folder /media/x/.Trash-0 cannot be made: no"},
      {VolumeKind::Removable, usable, false, no_link},
      {VolumeKind::Fixed, read_only, false, no_link},
      {VolumeKind::Network, usable, true,
       "not local | /media/x is a network volume, which has no trash"},
      {VolumeKind::CdRom, usable, true, "not local | /media/x is a CD/DVD, which is read-only"},
      {VolumeKind::Unknown, usable, true, not_local},
  };
  for (const auto& c : cases)
    EXPECT_EQ(said(trash_capability_for(c.kind, "/media/x", c.trash_problem, c.holds_link)), c.want)
        << volume_kind_name(c.kind) << " trash "
        << (c.trash_problem ? c.trash_problem->reason : "usable") << " link " << c.holds_link;
  // A card mounted through FUSE is "fuseblk" in the mount table: the file system its volume id
  // read decides.
  const struct {
    FsKind kind;
    std::string fs_type;
    bool holds;
  } links[] = {
      {FsKind::Other, "vfat", false},
      {FsKind::Other, "exfat", false},
      {FsKind::ExFat, "fuseblk", false},
      {FsKind::Fat, "fuseblk", false},
      {FsKind::Other, "fuse.fusefat", false},
      {FsKind::Other, "fuseblk", true},
      {FsKind::Ext, "ext4", true},
      {FsKind::Other, "tmpfs", true},
  };
  for (const auto& l : links) EXPECT_EQ(holds_hard_links(l.kind, l.fs_type), l.holds) << l.fs_type;
}

TEST(DriveCapabilityTest, AReadOnlyVolumeNamesItsMountPoint) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  const std::string vol = scratch / "vol";
  std::string report = quendry::testing::in_child_with_tmpfs(vol, [&]() -> std::string {
    std::filesystem::create_directories(vol + "/photos");
    auto writable = volume_trash_capability(vol + "/photos");
    if (writable) return "writable volume refused: " + said(writable);
    if (::mount(nullptr, vol.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "SKIP remount refused";
    return said(volume_trash_capability(vol + "/photos"));
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "read-only | " + scratch / "vol" +
                        " is mounted read-only, so nothing on it can be moved to the trash");
}

// A read-only volume is named as such whatever trash folder it already holds and whatever kind
// of local volume it is: nothing on it can be moved.
TEST(DriveCapabilityTest, AReadOnlyVolumeIsRefusedAsReadOnlyWhateverTrashItHolds) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs and remount it read-only";
  Scratch scratch;
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    std::string name;
    std::string trash;  // made while the volume is writable, relative to its top; "" for none
    bool home_on_volume;
    VolumeKind kind;
  } cases[] = {
      {"no trash yet", "", false, VolumeKind::RamDisk},
      {"its own .Trash-<uid>", ".Trash-" + uid, false, VolumeKind::RamDisk},
      {"the home trash on it", "data/Trash", true, VolumeKind::RamDisk},
      {"a fixed disk with its own .Trash-<uid>", ".Trash-" + uid, false, VolumeKind::Fixed},
      {"a stick with its own .Trash-<uid>", ".Trash-" + uid, false, VolumeKind::Removable},
  };
  std::string report = quendry::testing::in_child([&]() -> std::string {
    if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
    std::string out;
    int n = 0;
    for (const Case& c : cases) {
      const std::string vol = scratch / ("vol" + std::to_string(n++));
      if (!quendry::testing::mount_tmpfs(vol)) return "SKIP tmpfs mount refused";
      ScopedVolumeKind kind(vol, c.kind);
      ScopedEnv data("XDG_DATA_HOME", c.home_on_volume ? vol + "/data" : scratch / "data");
      std::filesystem::create_directories(vol + "/photos");
      if (!c.trash.empty()) {
        std::filesystem::create_directories(vol + "/" + c.trash + "/files");
        std::filesystem::create_directories(vol + "/" + c.trash + "/info");
        ::chmod((vol + "/" + c.trash).c_str(), 0700);
      }
      if (auto refused = volume_trash_capability(vol + "/photos"))
        out += c.name + ": writable volume refused: " + said(refused) + "; ";
      if (!quendry::testing::remount_read_only(vol)) return "SKIP remount refused";
      const std::string want = "read-only | " + vol +
                               " is mounted read-only, so nothing on it can be moved to the trash";
      const std::string got = said(volume_trash_capability(vol + "/photos"));
      if (got != want) out += c.name + ": " + got + "; ";
    }
    return out.empty() ? "ok" : out;
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "ok");
}

// A USB stick stood in by a tmpfs reported as removable: accepted while its trash can be made,
// refused as read-only once it is.
TEST(DriveCapabilityTest, ARemovableVolumeIsAcceptedWhileItsTrashIsUsable) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  const std::string vol = scratch / "stick";
  std::string report = quendry::testing::in_child_with_tmpfs(vol, [&]() -> std::string {
    ScopedVolumeKind removable(vol, VolumeKind::Removable);
    std::filesystem::create_directories(vol + "/photos");
    if (auto refused = volume_trash_capability(vol + "/photos"))
      return "writable stick refused: " + said(refused);
    if (::mount(nullptr, vol.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "SKIP remount refused";
    return said(volume_trash_capability(vol + "/photos"));
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "read-only | " + vol +
                        " is mounted read-only, so nothing on it can be moved to the trash");
}

}  // namespace
}  // namespace quendry::mutate
