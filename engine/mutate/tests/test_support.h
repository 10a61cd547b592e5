// Shared fixtures of the file-safety tests: temporary folders, environment overrides, a child
// process holding a lease, and small SQLite helpers.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "engine/platform/testing/scratch.h"

namespace quendry::mutate::testing {

// The shared scratch folder, environment override and file helpers, under this suite's names.
using TempDir = quendry::testing::Scratch;
using quendry::testing::read_file;
using quendry::testing::ScopedEnv;
using quendry::testing::write_file;

// A private root of its own and one library folder: the usual setting of a lease test.
struct LeaseWorld {
  TempDir dir;
  ScopedEnv local{"XDG_STATE_HOME", dir / "state"};
  std::string library;
  LeaseWorld();
  std::string anchor() const { return library + "/brevalith-journal-anchor"; }
  std::string anchor_of(const std::string& lib) const { return lib + "/brevalith-journal-anchor"; }
  std::string locks() const { return dir / "state/brevalith/locks"; }
  std::string journals() const { return dir / "state/brevalith/journals"; }
};

// `quendry-dev lease-hold LIBRARY` in a child process. Constructing waits for its first line.
class LeaseHolderProcess {
 public:
  explicit LeaseHolderProcess(const std::string& library);
  ~LeaseHolderProcess();
  LeaseHolderProcess(const LeaseHolderProcess&) = delete;
  LeaseHolderProcess& operator=(const LeaseHolderProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return line_; }
  bool held() const;
  // SIGKILL and reap: the holder dies without releasing anything.
  void kill_hard();

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string line_;
};

// The path of the developer tool, or empty when the tests run outside ctest.
std::string dev_tool();

// Output of a shell command (stdout), trailing newline removed.
std::string shell(const std::string& command);

// Runs statements on a database through a plain connection, checkpointing afterwards so that
// immutable readers see the change.
void sql_exec(const std::string& db_path, const std::string& sql);
std::optional<std::string> sql_text(const std::string& db_path, const std::string& sql);

// A pid that names no process: a child that has exited and been reaped.
pid_t dead_pid();

}  // namespace quendry::mutate::testing
