// Liveness of a process id through kill(pid, 0) and the process's state in /proc.
#include "engine/platform/process_liveness.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "engine/platform/syscalls.h"

namespace quendry {
namespace {

// The state letter of /proc/<pid>/stat ("pid (comm) S ..."); comm may itself hold ") ", so the
// letter follows the last ')'. 0 when it cannot be read.
char proc_state(uint32_t pid) {
  auto fd = sys::open("/proc/" + std::to_string(pid) + "/stat", O_RDONLY);
  if (!fd) return 0;
  char buf[1024];
  auto n = sys::read_full(fd->get(), buf, sizeof buf);
  if (!n || *n == 0) return 0;
  std::string text(buf, *n);
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

}  // namespace

bool pid_is_alive(uint32_t pid) {
  // kill() reads a non-positive pid as a process group (or every process): never pass one.
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno != ESRCH;
  char state = proc_state(pid);
  // A zombie (or a task being reaped) has exited; its id only waits for its parent.
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace quendry
