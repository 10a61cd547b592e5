// Shared fixtures of the file-safety tests.
#include "engine/mutate/tests/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/platform/testing/child.h"
#include "engine/platform/testing/dev_tool.h"

namespace quendry::mutate::testing {

// Members are built in declaration order, so dir exists before library is derived from it and
// before the folder is created.
LeaseWorld::LeaseWorld() : library(dir / "library") {
  std::filesystem::create_directory(library);
}

// Empty when the path is unset or not executable; callers treat empty as "no tool".
std::string dev_tool() {
  const char* p = quendry::testing::dev_tool_path();
  return p != nullptr && ::access(p, X_OK) == 0 ? p : std::string();
}

LeaseHolderProcess::LeaseHolderProcess(const std::string& library) {
  std::string tool = dev_tool();
  // Without the tool, pid_ and stdin_fd_ stay -1, so held() is false and the destructor and
  // kill_hard do nothing.
  if (tool.empty()) return;
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the unused pipe ends out of the executed tool. dup2 gives the stdio copies no
  // close-on-exec flag, so those survive execv.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec.
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    const char* argv[] = {tool.c_str(), "lease-hold", library.c_str(), nullptr};
    ::execv(tool.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The write end of the child's stdin is kept; closing it later is what gives the child
  // end-of-file.
  stdin_fd_ = in[1];
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
  ::close(out[0]);
}

// The child's stdin is closed before waitpid, so the wait follows that end-of-file rather than
// preceding it.
LeaseHolderProcess::~LeaseHolderProcess() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// A plain substring test on the first JSON line; no parsing.
bool LeaseHolderProcess::held() const {
  return line_.find("\"held\":true") != std::string::npos;
}

void LeaseHolderProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Reset so the destructor never waits on a pid already reaped.
  pid_ = -1;
}

std::string shell(const std::string& command) {
  return quendry::testing::trimmed(quendry::testing::run_shell(command).out);
}

void sql_exec(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
  EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  // TRUNCATE copies the write-ahead log into the database file and empties it.
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Yields the first column of the first row. It is empty on open or prepare failure, on no row, or
// on a NULL value. The text is copied before finalize frees it.
std::optional<std::string> sql_text(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::optional<std::string> out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  // sqlite3_open_v2 can hand back a handle even when it fails, so close runs either way.
  sqlite3_close(db);
  return out;
}

// The child exits at once and waitpid reaps it, so the returned pid names no process, not even a
// zombie.
pid_t dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace quendry::mutate::testing
