// File ids are "<st_dev>:<st_ino>"; times before 1970 read as 0; links resolve to their target.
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
  std::string want = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  EXPECT_EQ(file_id_text(st), want);
  auto fd = sys::open((dir / "link.jpg").string(), O_RDONLY);
  ASSERT_TRUE(fd.ok());
  EXPECT_EQ(file_id_of_fd(fd->get()).value(), want);
  EXPECT_EQ(canonical_path((dir / "link.jpg").string()).value(),
            fs::canonical(dir / "a.jpg").string());
  EXPECT_EQ(path_of_fd(fd->get()).value(), fs::canonical(dir / "a.jpg").string());
  EXPECT_FALSE(canonical_path((dir / "missing").string()).ok());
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
