// Test support: the developer tool started as a child on three pipes, for the test helpers that
// talk to it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quendry::commands::testing {

// Starts `tool` with `args` and with `env` added to its environment, its standard input, output
// and error on the child ends of `in`, `out` and `err` (in[0], out[1], err[1]), which are then
// closed here. Answers the child's pid, negative when it could not be started.
inline pid_t start_tool_child(const char* tool, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              const int in[2], const int out[2], const int err[2]) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(tool)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  return pid;
}

}  // namespace quendry::commands::testing
