// Test support: runs a program as a child process to completion, with extra environment and
// standard input, and answers how it ended and what it printed on standard output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quendry::testing {

struct ChildRun {
  bool started = false;
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  std::string out;

  bool succeeded() const { return started && exit_code == 0; }
};

// argv[0] is looked up on PATH when it has no slash. Standard input is `input`, then closed;
// standard error stays the test's.
inline ChildRun run_program(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env = {},
                            const std::string& input = "") {
  ChildRun run;
  if (argv.empty()) return run;
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(in[0], 0);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  run.started = true;
  // The children read all their input before writing much, so small inputs never deadlock.
  ::signal(SIGPIPE, SIG_IGN);
  for (size_t done = 0; done < input.size();) {
    ssize_t w = ::write(in[1], input.data() + done, input.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  ::close(in[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

// A command line for /bin/sh (the caller quotes what needs quoting).
inline ChildRun run_shell(const std::string& command) {
  return run_program({"/bin/sh", "-c", command});
}

// The output without its final newlines: what a one-line command printed.
inline std::string trimmed(std::string out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace quendry::testing
