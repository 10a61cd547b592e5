// Whether a process id names a live process, for taking over records of dead lease holders.
#pragma once

#include <cstdint>

namespace quendry {

// kill(pid, 0) plus /proc/<pid>/stat: no such process or a zombie is dead; a process this user
// may not signal (EPERM) is alive. Pid 0 and ids beyond pid_t are dead.
bool pid_is_alive(uint32_t pid);

}  // namespace quendry
