// A second exclusive lock on the same file is refused at once, in this process as in another,
// and closing an unrelated descriptor on the file does not drop the lock.
#include "engine/platform/ofd_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

namespace fs = std::filesystem;

TEST(OfdLockTest, SecondLockRefusedUntilOwnerGoes) {
  quendry::testing::Scratch scratch;
  const fs::path dir = scratch.path();
  std::string path = (dir / "run.lock").string();
  {
    auto first = lock_file_exclusive(path);
    ASSERT_TRUE(first.ok());
    auto second = lock_file_exclusive(path);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, LockFailure::Busy);
    {
      auto other = sys::open(path, O_RDONLY);  // opened and closed: must not drop the lock
      ASSERT_TRUE(other.ok());
    }
    pid_t child = ::fork();
    if (child == 0) {
      auto r = lock_file_exclusive(path);
      ::_exit(!r.ok() && r.error().kind == LockFailure::Busy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(lock_file_exclusive(path).ok());
}

TEST(OfdLockTest, FinalSymlinkIsNotFollowed) {
  quendry::testing::Scratch scratch;
  const fs::path dir = scratch.path();
  fs::create_symlink(dir / "target", dir / "link.lock");
  auto r = lock_file_exclusive((dir / "link.lock").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, LockFailure::System);
  EXPECT_EQ(r.error().os.code, ELOOP);
  EXPECT_FALSE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace quendry
