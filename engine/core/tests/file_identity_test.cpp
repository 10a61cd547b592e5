// File identities: canonical target path through links, pre-1970 times, missing files.
#include "engine/core/file_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/platform/file_id.h"

namespace quendry::core {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory, made in SetUp and removed with everything in it by TearDown,
// so files and links from one test never show up in another.
class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qident-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's own writable buffer. Making
    // dir_ canonical lets the tests compare against fully resolved paths, which stat_file_identity
    // is expected to return.
    dir_ = fs::canonical(::mkdtemp(tmpl.data()));
  }
  // remove_all deletes the links the tests create and does not follow them, so the directory link
  // in the first test cannot pull anything outside dir_ into the removal.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileIdentityTest, LinkResolvesToTargetWithItsId) {
  std::ofstream(dir_ / "photo.jpg") << "12345";
  fs::create_directory(dir_ / "real");
  // real/via points back at dir_ itself, so real/via/photo.jpg reaches photo.jpg through a
  // directory link.
  fs::create_directory_symlink(dir_, dir_ / "real" / "via");
  auto id = stat_file_identity((dir_ / "real" / "via" / "photo.jpg").string());
  ASSERT_TRUE(id.ok());
  // The reported path is the resolved target, not the path that was walked.
  EXPECT_EQ(id->path, (dir_ / "photo.jpg").string());
  EXPECT_EQ(id->size_bytes, 5u);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "photo.jpg").c_str(), &st), 0);
  // The expected id and mtime come from the platform helpers applied to a stat of the target, so
  // the test checks agreement with them rather than fixed values.
  EXPECT_EQ(id->file_id, file_id_text(st, (dir_ / "photo.jpg").string()));
  EXPECT_EQ(id->mtime_ns, mtime_ns_of(st));
}

TEST_F(FileIdentityTest, TimeBefore1970ReadsAsZero) {
  fs::path p = dir_ / "old.jpg";
  std::ofstream(p) << "x";
  // The first entry is the access time and the second the modification time; -86400 seconds is one
  // day before the epoch.
  struct timeval times[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimes(p.c_str(), times), 0);
  auto id = stat_file_identity(p.string());
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id->mtime_ns, 0);
}

TEST_F(FileIdentityTest, MissingFileIsAnError) {
  auto id = stat_file_identity((dir_ / "nope.jpg").string());
  ASSERT_FALSE(id.ok());
  // The error keeps the system errno, not just a failure flag.
  EXPECT_EQ(id.error().code, ENOENT);
}

TEST_F(FileIdentityTest, FifoDoesNotBlock) {
  fs::path p = dir_ / "pipe.jpg";
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  auto id = stat_file_identity(p.string());  // must return, not wait for a writer
  ASSERT_TRUE(id.ok());
  // A fifo reports size 0.
  EXPECT_EQ(id->size_bytes, 0u);
}

// The one-lstat form must never give another answer than the full resolution: whatever sits at
// the path it was told about, other than a regular file, is resolved from the walked path.
TEST_F(FileIdentityTest, ListedFormFallsBackUnlessARegularFileIsThere) {
  std::ofstream(dir_ / "photo.jpg") << "12345";
  std::ofstream(dir_ / "other.jpg") << "1";
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(dir_ / "other.jpg", dir_ / "link.jpg");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.jpg").c_str(), 0600), 0);
  const std::string photo = (dir_ / "photo.jpg").string();
  struct Case {
    const char* what;
    std::string walked;
    std::string told;
  };
  const Case cases[] = {
      {"nothing told", photo, ""},
      {"the file itself", photo, photo},
      {"a link put in its place", photo, (dir_ / "link.jpg").string()},
      {"a folder", photo, (dir_ / "sub").string()},
      {"a fifo", photo, (dir_ / "pipe.jpg").string()},
      {"nothing there", photo, (dir_ / "gone.jpg").string()},
      {"walked path gone too", (dir_ / "gone.jpg").string(), (dir_ / "gone.jpg").string()},
      {"walked through a missing folder", (dir_ / "none" / "x.jpg").string(),
       (dir_ / "x.jpg").string()},
  };
  // For each case, the full resolution of the walked path is the expected answer, and the listed
  // form must match it on success and on failure.
  for (const auto& c : cases) {
    auto want = stat_file_identity(c.walked);
    auto got = stat_listed_file_identity(c.walked, c.told);
    // ASSERT stops the test when success differs, so the lines below never dereference a result
    // that failed.
    ASSERT_EQ(got.ok(), want.ok()) << c.what;
    if (want.ok()) {
      EXPECT_EQ(*got, *want) << c.what;
    } else {
      EXPECT_EQ(got.error(), want.error()) << c.what;
    }
  }
}

}  // namespace
}  // namespace quendry::core
