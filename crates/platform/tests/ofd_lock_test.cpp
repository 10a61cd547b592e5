// A second exclusive lock on the same file is refused at once, in this process as in another,
// and closing an unrelated descriptor on the file does not drop the lock.
#include "crates/platform/ofd_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "crates/platform/syscalls.h"

namespace quendry {
namespace {

namespace fs = std::filesystem;

TEST(OfdLockTest, SecondLockRefusedUntilOwnerGoes) {
  std::string tmpl = (fs::temp_directory_path() / "qlock-XXXXXX").string();
  fs::path dir(::mkdtemp(tmpl.data()));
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
  fs::remove_all(dir);
}

TEST(OfdLockTest, FinalSymlinkIsNotFollowed) {
  std::string tmpl = (fs::temp_directory_path() / "qlock-XXXXXX").string();
  fs::path dir(::mkdtemp(tmpl.data()));
  fs::create_symlink(dir / "target", dir / "link.lock");
  auto r = lock_file_exclusive((dir / "link.lock").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, LockFailure::System);
  EXPECT_EQ(r.error().os.code, ELOOP);
  EXPECT_FALSE(fs::exists(dir / "target"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quendry
