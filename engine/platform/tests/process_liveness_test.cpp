// Liveness of process ids: running, zombie, reaped, and ids kill() would misread.
#include "engine/platform/process_liveness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quendry {
namespace {

TEST(PidIsAlive, RunningZombieAndReapedProcesses) {
  EXPECT_TRUE(pid_is_alive(static_cast<uint32_t>(::getpid())));
  EXPECT_TRUE(pid_is_alive(1));

  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Wait until it is a zombie without reaping it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(pid_is_alive(static_cast<uint32_t>(child))) << "a zombie has exited";
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(pid_is_alive(static_cast<uint32_t>(child)));
}

TEST(PidIsAlive, IdsThatAreNotSingleProcessesAreDead) {
  // 0 and values beyond pid_t would make kill() address a process group or every process.
  for (uint32_t pid : {0u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_FALSE(pid_is_alive(pid)) << pid;
}

TEST(PidIsAlive, AProcessThisUserMayNotSignalIsAlive) {
  if (::geteuid() != 0) {
    // Without root, init is such a process already.
    EXPECT_TRUE(pid_is_alive(1));
    return;
  }
  // As root, ask from a child that has dropped to nobody about its root-owned parent.
  pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(pid_is_alive(static_cast<uint32_t>(parent)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quendry
