// File ids are "<volume>:<st_ino>" however the file is reached, older device-number ids still
// name their file, times before 1970 read as 0, and links resolve to their target.
#include "engine/platform/file_id.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/volume_id.h"

namespace quendry {
namespace {

namespace fs = std::filesystem;

TEST(FileIdTest, IdMatchesStatAndLinksResolve) {
  quendry::testing::Scratch scratch;
  const fs::path dir = scratch.path();
  std::ofstream(dir / "a.jpg") << "x";
  fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.jpg").c_str(), &st), 0);
  auto folder = sys::open(dir.string(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder.ok());
  const std::string want = probe_volume_id(folder->get()).text + ":" + std::to_string(st.st_ino);
  // However the file is reached, it has one id: by path, through a link, open, or by name in its
  // folder.
  EXPECT_EQ(file_id_text(st, (dir / "a.jpg").string()), want);
  EXPECT_EQ(file_id_text(st, folder->get(), "a.jpg"), want);
  EXPECT_EQ(file_id_of_path((dir / "link.jpg").string()).value(), want);
  auto fd = sys::open((dir / "link.jpg").string(), O_RDONLY);
  ASSERT_TRUE(fd.ok());
  EXPECT_EQ(file_id_of_fd(fd->get()).value(), want);
  EXPECT_EQ(canonical_path((dir / "link.jpg").string()).value(),
            fs::canonical(dir / "a.jpg").string());
  EXPECT_EQ(path_of_fd(fd->get()).value(), fs::canonical(dir / "a.jpg").string());
  EXPECT_FALSE(canonical_path((dir / "missing").string()).ok());
  EXPECT_FALSE(file_id_of_path((dir / "missing").string()).ok());
}

// An id stored before volumes were named by their identity ("<st_dev>:<st_ino>") still names its
// file while the device is attached as it was; nothing else does.
TEST(FileIdTest, AStoredIdNamesTheFileInItsFormOrInTheDeviceNumberForm) {
  struct stat st {};
  st.st_dev = 2049;
  st.st_ino = 12;
  const std::string now = "uuid-3f41df5f49994b3b98b50004fc34384b:12";
  struct Case {
    std::string stored;
    bool names;
  };
  const Case cases[] = {
      {now, true},
      {"2049:12", true},                                    // the device-number form of it
      {"2049:13", false},                                   // another inode
      {"2050:12", false},                                   // another device
      {"uuid-00000000000000000000000000000001:12", false},  // another volume
      {"fsid-0011223344556677:12", false},
      {"12", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(stored_id_names(c.stored, now, st), c.names) << c.stored;
  // Where the volume has no identity of its own the two forms are one.
  EXPECT_TRUE(stored_id_names("2049:12", "2049:12", st));
  // On a volume without a lasting name only this mount's id names the file: the device number
  // was given to whichever disk was mounted before.
  const std::string mounted = "mount-0011223344556677:12";
  EXPECT_TRUE(stored_id_names(mounted, mounted, st));
  EXPECT_FALSE(stored_id_names("2049:12", mounted, st));
  EXPECT_FALSE(stored_id_names("mount-8899aabbccddeeff:12", mounted, st));
}

TEST(FileIdTest, SplitFileIdReadsTheVolumeAndTheInode) {
  struct Case {
    std::string id;
    bool ok;
    std::string volume;
    uint64_t inode;
  };
  const Case cases[] = {
      {"2049:12", true, "2049", 12},
      {"uuid-3f41df5f49994b3b98b50004fc34384b.256:256", true,
       "uuid-3f41df5f49994b3b98b50004fc34384b.256", 256},
      {"fsid-0011223344556677:18446744073709551615", true, "fsid-0011223344556677",
       18446744073709551615ull},
      {"mock-fid-3", false, "", 0},
      {":12", false, "", 0},
      {"2049:", false, "", 0},
      {"2049:1x", false, "", 0},
      {"2049:18446744073709551616", false, "", 0},
  };
  for (const Case& c : cases) {
    auto parts = split_file_id(c.id);
    ASSERT_EQ(parts.has_value(), c.ok) << c.id;
    if (!parts) continue;
    EXPECT_EQ(parts->volume, c.volume) << c.id;
    EXPECT_EQ(parts->inode, c.inode) << c.id;
  }
}

TEST(FileIdTest, MtimeBefore1970IsZero) {
  struct stat st {};
  st.st_mtim.tv_sec = -5;
  st.st_mtim.tv_nsec = 7;
  EXPECT_EQ(mtime_ns_of(st), 0);
  st.st_mtim.tv_sec = 1;
  EXPECT_EQ(mtime_ns_of(st), 1000000007);
}

}  // namespace
}  // namespace quendry
