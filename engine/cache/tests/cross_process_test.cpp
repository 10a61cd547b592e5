// A phase held by another live process blocks this one at once; once that process is killed
// its lock is gone, its stale lease is replaced, and the rows it committed are reused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/cache/tests/test_support.h"
#include "engine/platform/testing/dev_tool.h"

namespace quendry::cache {
namespace {

using namespace testing;

std::string dev_tool() {
  return quendry::testing::dev_tool_path();
}

// A child process with pipes on its standard input and output; killed and reaped on
// destruction if still running.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() {
    kill();
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::string read_line() {
    std::string line;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // SIGKILL: no destructor, no release; only the kernel drops what the process held.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

DecodedOutcome held_row(uint32_t i) {
  DecodedOutcome o;
  o.path = "/held/" + std::to_string(i) + ".jpg";
  o.file_id = "1:" + std::to_string(i);
  o.size_bytes = 1000 + i;
  o.mtime_ns = i;
  return o;
}

TEST(CrossProcessTest, LiveHolderRefusesThenKilledHolderIsReplaced) {
  TempDir dir;
  const std::string db = (dir / "cache.db");
  const uint32_t kRows = 70;  // one full batch and a flushed remainder
  auto early = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(early.ok());

  Child holder({dev_tool(), "cache-hold", db, "--rows", std::to_string(kRows), "--pipeline",
                kPipeline, "--algo", kAlgo, "--scan-id", "held"});
  const auto reply = nlohmann::json::parse(holder.read_line(), nullptr, false);
  ASSERT_TRUE(reply.is_object() && reply.contains("lease")) << reply.dump();
  const std::string lease = reply["lease"];
  EXPECT_NE(lease.find(":lock:"), std::string::npos);

  auto opened = open_cache(db, kPipeline, kAlgo);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().text(), "cache already held by a live writer (lease " + lease + ")");
  auto refused = begin_scan_phase(std::move(early->cache), 64, "mine");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "phase refused: lease held (" + lease + ")");
  auto compare = begin_compare_phase(db, kPipeline, kAlgo, {"held", 1, "x"});
  ASSERT_FALSE(compare.ok());
  EXPECT_EQ(compare.error().text(), "phase refused: lease held (" + lease + ")");

  holder.kill();

  auto reopened = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(reopened.ok()) << reopened.error().text();
  EXPECT_EQ(reopened->outcome, OpenOutcome::Opened);
  EXPECT_EQ(meta(db, "phase_lease"), lease);  // stale, until the next phase begins
  auto phase = begin_scan_phase(std::move(reopened->cache), 64, "after");
  ASSERT_TRUE(phase.ok()) << phase.error().text();
  EXPECT_EQ(phase->epoch(), 2);
  EXPECT_EQ(meta(db, "phase_lease"), phase->lease());

  auto reader = open_cache_read_only(db, kPipeline, kAlgo);
  ASSERT_TRUE(reader.ok());
  for (uint32_t i = 0; i < kRows; ++i) {
    DecodedOutcome o = held_row(i);
    auto seen = lookup_file(*reader, o.path, o.file_id, o.size_bytes, o.mtime_ns);
    ASSERT_TRUE(seen.ok());
    ASSERT_EQ(seen->kind, CacheLookup::Kind::Record) << o.path;
    ASSERT_TRUE(queue_outcome(*phase, CacheHitOutcome{o.path}).ok());
  }
  CompletionCapability cap = phase->capability();
  reader = err(CacheError::io("closed"));  // readers go before completion
  ASSERT_TRUE(complete_scan(std::move(phase).value()).ok());
  auto started = begin_compare_phase(db, kPipeline, kAlgo, cap);
  ASSERT_TRUE(started.ok()) << started.error().text();
  EXPECT_EQ(started->rows.size(), kRows);
}

// A holder killed in the middle of writing batches leaves a healthy cache whose every row
// verifies: committed batches are whole, the one in flight is gone.
TEST(CrossProcessTest, HolderKilledWhileWritingLeavesOnlyWholeBatches) {
  TempDir dir;
  const std::string db = (dir / "cache.db");
  Child holder({dev_tool(), "cache-hold", db, "--rows", "64", "--churn", "1", "--pipeline",
                kPipeline, "--algo", kAlgo});
  const auto reply = nlohmann::json::parse(holder.read_line(), nullptr, false);
  ASSERT_TRUE(reply.is_object() && reply.contains("lease")) << reply.dump();
  // Killed right after it reports its third churned batch committed, while it writes the next.
  int64_t reported = 0;
  for (int batches = 0; batches < 3; ++batches) {
    const auto line = nlohmann::json::parse(holder.read_line(), nullptr, false);
    ASSERT_TRUE(line.is_object() && line.contains("committed_rows")) << line.dump();
    reported = line["committed_rows"].get<int64_t>();
  }
  holder.kill();

  auto reopened = open_cache(db, kPipeline, kAlgo);
  ASSERT_TRUE(reopened.ok()) << reopened.error().text();
  EXPECT_EQ(reopened->outcome, OpenOutcome::Opened);
  sqlite::Connection raw = raw_db(db);
  const int64_t rows =
      std::stoll(query(raw, "SELECT CAST(count(*) AS TEXT) FROM files").value_or("0"));
  EXPECT_GE(rows, reported);
  EXPECT_EQ(rows % 64, 0);
  auto reader = open_cache_read_only(db, kPipeline, kAlgo);
  ASSERT_TRUE(reader.ok());
  for (uint32_t i = 0; i < static_cast<uint32_t>(rows); ++i) {
    DecodedOutcome o = held_row(i);
    auto seen = lookup_file(*reader, o.path, o.file_id, o.size_bytes, o.mtime_ns);
    ASSERT_TRUE(seen.ok());
    ASSERT_EQ(seen->kind, CacheLookup::Kind::Record) << o.path;
  }
}

// Whether some process other than the caller holds a lock on SQLite's shared-lock bytes of
// `db`, asked from a forked child so that the question itself cannot disturb the parent.
bool shared_lock_held_by_parent(const std::string& db) {
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x40000002;  // SQLite's shared-lock range after its pending and reserved bytes
    fl.l_len = 510;
    bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Probing a cache this process holds open (resolution, liveness, refusals) never opens and
// closes a descriptor of the database itself: that would silently drop SQLite's locks.
TEST(CrossProcessTest, ProbesKeepThisProcessesDatabaseLocks) {
  TempDir dir;
  const std::string db = (dir / "cache.db");
  ScanPhase phase = begin_scan(db);
  ASSERT_TRUE(queue_outcome(phase, decoded("/lib/a.jpg", 1)).ok());
  ASSERT_TRUE(flush_batch(phase).ok());
  ASSERT_TRUE(shared_lock_held_by_parent(db));

  EXPECT_TRUE(resolve_cache_path(db).ok());
  EXPECT_FALSE(open_cache(db, kPipeline, kAlgo).ok());
  EXPECT_FALSE(begin_compare_phase(db, kPipeline, kAlgo, phase.capability()).ok());
  EXPECT_TRUE(refuse_network_storage(db).ok());
  auto reader = open_cache_read_only(db, kPipeline, kAlgo);
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE(lookup_file(*reader, "/lib/a.jpg", std::nullopt, 0, 0).ok());

  EXPECT_TRUE(shared_lock_held_by_parent(db));
}

}  // namespace
}  // namespace quendry::cache
