// The freedesktop.org trash layer: folder choice by mount, .trashinfo records, the exclusive
// reservation, the no-replace rename and its receipt, and refusals that touch nothing.
#include "engine/platform/trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>

#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/trashinfo_reader.h"
#include "engine/platform/volume.h"

namespace quendry {
namespace {

using testing::exists_nofollow;
using testing::inode_of;
using testing::read_file;
using testing::ScopedEnv;
using testing::Scratch;
using testing::write_file;

// The helper takes the file's device and inode with lstat just before the move, so move_to_trash
// receives the identity of the very entry named, and for a link that is the link itself. A missing
// file answers an Io failure without calling move_to_trash.
Result<TrashReceipt, TrashFailure> trash(const std::string& path, const PointHook& p = {}) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return err(TrashFailure{TrashFailureKind::Io, "no file"});
  return move_to_trash(path, st.st_dev, st.st_ino, p);
}

// The error_code form never throws. A folder that does not exist yields an iterator equal to the
// end, so it counts as 0. The tests use this to show that nothing was created.
size_t entries(const std::string& dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

using testing::parse_trashinfo;

// Only the shape is checked, not whether the numbers make a real date or time.
bool looks_like_local_time(const std::string& d) {
  // YYYY-MM-DDThh:mm:ss, nothing more.
  if (d.size() != 19) return false;
  for (size_t i = 0; i < d.size(); ++i) {
    // '9' marks a position that must hold a digit. Positions 4 and 7 must hold '-', position 10
    // 'T', and positions 13 and 16 ':'.
    char want = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : '9';
    if (want == '9' ? (d[i] < '0' || d[i] > '9') : d[i] != want) return false;
  }
  return true;
}

// Letters, digits, '/', '~', '_', '-' and '.' pass through unchanged. Everything else becomes %XX
// in upper-case hex, one per byte: space becomes %20, '%' itself becomes %25, and each non-ASCII
// byte, '#', '?', '&', '=' and newline are encoded too.
TEST(TrashTest, PercentEncodesEverythingButUnreservedAndSlash) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/photos/a.jpg", "/photos/a.jpg"},
      {"/p/with space.jpg", "/p/with%20space.jpg"},
      {"/p/100%.jpg", "/p/100%25.jpg"},
      {"/p/\xC3\xA9t\xC3\xA9.jpg", "/p/%C3%A9t%C3%A9.jpg"},
      {"/p/a#b?c&d=e.jpg", "/p/a%23b%3Fc%26d%3De.jpg"},
      {"/p/new\nline~_-.", "/p/new%0Aline~_-."},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_path(c.in), c.want) << c.in;
}

TEST(TrashTest, InfoTextHasTheThreeLinesInOrder) {
  // The Path value is written as given: "b%20c" stays as it is rather than being encoded again
  // into %2520.
  std::string text = trashinfo_text("a/b%20c.jpg", 0);
  // rfind with a start position of 0 succeeds only at position 0, so this is a prefix test.
  EXPECT_EQ(text.rfind("[Trash Info]\nPath=a/b%20c.jpg\nDeletionDate=", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
  // 13 is the length of "DeletionDate=". The rest is the date followed by the final newline, which
  // pop_back then removes.
  std::string date = text.substr(text.find("DeletionDate=") + 13);
  date.pop_back();
  EXPECT_TRUE(looks_like_local_time(date)) << date;
}

// XDG_DATA_HOME points inside the scratch folder, so the home trash is scratch/data/Trash. The
// members are built in declaration order, so scratch exists before data and trash_dir use it.
class HomeTrashTest : public ::testing::Test {
 protected:
  Scratch scratch;
  ScopedEnv data{"XDG_DATA_HOME", scratch / "data"};
  std::string trash_dir = scratch / "data/Trash";
};

TEST_F(HomeTrashTest, MovesTheSameInodeWithAReadableInfoRecord) {
  // The name holds a space and non-ASCII bytes, so the Path= line shows that the encoding was
  // applied.
  const std::string photo = scratch / "lib/my photo é.jpg";
  write_file(photo, "jpeg bytes");
  ino_t ino = inode_of(photo);

  auto got = trash(photo);
  ASSERT_TRUE(got.ok()) << got.error().reason;
  EXPECT_EQ(got->trash_dir, trash_dir);
  EXPECT_EQ(got->entry_path, trash_dir + "/files/my photo é.jpg");
  EXPECT_EQ(got->info_path, trash_dir + "/info/my photo é.jpg.trashinfo");
  EXPECT_FALSE(exists_nofollow(photo));
  // The same inode at the new name shows that the file was renamed rather than copied.
  EXPECT_EQ(inode_of(got->entry_path), ino);
  EXPECT_EQ(read_file(got->entry_path), "jpeg bytes");

  struct stat st {};
  ASSERT_EQ(::stat(trash_dir.c_str(), &st), 0);
  // The home trash folder the move creates must be readable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string raw = read_file(got->info_path);
  // For the home trash, Path= holds the absolute original path, percent-encoded.
  EXPECT_NE(raw.find("Path=" + percent_encode_path(photo) + "\n"), std::string::npos) << raw;
#ifdef QUENDRY_HAVE_GLIB
  // This check runs only where the GLib-based reader is built in. It reads the record back the way
  // a desktop would.
  auto parsed = parse_trashinfo(got->info_path);
  ASSERT_TRUE(parsed.has_value()) << raw;
  EXPECT_EQ(parsed->path, photo);
  EXPECT_TRUE(looks_like_local_time(parsed->date)) << parsed->date;
#endif
}

TEST_F(HomeTrashTest, ASecondFileOfTheSameNameGetsAFreeEntryName) {
  write_file(scratch / "lib/one/a.jpg", "1");
  write_file(scratch / "lib/two/a.jpg", "2");
  write_file(scratch / "lib/three/.hidden", "3");
  write_file(scratch / "lib/four/.hidden", "4");
  auto first = trash(scratch / "lib/one/a.jpg");
  auto second = trash(scratch / "lib/two/a.jpg");
  auto third = trash(scratch / "lib/three/.hidden");
  auto fourth = trash(scratch / "lib/four/.hidden");
  ASSERT_TRUE(first.ok() && second.ok() && third.ok() && fourth.ok());
  // The second a.jpg gets its counter before the extension, as a.2.jpg.
  EXPECT_EQ(second->entry_path, trash_dir + "/files/a.2.jpg");
  EXPECT_EQ(read_file(second->entry_path), "2");
  EXPECT_EQ(read_file(first->entry_path), "1");
  // A name that starts with a dot and has no other dot gets its counter at the end, as .hidden.2.
  EXPECT_EQ(fourth->entry_path, trash_dir + "/files/.hidden.2");
  // Four moves leave four info records, one for each entry name chosen.
  EXPECT_EQ(entries(trash_dir + "/info"), 4u);
}

TEST_F(HomeTrashTest, AnEntryWithoutInfoRecordIsNeverReplaced) {
  // A stray file in files/ with no info record: the rename must not replace it.
  write_file(trash_dir + "/files/a.jpg", "stray");
  write_file(scratch / "lib/a.jpg", "photo");
  auto got = trash(scratch / "lib/a.jpg");
  ASSERT_TRUE(got.ok()) << got.error().reason;
  // The stray file keeps its contents, so the no-replace rename refused to overwrite it and a
  // different entry name was used.
  EXPECT_EQ(read_file(trash_dir + "/files/a.jpg"), "stray");
  EXPECT_EQ(read_file(got->entry_path), "photo");
  // The info record for the refused name a.jpg is gone, so the reservation made for that name was
  // taken back before another name was tried.
  EXPECT_FALSE(exists_nofollow(trash_dir + "/info/a.jpg.trashinfo"));
}

// The name is 254 characters. Adding ".trashinfo" would make 264, over the 255 allowed for one
// name. The entry name must therefore be shortened so that its info record fits.
TEST_F(HomeTrashTest, AVeryLongNameStillFitsItsInfoRecord) {
  std::string name(250, 'x');
  name += ".jpg";
  write_file(scratch / ("lib/" + name), "long");
  auto got = trash(scratch / ("lib/" + name));
  ASSERT_TRUE(got.ok()) << got.error().reason;
  EXPECT_EQ(read_file(got->entry_path), "long");
  EXPECT_LE(std::filesystem::path(got->info_path).filename().string().size(), 255u);
}

TEST_F(HomeTrashTest, ARenameAcrossDevicesFailsAndNeverCopies) {
  const std::string photo = scratch / "lib/a.jpg";
  write_file(photo, "photo");
  ino_t ino = inode_of(photo);
  sys::Table t = sys::real_table();
  // Every rename fails with EXDEV, as a move across file systems would. The test expects no copy
  // to be made instead.
  t.renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = EXDEV;
    return -1;
  };
  Result<TrashReceipt, TrashFailure> got = err(TrashFailure{});
  {
    // The inner block limits the faked table to the move itself.
    sys::ScopedTable scoped(t);
    got = trash(photo);
  }
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, TrashFailureKind::Io);
  // The reason carries the errno number of EXDEV in its text.
  EXPECT_NE(got.error().reason.find("(os error 18)"), std::string::npos) << got.error().reason;
  EXPECT_EQ(inode_of(photo), ino);
  // No file was copied into files/ to stand in for the failed rename.
  EXPECT_EQ(entries(trash_dir + "/files"), 0u);
  EXPECT_EQ(entries(trash_dir + "/info"), 0u);  // the reservation is taken back
}

// Which step of a move finds no room, and the errno it is given.
enum class RoomStep { TrashFolder, InfoRecord, InfoWrite, Rename };
// These are globals because the capture-free fakes of no_room_table can reach nothing else. The
// loop sets both before each move.
RoomStep g_room_step = RoomStep::TrashFolder;
// The errno the chosen step fails with: ENOSPC, EDQUOT or EIO.
int g_room_errno = ENOSPC;

sys::Table no_room_table() {
  sys::Table t = sys::real_table();
  t.mkdirat = [](int d, const char* p, mode_t m) {
    // The comma expression sets errno and then yields -1, so the fake fails the way the real call
    // would.
    if (g_room_step == RoomStep::TrashFolder) return errno = g_room_errno, -1;
    return sys::real_table().mkdirat(d, p, m);
  };
  t.openat = [](int d, const char* p, int flags, mode_t m) {
    // Only the open of the .trashinfo record fails, so folders are still opened for real at this
    // step.
    if (g_room_step == RoomStep::InfoRecord && std::string_view(p).ends_with(".trashinfo"))
      return errno = g_room_errno, -1;
    return sys::real_table().openat(d, p, flags, m);
  };
  t.write = [](int fd, const void* b, size_t n) -> ssize_t {
    // In this step every write through the table fails, not only one.
    if (g_room_step == RoomStep::InfoWrite) return errno = g_room_errno, -1;
    return sys::real_table().write(fd, b, n);
  };
  t.renameat2 = [](int od, const char* op, int nd, const char* np, unsigned flags) {
    if (g_room_step == RoomStep::Rename) return errno = g_room_errno, -1;
    return sys::real_table().renameat2(od, op, nd, np, flags);
  };
  return t;
}

// A step that finds no room on the file's volume (a full disk, or a used-up quota) names the
// volume as full, whichever step it is; any other failure of the same step stays an I/O failure.
// The file stays where it was either way.
TEST_F(HomeTrashTest, EveryStepThatFindsNoRoomSaysTheVolumeIsFull) {
  const std::string photo = scratch / "lib/a.jpg";
  write_file(photo, "photo");
  const ino_t ino = inode_of(photo);
  // The failure is expected to name this mount point as the volume that is full.
  auto volume = classify_volume(scratch / "lib");
  ASSERT_TRUE(volume.ok());
  for (RoomStep step :
       {RoomStep::TrashFolder, RoomStep::InfoRecord, RoomStep::InfoWrite, RoomStep::Rename}) {
    for (int code : {ENOSPC, EDQUOT, EIO}) {
      SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << " errno " << code);
      // The trash is removed before each round, so the TrashFolder step must call mkdirat again
      // and no earlier reservation or entry is left.
      std::filesystem::remove_all(trash_dir);
      g_room_step = step;
      g_room_errno = code;
      Result<TrashReceipt, TrashFailure> got = err(TrashFailure{});
      {
        sys::ScopedTable scoped(no_room_table());
        got = trash(photo);
      }
      ASSERT_FALSE(got.ok());
      // EIO is not a lack of room, so it must stay a plain Io failure. ENOSPC and EDQUOT both mean
      // VolumeFull.
      if (code == EIO) {
        EXPECT_EQ(got.error().kind, TrashFailureKind::Io) << got.error().reason;
      } else {
        EXPECT_EQ(got.error().kind, TrashFailureKind::VolumeFull) << got.error().reason;
        EXPECT_EQ(got.error().volume, volume->mount_point);
      }
      // Whichever step failed, the photo still has its original name and inode.
      EXPECT_EQ(inode_of(photo), ino);
    }
  }
}

TEST_F(HomeTrashTest, AFileOtherThanTheOneMeantIsRefusedUntouched) {
  const std::string photo = scratch / "lib/a.jpg";
  write_file(photo, "photo");
  struct stat st {};
  ASSERT_EQ(::lstat(photo.c_str(), &st), 0);
  // An inode one off from the real one does not match the file, so the move is refused before any
  // reservation is made.
  auto got = move_to_trash(photo, st.st_dev, st.st_ino + 1);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(exists_nofollow(photo));
  EXPECT_EQ(entries(trash_dir + "/info"), 0u);
}

TEST_F(HomeTrashTest, TestPointsComeInOrderAfterDurableSteps) {
  const std::string photo = scratch / "lib/a.jpg";
  write_file(photo, "photo");
  std::vector<std::string> seen;
  // The hook is called at each named point of the move and records the points it sees.
  auto got = trash(photo, [&](std::string_view p) {
    seen.emplace_back(p);
    // At each point the photo has exactly one visible name, here or in the trash.
    EXPECT_NE(exists_nofollow(photo), exists_nofollow(trash_dir + "/files/a.jpg")) << p;
    // The info record already exists at the first point, so it is written before the rename.
    EXPECT_TRUE(exists_nofollow(trash_dir + "/info/a.jpg.trashinfo")) << p;
  });
  ASSERT_TRUE(got.ok());
  // The order of the points is exactly two: after the info record, then after the rename.
  EXPECT_EQ(seen, (std::vector<std::string>{"after_trash_info", "after_trash_rename"}));
}

TEST_F(HomeTrashTest, AFileOnTheHomeMountIsUsableWithoutCreatingAnything) {
  std::filesystem::create_directories(scratch / "lib");
  // The usability check must not create the home trash it judges. A folder that does not exist is
  // refused.
  EXPECT_TRUE(trash_usable_for_folder(scratch / "lib").ok());
  EXPECT_FALSE(exists_nofollow(trash_dir));
  EXPECT_FALSE(trash_usable_for_folder(scratch / "missing").ok());
}

// The volume cases run in a child with a private mount namespace; each answers "ok" or what
// went wrong, or "SKIP ..." where mounting is refused.

std::string check(bool cond, const std::string& what) {
  // A true condition gives an empty string and a false one gives what + "; ". This lets findings
  // be concatenated, and an empty total means "ok".
  return cond ? "" : what + "; ";
}

// On a tmpfs mounted in the child the photo must go to the volume's own .Trash-<euid>, not to the
// home trash.
TEST(VolumeTrashTest, AFileOnAnotherMountGoesToThatVolumesOwnTrash) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  const std::string vol = scratch / "vol";
  EXPECT_CHILD_OK(testing::in_child_with_tmpfs(vol, [&]() -> std::string {
    const std::string photo = vol + "/lib/b c.jpg";
    write_file(photo, "on the volume");
    ino_t ino = inode_of(photo);
    auto got = trash(photo);
    if (!got) return "trash failed: " + got.error().reason;
    // The per-user trash at the volume's top is named .Trash- followed by the effective uid.
    std::string own = vol + "/.Trash-" + std::to_string(::geteuid());
    std::string out;
    out += check(got->trash_dir == own, "trash dir " + got->trash_dir);
    out += check(inode_of(own + "/files/b c.jpg") == ino, "inode");
    struct stat st {};
    out += check(::lstat(own.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700, "mode");
    // On a volume trash, Path= is relative to the volume's top, with no leading slash.
    out += check(read_file(got->info_path).find("\nPath=lib/b%20c.jpg\n") != std::string::npos,
                 "relative Path= " + read_file(got->info_path));
    out += check(!exists_nofollow(scratch / "data/Trash"), "home trash created");
    return out.empty() ? "ok" : out;
  }));
}

// Whether the GLib desktops' Trash lists a trash, from where the walk to the device's top stopped,
// the kernel's mount tree and what GLib says of each mount: listed where a path gvfs looks at
// (the mount path of a mount GLib neither calls system-internal nor marks x-gvfs-notrash) shows
// the top, as the tree stands: the last mount stacked there, unless a later mount covers the path
// or a folder above it, is of the top's file system and shows the top's folder of it.
TEST(TrashTest, TheGlibDesktopsListATrashWhereAPathGvfsLooksAtShowsItsTop) {
  // Mount id, the id of the mount it is on, file system, folder shown, mount point.
  const auto line = [](uint64_t id, uint64_t parent, const char* device, const char* root,
                       const char* at) {
    // The inner braces take the mount point `at` before the folder shown `root`, the reverse of
    // this lambda's parameter order.
    return MountInfoLine{id, parent, device, {at, root, "", ""}};
  };
  // The device strings only tell mounts apart. Two lines with the same device are the same file
  // system, such as "8:16" in several cases.
  const MountInfoLine kRoot = line(1, 0, "254:0", "/", "/");
  const MountInfoLine kMedia = line(2, 1, "0:20", "/", "/media");  // a tmpfs at /media
  // internal sets the third field and no_trash the fourth. lets_through leaves both false, and
  // each helper shows "/" as the folder.
  const auto lets_through = [](const char* at) { return DesktopMount{at, "/", false, false}; };
  const auto internal = [](const char* at) { return DesktopMount{at, "/", true, false}; };
  const auto no_trash = [](const char* at) { return DesktopMount{at, "/", false, true}; };
  const struct Case {
    const char* what;
    bool home_trash;
    const char* top_dir;
    uint64_t mount_id;  // the top's own mount
    std::vector<MountInfoLine> kernel;
    std::vector<DesktopMount> glib;
    bool listed;
    // This is true unless the mount readings may come from different tables. Only the "kept
    // changing" case sets it to false, and there the trash is listed even though GLib calls /srv
    // internal.
    bool one_table = true;
  } cases[] = {
      {"the home trash, whatever the tables say", true, "/", 1, {}, {}, true},
      {"readings of a table that kept changing, which may be of two tables",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(11, 1, "8:16", "/", "/srv")},
       {internal("/srv")},
       true,
       false},
      {"a disk GLib lets through",
       false,
       "/media/DISK",
       10,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/DISK")},
       {internal("/"), internal("/media"), lets_through("/media/DISK")},
       true},
      {"a disk GLib calls system-internal",
       false,
       "/media/DISK",
       10,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/DISK")},
       {internal("/media/DISK")},
       false},
      {"a disk marked x-gvfs-notrash",
       false,
       "/media/DISK",
       10,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/DISK")},
       {no_trash("/media/DISK")},
       false},
      {"a top below the mount point (a nested subvolume)",
       false,
       "/media/DISK/users/ann",
       10,
       {kRoot, kMedia, line(10, 2, "0:40", "/", "/media/DISK")},
       {lets_through("/media/DISK")},
       false},
      {"a mount GLib does not report",
       false,
       "/media/DISK",
       10,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/DISK")},
       {},
       false},
      {"a mount the table does not list",
       false,
       "/media/DISK",
       99,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/DISK")},
       {lets_through("/media/DISK")},
       false},
      {"another disk's mount point GLib lets through",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(10, 2, "8:32", "/", "/media/OTHER"), line(11, 1, "8:16", "/", "/srv")},
       {lets_through("/media/OTHER"), internal("/srv")},
       false},
      {"an internal mount stacked on one GLib lets through",
       false,
       "/media/DISK",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/DISK"),
        line(11, 10, "0:40", "/sv", "/media/DISK")},
       {lets_through("/media/DISK"), DesktopMount{"/media/DISK", "/sv", true, false}},
       true},
      {"a mount GLib lets through stacked on an internal one",
       false,
       "/media/DISK",
       11,
       {kRoot, kMedia, line(10, 2, "0:40", "/sv", "/media/DISK"),
        line(11, 10, "8:16", "/", "/media/DISK")},
       {DesktopMount{"/media/DISK", "/sv", true, false}, lets_through("/media/DISK")},
       true},
      {"stacked mounts GLib passes over, each for its own reason",
       false,
       "/media/DISK",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/DISK"),
        line(11, 10, "8:32", "/", "/media/DISK")},
       {internal("/media/DISK"), no_trash("/media/DISK")},
       false},
      {"a mount point that holds a space",
       false,
       "/media/My Disk",
       10,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/My Disk")},
       {lets_through("/media/My Disk")},
       true},
      {"a disk mounted at /srv and at a place GLib lets through",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/A"), line(11, 1, "8:16", "/", "/srv")},
       {lets_through("/media/A"), internal("/srv")},
       true},
      {"a disk mounted with x-gvfs-notrash and plainly elsewhere",
       false,
       "/media/N",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/M"), line(11, 2, "8:16", "/", "/media/N")},
       {lets_through("/media/M"), no_trash("/media/N")},
       true},
      {"its other mount covered by a later mount",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/A"), line(11, 1, "8:16", "/", "/srv"),
        line(12, 10, "0:50", "/", "/media/A")},
       {lets_through("/media/A"), internal("/srv"), internal("/media/A")},
       false},
      {"its other mount hidden under a mount made later on a folder above it",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/up/A"), line(11, 1, "8:16", "/", "/srv"),
        line(12, 2, "0:50", "/", "/media/up")},
       {lets_through("/media/up/A"), internal("/srv"), internal("/media/up")},
       false},
      {"its other mount hidden under the same disk mounted above it",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/up/A"), line(11, 1, "8:16", "/", "/srv"),
        line(12, 2, "8:16", "/", "/media/up")},
       {lets_through("/media/up/A"), internal("/srv"), no_trash("/media/up")},
       false},
      {"a mount that shows a folder of the disk, not its top",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/photos", "/media/A"),
        line(11, 1, "8:16", "/", "/srv")},
       {lets_through("/media/A"), internal("/srv")},
       false},
      {"a bind mount of a folder, beside the disk's own mount",
       false,
       "/media/bound",
       11,
       {kRoot, kMedia, line(10, 2, "8:16", "/", "/media/A"),
        line(11, 2, "8:16", "/folder", "/media/bound")},
       {lets_through("/media/A"), DesktopMount{"/media/bound", "/folder", true, false}},
       false},
      {"a subvolume's top shown where gvfs looks, its disk mounted again over the mount there",
       false,
       "/srv",
       11,
       {kRoot, kMedia, line(10, 2, "0:40", "/", "/media/B"), line(11, 1, "0:40", "/sv", "/srv"),
        line(12, 2, "8:16", "/", "/media/B/sv"), line(13, 2, "0:40", "/", "/media/B")},
       {lets_through("/media/B"), internal("/srv"), lets_through("/media/B/sv")},
       true},
  };
  // Each case's top is its own mount point and carries the mount id the case gives, so a case like
  // 99 names a mount the table lacks.
  for (const Case& c : cases) {
    TrashTop top;
    top.top_dir = c.top_dir;
    top.mount_point = c.top_dir;
    top.mount_id = c.mount_id;
    // The kernel lines become a shared mount table that is paired with GLib's view. one_table says
    // whether both come from a single reading.
    const DesktopMountTable table{std::make_shared<const MountTable>(c.kernel, 0), c.glib,
                                  c.one_table};
    EXPECT_EQ(desktop_lists_trash(c.home_trash, top, table), c.listed) << c.what;
  }
}

TEST(VolumeTrashTest, ABindMountOfTheSameFileSystemIsAnotherMount) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    // private_mounts answers empty on success. Otherwise it returns the reason, which becomes the
    // child's report as it stands.
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    std::filesystem::create_directories(scratch / "real");
    std::filesystem::create_directories(scratch / "bound");
    // A bind mount of real at bound is the same file system, yet a mount of its own.
    if (::mount((scratch / "real").c_str(), (scratch / "bound").c_str(), nullptr, MS_BIND,
                nullptr) != 0)
      return "SKIP bind mount refused";
    write_file(scratch / "bound/a.jpg", "x");
    auto got = trash(scratch / "bound/a.jpg");
    if (!got) return "trash failed: " + got.error().reason;
    // The trash sits at the bind mount's top under .Trash-<euid>, not in the home trash on the
    // same file system.
    std::string own = scratch / ("bound/.Trash-" + std::to_string(::geteuid()));
    return got->trash_dir == own ? "ok" : "trash dir " + got->trash_dir;
  }));
}

// The trash of a file on btrfs lies at the top of the file's own device: a subvolume is a device
// of its own, which no rename leaves, even where it shares its mount (and the home trash's mount)
// with its parent. A bind mount's root is a top too: its path cannot be walked past. Of these
// trashes the GLib desktops list only the one at a mount of the disk's own top: GLib calls a
// subvolume mounted on its own (subvol=) system-internal, as it does a bind mount of a folder.
// Which trash a folder's files go to, and whether it is listed, is told before any is made.
std::string btrfs_trash_tops(const testing::Scratch& scratch) {
  // Every failure to set up is returned as the report. Reports that begin with "SKIP" make the
  // test skip instead of fail.
  if (auto why = testing::private_mounts(); !why.empty()) return why;
  if (auto why = testing::LoopImage::why_not("btrfs"); !why.empty()) return why;
  // 128u << 20 is 128 MiB for the loop image. The options passed to mkfs.btrfs are -q and -f.
  auto image = testing::LoopImage::make(scratch / "btrfs.img", 128u << 20, "btrfs", {"-q", "-f"});
  if (!image) return "mkfs.btrfs failed";
  const std::string vol = scratch / "vol";
  auto device = image->mount_at(vol);
  if (!device) return "mount failed";
  const auto subvolume = testing::make_btrfs_subvolume;
  std::filesystem::create_directories(vol + "/plain/deep");
  // inner is a subvolume nested inside sub, so it is a device of its own even below another
  // subvolume.
  if (!subvolume(vol, "sub") || !subvolume(vol + "/sub", "inner"))
    return "subvolume create refused";
  std::filesystem::create_directories(vol + "/sub/deep/er");
  const std::string bound = scratch / "bound", whole = scratch / "whole";
  std::filesystem::create_directories(bound);
  std::filesystem::create_directories(whole);
  // bound shows the folder sub/deep, so its root lies inside subvolume sub. whole shows the entire
  // volume again at another place.
  if (::mount((vol + "/sub/deep").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(vol.c_str(), whole.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "SKIP bind mount refused";
  const std::string own = scratch / "own";
  std::filesystem::create_directories(own);
  // The subvol=sub option mounts the subvolume on its own at own, the case GLib calls
  // system-internal.
  if (::mount(device->path().c_str(), own.c_str(), "btrfs", 0, "subvol=sub") != 0)
    return "mounting the subvolume on its own failed";
  // The home trash is on the volume's top subvolume.
  ScopedEnv data("XDG_DATA_HOME", vol + "/data");
  // The uid in the trash folder names is the effective one, as in .Trash-<euid>.
  const std::string uid = std::to_string(::geteuid());
  const struct {
    std::string file, trash_dir, path_value;
    // Each case gives the trash the file's folder should go to, the Path= value its record must
    // hold, and whether the desktops list that trash.
    bool listed;
  } cases[] = {
      {vol + "/plain/deep/a.jpg", vol + "/data/Trash", vol + "/plain/deep/a.jpg", true},
      {vol + "/sub/deep/er/b.jpg", vol + "/sub/.Trash-" + uid, "deep/er/b.jpg", false},
      {vol + "/sub/inner/c.jpg", vol + "/sub/inner/.Trash-" + uid, "c.jpg", false},
      {bound + "/er/d.jpg", bound + "/.Trash-" + uid, "er/d.jpg", false},
      {own + "/deep/e.jpg", own + "/.Trash-" + uid, "deep/e.jpg", false},
      {whole + "/plain/f.jpg", whole + "/.Trash-" + uid, "plain/f.jpg", true},
  };
  std::string out;
  for (const auto& c : cases) {
    // Each file holds its own path as its contents, so every case's file differs from the others.
    write_file(c.file, c.file);
    const ino_t ino = inode_of(c.file);
    const std::string folder = split_path(c.file).folder;
    // Whether the trash existed before is noted first. After trash_place_for_folder and
    // trash_dir_for_folder have answered, the trash must be in the same state.
    const bool made_before = exists_nofollow(c.trash_dir);
    // trash_place_for_folder answers both the folder and whether the desktops list it. It must
    // match the case exactly.
    if (auto place = trash_place_for_folder(folder); !place)
      out += c.file + ": refused: " + place.error().reason + "; ";
    else
      out += check(*place == TrashPlace{c.trash_dir, c.listed},
                   c.file + ": told " + place->trash_dir +
                       (place->listed_by_desktop ? " (listed)" : " (not listed)"));
    // trash_dir_for_folder answers the folder alone. It must agree with the place told above.
    if (auto dir = trash_dir_for_folder(folder); !dir)
      out += c.file + ": refused without the listing: " + dir.error().reason + "; ";
    else
      out += check(*dir == c.trash_dir, c.file + ": told without the listing " + *dir);
    out += check(exists_nofollow(c.trash_dir) == made_before, c.file + ": telling made the trash");
    auto got = trash(c.file);
    if (!got) {
      out += c.file + ": " + got.error().reason + "; ";
      continue;
    }
    out += check(got->trash_dir == c.trash_dir, c.file + ": trash dir " + got->trash_dir);
    // The receipt's listed flag must agree with the case.
    out += check(got->listed_by_desktop == c.listed, c.file + ": the receipt says otherwise");
    // Asking again from the trash folder's path alone must give the same listing answer as the
    // receipt.
    out += check(desktop_lists_trash_dir(got->trash_dir) == c.listed,
                 c.file + ": its trash folder, looked at again, says otherwise");
    out += check(inode_of(got->entry_path) == ino, c.file + ": another inode in the trash");
    // The home trash case expects an absolute Path=. Each volume trash expects a path relative to
    // its own top.
    out +=
        check(read_file(got->info_path).find("\nPath=" + c.path_value + "\n") != std::string::npos,
              c.file + ": " + read_file(got->info_path));
  }
  // The volume's top trash is the bind mount's of the whole disk, and holds nothing else.
  out += check(entries(vol + "/.Trash-" + uid + "/files") == 1,
               "another file went to the trash at the volume's top");
  // f.jpg reached the volume's top trash through whole. Any other file there means a top was
  // chosen wrongly.
  return out.empty() ? "ok" : out;
}

TEST(VolumeTrashTest, ABtrfsSubvolumeIsTheTopOfItsOwnTrash) {
  Scratch scratch;
  // The whole setup runs in a child so that its mounts stay in the child's private namespace.
  const std::string report = testing::in_child([&] { return btrfs_trash_tops(scratch); });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "ok");
}

TEST(VolumeTrashTest, ASharedStickyTrashIsPreferredAndALinkedOneIsNot) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    const std::string a = scratch / "a", b = scratch / "b";
    if (!testing::mount_tmpfs(a) || !testing::mount_tmpfs(b)) return "SKIP tmpfs mount refused";
    std::string uid = std::to_string(::geteuid());
    std::string out;
    // a: a real sticky .Trash receives the file under .Trash/<uid>.
    std::filesystem::create_directories(a + "/.Trash");
    ::chmod((a + "/.Trash").c_str(), 01777);
    // On mount a, .Trash is a real folder with the sticky bit and writable by all, so the file
    // goes to .Trash/<uid>.
    write_file(a + "/p.jpg", "a");
    auto got = trash(a + "/p.jpg");
    out += check(got.ok() && got->trash_dir == a + "/.Trash/" + uid,
                 got ? "a: " + got->trash_dir : "a: " + got.error().reason);
    // b: .Trash is a link to a sticky folder: not trusted, so .Trash-<uid> is used.
    std::filesystem::create_directories(b + "/elsewhere");
    ::chmod((b + "/elsewhere").c_str(), 01777);
    ::symlink("elsewhere", (b + "/.Trash").c_str());
    // On mount b, .Trash is a link to a sticky folder, so it is passed over for .Trash-<uid>.
    write_file(b + "/p.jpg", "b");
    got = trash(b + "/p.jpg");
    out += check(got.ok() && got->trash_dir == b + "/.Trash-" + uid,
                 got ? "b: " + got->trash_dir : "b: " + got.error().reason);
    // No <uid> folder was made through the link, so the link was never followed.
    out += check(!exists_nofollow(b + "/elsewhere/" + uid), "b: followed the link");
    return out.empty() ? "ok" : out;
  }));
}

// A .Trash that looked sticky when checked but is swapped for a plain folder before it is
// opened: the folder actually opened is the one judged, so .Trash-<uid> is used instead.
TEST(VolumeTrashTest, ASharedTrashSwappedAfterItsCheckIsNotUsed) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  const std::string vol = scratch / "vol";
  EXPECT_CHILD_OK(testing::in_child_with_tmpfs(vol, [&]() -> std::string {
    std::filesystem::create_directories(vol + "/.Trash");
    ::chmod((vol + "/.Trash").c_str(), 0777);  // writable by all, and not sticky
    write_file(vol + "/p.jpg", "p");
    struct stat st {};
    ::lstat((vol + "/p.jpg").c_str(), &st);
    // Only stats of the name ".Trash" made through the table's fstatat get the sticky bit added.
    // The folder's own mode stays 0777 without it.
    sys::Table t = sys::real_table();
    // The look at .Trash sees the sticky folder that was there a moment before.
    t.fstatat = [](int dirfd, const char* path, struct stat* out, int flags) {
      int rc = ::fstatat(dirfd, path, out, flags);
      // The sticky bit is added only when the real stat succeeded and the name is exactly
      // ".Trash".
      if (rc == 0 && std::string_view(path) == ".Trash") out->st_mode |= S_ISVTX;
      return rc;
    };
    Result<TrashReceipt, TrashFailure> got = err(TrashFailure{});
    {
      sys::ScopedTable scoped(t);
      // The move is called directly with the identity from lstat, while the faked fstatat is in
      // force.
      got = move_to_trash(vol + "/p.jpg", st.st_dev, st.st_ino);
    }
    std::string uid = std::to_string(::geteuid());
    if (!got) return "trash failed: " + got.error().reason;
    std::string out;
    out += check(got->trash_dir == vol + "/.Trash-" + uid, "trash dir " + got->trash_dir);
    // Nothing was made inside the non-sticky .Trash, so the move judged the folder it opened, not
    // the faked stat.
    out += check(!exists_nofollow(vol + "/.Trash/" + uid), "used the non-sticky .Trash");
    return out.empty() ? "ok" : out;
  }));
}

TEST(VolumeTrashTest, AVolumeWithoutAUsableTrashIsRefusedUntouched) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  const std::string vol = scratch / "vol";
  EXPECT_CHILD_OK(testing::in_child_with_tmpfs(vol, [&]() -> std::string {
    write_file(vol + "/a.jpg", "x");
    // A .Trash-<uid> that another user could write to is not ours to trust.
    std::string own = vol + "/.Trash-" + std::to_string(::geteuid());
    std::filesystem::create_directories(own);
    ::chmod(own.c_str(), 0777);
    std::string out;
    // The .Trash-<uid> is mode 0777, so the move must refuse with NoUsableTrash and leave the
    // photo where it was.
    auto got = trash(vol + "/a.jpg");
    out += check(!got.ok() && got.error().kind == TrashFailureKind::NoUsableTrash,
                 got ? "trashed into " + got->trash_dir : "kind");
    out += check(exists_nofollow(vol + "/a.jpg"), "photo moved");
    // Each refusal says what is wrong, and whether it is the mount's being read-only.
    auto why = [&]() {
      // why() puts "(read-only) " before a refusal of kind ReadOnly, so the text shows the kind as
      // well as the reason.
      auto usable = trash_usable_for_folder(vol);
      if (!usable && usable.error().kind == TrashUnusableKind::ReadOnly)
        return "(read-only) " + usable.error().reason;
      return usable ? std::string("usable") : usable.error().reason;
    };
    out += check(why() == own + " can be written by other users", "shared: " + why());
    ::chmod(own.c_str(), 0700);
    std::filesystem::remove_all(own);
    // A plain file takes the trash folder's name, so the refusal must say it is not a folder.
    write_file(own, "a file in the way");
    out += check(why() == own + " is not a folder", "file: " + why());
    std::filesystem::remove(own);
    {
      // A top folder this user may not write to.
      sys::Table t = sys::real_table();
      // Every access check answers EACCES, so the top folder seems unwritable and the trash folder
      // cannot be made.
      t.faccessat = [](int, const char*, int, int) { return errno = EACCES, -1; };
      sys::ScopedTable scoped(t);
      // The reason ends with the system's text for EACCES, as given by os_error_text.
      out += check(why() == "the trash folder " + own + " cannot be made: " + os_error_text(EACCES),
                   "unwritable: " + why());
    }
    // A read-only volume cannot take a trash folder either.
    if (::mount(nullptr, vol.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return out + "remount refused";
    // Once the volume is remounted read-only the move is refused again, and the photo is still not
    // moved.
    got = trash(vol + "/a.jpg");
    out += check(!got.ok() && got.error().kind == TrashFailureKind::NoUsableTrash, "ro kind");
    out += check(exists_nofollow(vol + "/a.jpg"), "ro photo moved");
    // With no trash folder present, the read-only mount itself is the reason given.
    out += check(why() == "(read-only) it is mounted read-only", "read-only: " + why());
    return out.empty() ? "ok" : out;
  }));
}

// A read-only mount takes nothing into any trash, whatever trash folder it already holds: a
// trash folder that is ours, or the home trash lying on it, must not make it look usable.
TEST(VolumeTrashTest, AReadOnlyMountIsRefusedWhateverTrashItHolds) {
  // Mounting and remounting a tmpfs needs root, so without it the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs and remount it read-only";
  Scratch scratch;
  const std::string uid = std::to_string(::geteuid());
  // A trash with files/ and info/ that only its owner can use, so it counts as usable while the
  // volume is writable.
  auto make_trash = [](const std::string& dir) {
    std::filesystem::create_directories(dir + "/files");
    std::filesystem::create_directories(dir + "/info");
    ::chmod(dir.c_str(), 0700);
  };
  struct Case {
    std::string name;
    std::function<void(const std::string& vol)> prepare;  // while the volume is writable
    // When this is true, XDG_DATA_HOME points onto the volume, so the home trash, or its future
    // folder, lies on the mount that becomes read-only.
    bool home_on_volume;
  } cases[] = {
      {"its own .Trash-<uid>", [&](const std::string& vol) { make_trash(vol + "/.Trash-" + uid); },
       false},
      {"a sticky .Trash with this user's folder",
       [&](const std::string& vol) {
         std::filesystem::create_directories(vol + "/.Trash");
         ::chmod((vol + "/.Trash").c_str(), 01777);
         make_trash(vol + "/.Trash/" + uid);
       },
       false},
      {"the home trash on it", [&](const std::string& vol) { make_trash(vol + "/data/Trash"); },
       true},
      {"the home trash's folder on it, the trash not made yet",
       [&](const std::string& vol) { std::filesystem::create_directories(vol + "/data"); }, true},
  };
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    std::string out;
    int n = 0;
    for (const Case& c : cases) {
      // Each case gets its own tmpfs, so one case's trash folders cannot affect another's.
      const std::string vol = scratch / ("vol" + std::to_string(n++));
      if (!testing::mount_tmpfs(vol)) return "SKIP tmpfs mount refused";
      ScopedEnv data("XDG_DATA_HOME", c.home_on_volume ? vol + "/data" : scratch / "data");
      std::filesystem::create_directories(vol + "/photos");
      c.prepare(vol);
      // Each case is checked as usable before the remount, so the later refusal is due to
      // read-only alone.
      out += check(trash_usable_for_folder(vol + "/photos").ok(), c.name + ": writable refused");
      if (!testing::remount_read_only(vol)) return "SKIP remount refused";
      auto usable = trash_usable_for_folder(vol + "/photos");
      // The refusal must be of kind ReadOnly with exactly this reason, whatever trash folder the
      // case prepared.
      out += check(!usable.ok() && usable.error().kind == TrashUnusableKind::ReadOnly &&
                       usable.error().reason == "it is mounted read-only",
                   c.name + ": " + (usable ? std::string("usable") : usable.error().reason));
    }
    return out.empty() ? "ok" : out;
  }));
}

}  // namespace
}  // namespace quendry
