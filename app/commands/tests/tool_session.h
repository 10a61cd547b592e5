// Test support: a developer-tool child kept running while the test talks to it, for exchanges
// where the next input depends on an earlier answer (a plan digest) or where another process
// must hold something (a run lease) while the tool works. Both output streams are read as they
// come, so that neither side can block the other.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/tests/tool_child.h"
#include "engine/platform/testing/child_exit.h"

namespace quendry::commands::testing {

class ToolSession {
 public:
  // Runs `quendry-dev` (QUENDRY_DEV) with `args` and `env` added to the environment.
  ToolSession(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const char* tool = std::getenv("QUENDRY_DEV");
    int in[2], out[2], err[2];
    if (tool == nullptr || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0)
      return;
    ::signal(SIGPIPE, SIG_IGN);
    pid_ = start_tool_child(tool, args, env, in, out, err);
    to_child_ = in[1];
    ::fcntl(to_child_, F_SETFL, ::fcntl(to_child_, F_GETFL) | O_NONBLOCK);
    from_out_ = out[0];
    from_err_ = err[0];
  }
  ~ToolSession() {
    if (pid_ > 0 && exit_code_ < 0) {
      ::kill(pid_, SIGKILL);
      finish();
    }
  }
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes `text` whole, reading output meanwhile.
  void send(const std::string& text) {
    std::size_t written = 0;
    while (to_child_ >= 0 && written < text.size()) {
      if (!pump(true)) break;
      const ssize_t n = ::write(to_child_, text.data() + written, text.size() - written);
      if (n > 0)
        written += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        break;
    }
  }

  // The next standard-output line not yet taken that begins with `prefix` (earlier lines that
  // do not are passed over, and stay in lines()); empty once the output ended without one, or
  // when none came within `patience` (a hung exchange fails its test instead of the suite).
  std::string next_starting(const std::string& prefix,
                            std::chrono::milliseconds patience = std::chrono::minutes(3)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      while (taken_ < lines_.size()) {
        const std::string& line = lines_[taken_++];
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (from_out_ < 0 || left.count() <= 0 || !pump(false, static_cast<int>(left.count())))
        return {};
    }
  }

  // Closes the input, reads both streams to their end and answers how the child ended: its exit
  // code (255 when it did not exit) compares with an int and prints the child's standard error
  // when a check of it fails.
  quendry::testing::ChildExit finish() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
    while ((from_out_ >= 0 || from_err_ >= 0) && pump(false)) {
    }
    quendry::testing::ChildExit exit;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
      exit.code = WEXITSTATUS(status);
    } else {
      exit.code = 255;
      if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
    }
    exit_code_ = exit.code;
    exit.err = err_;
    return exit;
  }

  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Waits for output (or, with `writable`, for room on the input) and reads what came.
  bool pump(bool writable, int timeout_ms = -1) {
    pollfd fds[3] = {
        {from_out_, POLLIN, 0}, {from_err_, POLLIN, 0}, {writable ? to_child_ : -1, POLLOUT, 0}};
    if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) return false;
    const int ready = ::poll(fds, 3, timeout_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return timeout_ms < 0;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        if (i == 0) split_lines();
      } else {
        ::close(fds[i].fd);
        (i == 0 ? from_out_ : from_err_) = -1;
      }
    }
    return true;
  }
  void split_lines() {
    for (std::size_t nl; (nl = out_.find('\n', split_)) != std::string::npos; split_ = nl + 1)
      lines_.push_back(out_.substr(split_, nl - split_));
  }

  pid_t pid_ = -1;
  int to_child_ = -1, from_out_ = -1, from_err_ = -1;
  std::string out_, err_;
  std::size_t split_ = 0;
  std::vector<std::string> lines_;
  std::size_t taken_ = 0;
  int exit_code_ = -1;
};

}  // namespace quendry::commands::testing
