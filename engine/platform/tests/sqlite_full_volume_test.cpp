// SQLite on a nearly full volume with 1 KiB blocks, where the unix file layer grows the WAL index
// (the -shm file) one byte per 4 KiB page and leaves the other blocks as holes: every statement
// answers success or an error, the process never dies of SIGBUS, the connection keeps working
// once there is room again, and nothing committed is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "engine/platform/sqlite.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::sqlite {
namespace {

constexpr int kOpenCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// The number of rows in t, or -1 when it cannot be read.
int64_t rows_in(Connection& db) {
  auto n = db.query_text("SELECT count(*) FROM t");
  return n.ok() && *n ? std::stoll(**n) : -1;
}

// "" when the failure says the disk is full, else what it says instead.
std::string unless_full(const Failure& f) {
  if (f.disk_full()) return "";
  return "a failure that does not say the disk is full: " + f.text() + " (code " +
         std::to_string(f.code) + ", errno " + std::to_string(f.system_errno) + ")";
}

// A WAL database at `path` holding one row, closed again (its -wal and -shm go with it).
std::string make_database(const std::string& path) {
  auto db = Connection::open(path, kOpenCreate);
  if (!db) return "create: " + db.error().text();
  if (auto made = db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                           "CREATE TABLE t (v BLOB); INSERT INTO t VALUES (zeroblob(100))");
      !made)
    return "create: " + made.error().text();
  return "";
}

void remove_database(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
}

// With room again: the connection that met the full disk reads every row it committed and writes
// again, and a fresh connection finds the file whole.
std::string check_after_room(Connection& db, const std::string& path, int64_t committed) {
  if (int64_t n = rows_in(db); n != committed)
    return "the connection reads " + std::to_string(n) + " rows, " + std::to_string(committed) +
           " were committed";
  if (auto more = db.exec("INSERT INTO t VALUES (zeroblob(100))"); !more)
    return "no write with room again: " + more.error().text();
  db.close();
  auto again = Connection::open(path, kOpenCreate);
  if (!again) return "reopen: " + again.error().text();
  auto check = again->query_text("PRAGMA integrity_check");
  if (!check || !*check || **check != "ok") return "the database is damaged";
  if (int64_t n = rows_in(*again); n != committed + 1)
    return "a fresh connection reads " + std::to_string(n) + " rows";
  return "";
}

// One round: a database made with room, the volume filled up to `give_back` bytes, then writes
// until one fails.
std::string write_until_full(const std::string& vol, uint64_t give_back) {
  const std::string path = vol + "/w.db";
  remove_database(path);
  std::remove((vol + "/.filler").c_str());
  if (auto made = make_database(path); !made.empty()) return made;
  if (!testing::fill_volume(vol, give_back)) return "the volume never filled";
  auto db = Connection::open(path, kOpenCreate);
  if (!db) return unless_full(db.error());
  int64_t committed = 1;
  std::optional<Failure> met;
  for (int i = 0; i < 64 && !met; ++i) {
    auto txn = Transaction::begin(*db, Transaction::Mode::Immediate);
    if (!txn) {
      met = txn.error();
    } else if (auto write = db->exec("INSERT INTO t VALUES (zeroblob(1000))"); !write) {
      met = write.error();
    } else if (auto commit = txn->commit(); !commit) {
      met = commit.error();
    } else {
      ++committed;
    }
  }
  if (!met) return "64 writes found room on a full volume";
  if (auto said = unless_full(*met); !said.empty()) return said;
  std::remove((vol + "/.filler").c_str());
  return check_after_room(*db, path, committed);
}

TEST(SqliteFullVolume, WritesOnANearlyFullVolumeAnswerInsteadOfKillingTheProcess) {
  if (auto why = testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  testing::Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    auto image = testing::LoopImage::small_ext4(scratch / "disk.img");
    if (!image) return "mkfs failed";
    const std::string vol = scratch / "vol";
    auto device = image->mount_at(vol);
    if (!device) return "mount failed";
    // Room for SQLite's one byte a page of the WAL index but not for the whole index, and on.
    for (uint64_t kib : {4u, 8u, 12u, 16u, 20u, 24u, 28u, 32u, 40u, 48u}) {
      if (auto failed = write_until_full(vol, kib * 1024); !failed.empty())
        return std::to_string(kib) + " KiB: " + failed;
    }
    return "ok";
  }));
}

// A process that holds the WAL index open (its lock on the index's "in use" byte), so that the
// next connection takes the file as it is instead of starting it afresh. It lets go when the
// pipe it waits on is closed.
class IndexHolder {
 public:
  explicit IndexHolder(const std::string& shm_path) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done_[1]);
      int fd = ::open(shm_path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 128;  // the unix file layer's "in use" byte of the WAL index
      lock.l_len = 1;
      const char answer = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      char c;
      (void)!::read(done_[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done_[0]);
    char answer = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~IndexHolder() {
    ::close(done_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  IndexHolder(const IndexHolder&) = delete;
  IndexHolder& operator=(const IndexHolder&) = delete;

  bool held() const { return held_; }

 private:
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(SqliteFullVolume, AWalIndexWithHolesLeftByAnotherProcessIsNeverWrittenThrough) {
  if (auto why = testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  testing::Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    auto image = testing::LoopImage::small_ext4(scratch / "disk.img");
    if (!image) return "mkfs failed";
    const std::string vol = scratch / "vol";
    auto device = image->mount_at(vol);
    if (!device) return "mount failed";
    const std::string path = vol + "/h.db";
    if (auto made = make_database(path); !made.empty()) return made;
    // A WAL index grown as the unix file layer grows it: one byte at the end of each 4 KiB page,
    // the rest holes.
    int shm = ::open((path + "-shm").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    for (off_t page = 0; page < 8; ++page)
      if (::pwrite(shm, "", 1, page * 4096 + 4095) != 1) return "cannot grow the index";
    ::close(shm);
    IndexHolder holder(path + "-shm");
    if (!holder.held()) return "the index could not be held";
    if (!testing::fill_volume(vol)) return "the volume never filled";

    auto db = Connection::open(path, kOpenCreate);
    if (!db) return "open: " + db.error().text();
    auto read = db->query_text("SELECT count(*) FROM t");
    if (read) return "the first read went through an index with holes";
    if (auto said = unless_full(read.error()); !said.empty()) return said;
    auto write = db->exec("INSERT INTO t VALUES (zeroblob(100))");
    if (write) return "a write went through an index with holes";
    if (auto said = unless_full(write.error()); !said.empty()) return said;
    std::remove((vol + "/.filler").c_str());
    if (auto failed = check_after_room(*db, path, 1); !failed.empty()) return failed;
    return "ok";
  }));
}

}  // namespace
}  // namespace quendry::sqlite
