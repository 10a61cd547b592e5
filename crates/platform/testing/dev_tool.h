// Test support: runs the developer tool (path from QUENDRY_DEV) as a real child process with
// extra environment, and answers how it ended and what it printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quendry::testing {

struct DevRun {
  bool started = false;
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  std::string out;
};

inline const char* dev_tool_path() {
  return std::getenv("QUENDRY_DEV");
}

// Standard input is `input` (then closed).
inline DevRun run_dev(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const std::string& input = "") {
  DevRun run;
  const char* tool = dev_tool_path();
  if (tool == nullptr) return run;
  int fds[2], in[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  if (::pipe2(in, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(in[0], 0);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::close(in[0]);
  run.started = true;
  // Small plans fit the pipe's buffer; the child reads all of it before writing anything.
  for (size_t done = 0; done < input.size();) {
    ssize_t w = ::write(in[1], input.data() + done, input.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  ::close(in[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace quendry::testing
