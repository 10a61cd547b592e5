// Test support: runs a program as a child process to completion, with extra environment and
// standard input, and answers how it ended and what it printed on both output streams.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/testing/child_exit.h"

namespace quendry::testing {

struct ChildRun {
  bool started = false;
  ChildExit exit_code;  // compares with an int; prints the child's standard error with it
  int signal = 0;       // when a signal ended it
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the child's peak resident set

  bool succeeded() const { return started && exit_code == 0; }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
};

namespace detail {

// Writes `input` to `to_child` (then closes it) while reading the child's two streams to their
// end, so that neither side can block the other whatever the sizes. What the child writes on
// standard error is also passed on to the test's own, so that it lands in the test's log.
inline void exchange(int to_child, int from_out, int from_err, const std::string& input,
                     ChildRun& run) {
  std::size_t written = 0;
  if (input.empty()) {
    ::close(to_child);
    to_child = -1;
  }
  char buf[65536];
  while (from_out >= 0 || from_err >= 0) {
    pollfd fds[3] = {{from_out, POLLIN, 0}, {from_err, POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
        if (i == 1) {
          std::fwrite(buf, 1, static_cast<std::size_t>(n), stderr);
          std::fflush(stderr);
        }
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? from_out : from_err) = -1;
      }
    }
    if (to_child >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
        ::close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  if (from_out >= 0) ::close(from_out);
  if (from_err >= 0) ::close(from_err);
}

}  // namespace detail

// argv[0] is looked up on PATH when it has no slash. Standard input is `input`, then closed.
inline ChildRun run_program(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env = {},
                            const std::string& input = "") {
  ChildRun run;
  if (argv.empty()) return run;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    close_all();
    return run;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    close_all();
    return run;
  }
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // The test ignores SIGPIPE for itself (below); the child gets the default a shell gives it.
    ::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  run.started = true;
  ::signal(SIGPIPE, SIG_IGN);
  // Never blocked on a full pipe while the child waits for us to read.
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  detail::exchange(in[1], out[0], err[0], input, run);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.max_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exit_code.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = run.exit_code.signal = WTERMSIG(status);
  run.exit_code.err = run.err;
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
