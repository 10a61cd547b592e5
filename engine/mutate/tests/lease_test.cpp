// The run lease: one holder per journal across threads and processes, refusals that never wait,
// take-over after a holder died, detection of replaced lock entries, and complete give-back.
#include "engine/mutate/lease/lease.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/tests/test_support.h"
#include "engine/platform/file_id.h"
#include "engine/platform/ofd_lock.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/dev_tool.h"

namespace quendry::mutate {
namespace {

using testing::LeaseHolderProcess;
using testing::LeaseWorld;
using testing::sql_exec;
using testing::sql_text;

std::string held_text(const std::string& path) {
  return "another mutation run holds the lease on " + path +
         "; refusing to run concurrently (two runs can trash each other's survivors)";
}

std::string file_id(const std::string& path) {
  return stable_file_id(path).value_or("?");
}

std::string owner_of(const std::string& journal) {
  return sql_text(journal, "SELECT value FROM meta WHERE key = 'lease_owner'").value_or("<none>");
}

std::string journal_of(const LeaseWorld& w) {
  return journal_path_for_library(w.anchor()).value();
}

std::string boot_lock_of(const LeaseWorld& w) {
  std::string journal = journal_of(w);
  return w.locks() + "/brevalith-boot-" + sha256_hex("path:" + journal) + ".lock";
}

// Whether someone (this process included) holds a lock on the file: a fresh open file
// description conflicts with every other one.
bool locked(const std::string& path) {
  auto fd = sys::open(path, O_RDWR);
  if (!fd) return false;
  return !ofd_try_lock_exclusive(fd->get()).ok();
}

TEST(RunLease, TheFirstAcquisitionCreatesTheJournalAndRecordsItsOwner) {
  LeaseWorld w;
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  const std::string journal = journal_of(w);
  const std::string uuid = lease->journal_uuid();
  EXPECT_EQ(uuid, sql_text(journal, "SELECT value FROM meta WHERE key = 'journal_uuid'"));
  EXPECT_EQ(lease->lease_lock_path(), w.locks() + "/brevalith-lease-" + uuid + ".lock");
  EXPECT_EQ(lease->boot_lock_path(), boot_lock_of(w));
  EXPECT_EQ(owner_of(journal),
            file_id(lease->lease_lock_path()) + "|" + std::to_string(::getpid()));
  // The identity lock was taken once the journal existed.
  const std::string identity =
      w.locks() + "/brevalith-inode-" + sha256_hex("id:" + file_id(journal)) + ".lock";
  EXPECT_TRUE(lock_registry_contains("named:" + identity));
  for (const std::string& lock : {lease->boot_lock_path(), lease->lease_lock_path(), identity})
    EXPECT_TRUE(locked(lock)) << lock;

  // Dropping gives everything back and removes this run's record.
  const std::string boot = lease->boot_lock_path();
  const std::string lease_lock = lease->lease_lock_path();
  { auto dropped = std::move(lease).value(); }
  EXPECT_EQ(owner_of(journal), "<none>");
  EXPECT_FALSE(lock_registry_contains("boot:" + boot));
  EXPECT_FALSE(lock_registry_contains(uuid));
  EXPECT_FALSE(lock_registry_contains("named:" + identity));
  for (const std::string& lock : {boot, lease_lock, identity}) EXPECT_FALSE(locked(lock)) << lock;
  // Lock files stay for good, empty.
  EXPECT_EQ(std::filesystem::file_size(boot), 0u);
}

TEST(RunLease, TheSameLibraryTwiceInOneProcessIsRefusedUntilTheFirstIsDropped) {
  LeaseWorld w;
  std::optional<RunLease> first;
  {
    auto lease = acquire_run_lease(w.anchor());
    ASSERT_TRUE(lease.ok()) << lease.error().text();
    first.emplace(std::move(lease).value());
  }
  // From another thread as well as this one.
  for (int round = 0; round < 2; ++round) {
    Result<RunLease, MutateError> second = err(MutateError::LeaseHeld{""});
    if (round == 0)
      second = acquire_run_lease(w.anchor());
    else
      std::thread([&] { second = acquire_run_lease(w.anchor()); }).join();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text(), held_text(boot_lock_of(w)));
  }
  // Another spelling of the library meets the same lease.
  std::filesystem::create_symlink(w.library, w.dir / "alias");
  auto alias = acquire_run_lease(w.anchor_of(w.dir / "alias"));
  ASSERT_FALSE(alias.ok());
  EXPECT_EQ(alias.error().kind(), MutateErrorKind::LeaseHeld);
  // Another library is independent.
  std::filesystem::create_directory(w.dir / "other");
  EXPECT_TRUE(acquire_run_lease(w.anchor_of(w.dir / "other")).ok());

  first.reset();
  EXPECT_TRUE(acquire_run_lease(w.anchor()).ok());
}

TEST(RunLease, ALiveHolderInAnotherProcessRefusesAtOnceAndAKilledOneIsTakenOver) {
  if (testing::dev_tool().empty())
    FAIL() << "quendry-dev not built: the tests run through ctest, which names it";
  LeaseWorld w;
  LeaseHolderProcess holder(w.library);
  ASSERT_TRUE(holder.held()) << holder.first_line();
  const std::string journal = journal_of(w);
  const std::string holder_record = owner_of(journal);
  EXPECT_EQ(holder_record.substr(holder_record.find('|') + 1), std::to_string(holder.pid()));

  auto start = std::chrono::steady_clock::now();
  auto refused = acquire_run_lease(w.anchor());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), held_text(boot_lock_of(w)));
  // Refused, not waited for (a loose bound: the point is no 30-second busy wait).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  holder.kill_hard();
  // The dead holder's record is still there; the next acquisition takes it over.
  EXPECT_EQ(owner_of(journal), holder_record);
  auto taken = acquire_run_lease(w.anchor());
  ASSERT_TRUE(taken.ok()) << taken.error().text();
  EXPECT_EQ(owner_of(journal),
            file_id(taken->lease_lock_path()) + "|" + std::to_string(::getpid()));
}

// Starts `sleep 60` and returns once it has really exec'd (a close-on-exec pipe reports EOF).
pid_t spawn_sleeper() {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    const char* argv[] = {"sleep", "60", nullptr};
    ::execvp("sleep", const_cast<char* const*>(argv));
    char failed = 1;
    (void)!::write(ready[1], &failed, 1);
    ::_exit(127);
  }
  ::close(ready[1]);
  char c;
  ssize_t n = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  if (n != 0 && pid > 0) {
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(RunLease, AProgramStartedWhileTheLeaseIsHeldInheritsNoneOfItsFiles) {
  LeaseWorld w;
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  pid_t child = spawn_sleeper();
  ASSERT_GT(child, 0);
  // Nothing the lease opened (lock files, the journal and its side files) reached the child.
  std::vector<std::string> inherited;
  const std::string fds = "/proc/" + std::to_string(child) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (target.rfind(w.dir.path(), 0) == 0) inherited.push_back(target);
  }
  EXPECT_TRUE(inherited.empty()) << inherited.front();
  // Once dropped, the lease is free while the child lives on: it holds no lock of ours.
  { auto dropped = std::move(lease).value(); }
  auto again = acquire_run_lease(w.anchor());
  EXPECT_TRUE(again.ok()) << again.error().text();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// Whether this process holds a record lock on the file, asked from a child process: a
// process never sees its own locks through F_GETLK.
bool holds_record_lock(const std::string& path) {
  const char* name = path.c_str();
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_GETLK, &fl) != 0) ::_exit(2);
    ::_exit(fl.l_type == F_UNLCK ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RunLease, TakingTheLeaseKeepsTheLocksOfAJournalConnectionAlreadyOpen) {
  LeaseWorld w;
  { ASSERT_TRUE(acquire_run_lease(w.anchor()).ok()); }
  const std::string journal = journal_of(w);
  // A reader of the journal in this process: SQLite keeps a shared lock on the database file.
  auto reader = open_journal(w.anchor(), "run-1");
  ASSERT_TRUE(reader.ok()) << reader.error().text();
  ASSERT_TRUE(reader->connection().query_text("SELECT count(*) FROM runs").ok());
  ASSERT_TRUE(holds_record_lock(journal));
  // Closing any descriptor this process opened on the file would drop that lock; the lease
  // reads identities and probes the file only in ways that keep it.
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  EXPECT_TRUE(holds_record_lock(journal));
  { auto dropped = std::move(lease).value(); }
  EXPECT_TRUE(holds_record_lock(journal));
}

TEST(RunLease, AReplacedLeaseLockEntryWithALiveHolderIsRefused) {
  if (testing::dev_tool().empty())
    FAIL() << "quendry-dev not built: the tests run through ctest, which names it";
  LeaseWorld w;
  LeaseHolderProcess holder(w.library);
  ASSERT_TRUE(holder.held()) << holder.first_line();
  const std::string journal = journal_of(w);
  const std::string record = owner_of(journal);
  const std::string holder_entry = record.substr(0, record.find('|'));
  // Someone removes the lock files under the live holder; new entries take their names.
  for (const auto& e : std::filesystem::directory_iterator(w.locks()))
    std::filesystem::remove(e.path());

  auto refused = acquire_run_lease(w.anchor());
  ASSERT_FALSE(refused.ok());
  const auto* replaced = refused.error().get<MutateError::LeaseEntryReplaced>();
  ASSERT_NE(replaced, nullptr) << refused.error().text();
  std::string lease_lock;
  for (const auto& e : std::filesystem::directory_iterator(w.locks()))
    if (e.path().filename().string().rfind("brevalith-lease-", 0) == 0)
      lease_lock = e.path().string();
  const std::string now = file_id(lease_lock);
  EXPECT_EQ(refused.error().text(),
            "process " + std::to_string(holder.pid()) +
                " holds this journal's lease on lock entry " + holder_entry +
                ", but the entry now at that path is " + now +
                " — it was replaced after the lease was taken. Refusing: locking the "
                "replacement would run concurrently with a live holder.");
  // The live holder's record is untouched, and this process kept nothing.
  EXPECT_EQ(owner_of(journal), record);
  EXPECT_FALSE(locked(lease_lock));
}

// The last release recorded the lease's lock entry by its device number. After the reboot that
// follows a kill, the process id it recorded may belong to anything: the record of this very lock
// file is this run's own, whatever lives under that id now.
TEST(RunLease, TheLastReleasesRecordOfThisLockEntryIsTakenOverWhateverItsProcessIdIsNow) {
  LeaseWorld w;
  std::string lease_lock;
  {
    auto first = acquire_run_lease(w.anchor());
    ASSERT_TRUE(first.ok()) << first.error().text();
    lease_lock = first->lease_lock_path();
  }
  struct stat st {};
  ASSERT_EQ(::stat(lease_lock.c_str(), &st), 0);
  const std::string old_form = device_number_file_id(st);
  if (old_form == file_id(lease_lock)) GTEST_SKIP() << "the locks folder's volume has no other id";
  const std::string journal = journal_of(w);
  // A live process (this test's parent) now has the recorded process id.
  sql_exec(journal, "INSERT INTO meta VALUES ('lease_owner', '" + old_form + "|" +
                        std::to_string(::getppid()) + "')");

  auto again = acquire_run_lease(w.anchor());
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(owner_of(journal), file_id(lease_lock) + "|" + std::to_string(::getpid()));
}

TEST(RunLease, EveryFailureAfterTheBootLockGivesEverythingBack) {
  LeaseWorld w;
  std::string uuid;
  std::string identity;
  {
    auto lease = acquire_run_lease(w.anchor());
    ASSERT_TRUE(lease.ok()) << lease.error().text();
    uuid = lease->journal_uuid();
    identity =
        w.locks() + "/brevalith-inode-" + sha256_hex("id:" + file_id(journal_of(w))) + ".lock";
  }
  const std::string lease_lock = w.locks() + "/brevalith-lease-" + uuid + ".lock";
  const std::string boot = boot_lock_of(w);
  // Each lock held by another open file description, as another process would hold it.
  for (const std::string& blocker : {identity, lease_lock}) {
    SCOPED_TRACE(blocker);
    {
      auto held = lock_file_exclusive(blocker);
      ASSERT_TRUE(held.ok() && *held);
      auto refused = acquire_run_lease(w.anchor());
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().text(), held_text(blocker));
      EXPECT_FALSE(lock_registry_contains("boot:" + boot));
      EXPECT_FALSE(lock_registry_contains(uuid));
      EXPECT_FALSE(lock_registry_contains("named:" + identity));
      EXPECT_FALSE(locked(boot));
      if (blocker != identity) {
        EXPECT_FALSE(locked(identity));
      }
    }
    EXPECT_TRUE(acquire_run_lease(w.anchor()).ok());
  }
}

TEST(RunLease, APinnedReaderRefusesWithCheckpointIncompleteAndRestoresThePreviousOwner) {
  LeaseWorld w;
  { ASSERT_TRUE(acquire_run_lease(w.anchor()).ok()); }
  const std::string journal = journal_of(w);
  const std::string previous = "1:1|" + std::to_string(testing::dead_pid());
  sql_exec(journal, "INSERT INTO meta VALUES ('lease_owner', '" + previous + "')");
  auto reader = sqlite::Connection::open(journal, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(reader->exec("BEGIN; SELECT count(*) FROM meta;").ok());

  auto refused = acquire_run_lease(w.anchor());
  ASSERT_FALSE(refused.ok());
  const auto* j = refused.error().get<MutateError::Journal>();
  ASSERT_NE(j, nullptr) << refused.error().text();
  EXPECT_EQ(j->error.kind(), JournalErrorKind::CheckpointIncomplete) << refused.error().text();
  ASSERT_TRUE(reader->exec("COMMIT").ok());
  EXPECT_EQ(owner_of(journal), previous);
  EXPECT_FALSE(locked(boot_lock_of(w)));
  auto taken = acquire_run_lease(w.anchor());
  ASSERT_TRUE(taken.ok()) << taken.error().text();
}

TEST(RunLease, AHolderKilledAtEachPointOfItsFirstAcquisitionNeverBlocksTheNext) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  LeaseWorld w;
  // Every library is fresh, so each kill lands in a first acquisition, at the named point.
  for (std::string_view point : crash_point::kLease) {
    SCOPED_TRACE(point);
    const std::string lib = w.dir / ("lib-" + std::string(point));
    std::filesystem::create_directory(lib);
    auto child =
        quendry::testing::run_dev({"lease-hold", lib}, {{"QUENDRY_CRASH_AT", std::string(point)}});
    ASSERT_EQ(child.signal, SIGKILL) << "the holder was not stopped there: " << child.out;
    auto lease = acquire_run_lease(w.anchor_of(lib));
    ASSERT_TRUE(lease.ok()) << lease.error().text();
    EXPECT_EQ(owner_of(journal_path_for_library(w.anchor_of(lib)).value()),
              file_id(lease->lease_lock_path()) + "|" + std::to_string(::getpid()));
  }
}

TEST(RunLease, ReleaseLeavesARecordAnotherRunHasTakenOver) {
  LeaseWorld w;
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok());
  const std::string journal = journal_of(w);
  ASSERT_TRUE(
      lease->connection().exec("UPDATE meta SET value = '9:9|1' WHERE key = 'lease_owner'").ok());
  { auto dropped = std::move(lease).value(); }
  EXPECT_EQ(owner_of(journal), "9:9|1");
}

TEST(RunLease, AJournalUuidThatIsNotOursNeverBecomesALockFileName) {
  LeaseWorld w;
  { ASSERT_TRUE(acquire_run_lease(w.anchor()).ok()); }
  const std::string journal = journal_of(w);
  sql_exec(journal, "UPDATE meta SET value = '../../escape' WHERE key = 'journal_uuid'");
  auto refused = acquire_run_lease(w.anchor());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().get<MutateError::Journal>()->error.kind(),
            JournalErrorKind::NotAJournal);
  EXPECT_FALSE(std::filesystem::exists(w.dir / "state/escape.lock"));
}

// Every stat by path answers an identity other than the open file's: the entry looks replaced
// on every attempt.
int always_replaced_fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  int rc = sys::real_table().fstatat(dirfd, path, st, flags);
  if (rc == 0 && std::string(path).find("unstable.lock") != std::string::npos) st->st_ino += 1;
  return rc;
}
int g_opens = 0;
int counting_openat(int dirfd, const char* path, int flags, mode_t mode) {
  if (std::string(path).find("unstable.lock") != std::string::npos) ++g_opens;
  return sys::real_table().openat(dirfd, path, flags, mode);
}

// Whether the descriptor is open on the journal's temporary file.
bool is_temp_journal(int fd) {
  char target[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 &&
         std::string(target, static_cast<size_t>(n)).find(".creating") != std::string::npos;
}
int failing_temp_fsync(int fd) {
  if (is_temp_journal(fd)) {
    errno = EIO;
    return -1;
  }
  return sys::real_table().fsync(fd);
}
int g_noreplace_refused = 0;
int noreplace_unsupported(int olddir, const char* oldpath, int newdir, const char* newpath,
                          unsigned flags) {
  if ((flags & RENAME_NOREPLACE) != 0) {
    ++g_noreplace_refused;
    errno = EINVAL;
    return -1;
  }
  return sys::real_table().renameat2(olddir, oldpath, newdir, newpath, flags);
}

// The journal is built under a temporary name and synced before it takes its own name: when
// that sync fails nothing is left at either name, and the next acquisition builds it anew.
TEST(RunLease, AFailedSyncOfTheNewJournalLeavesNoJournalBehind) {
  LeaseWorld w;
  {
    sys::Table table = sys::real_table();
    table.fsync = failing_temp_fsync;
    sys::ScopedTable scoped(table);
    auto lease = acquire_run_lease(w.anchor());
    ASSERT_FALSE(lease.ok());
    EXPECT_EQ(lease.error().text(), "journal io: " + OsError{EIO}.text());
  }
  const std::string journal = journal_path_for_library(w.anchor()).value();
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_FALSE(std::filesystem::exists(journal + ".creating"));
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  EXPECT_TRUE(std::filesystem::exists(journal));
}

// A file system without RENAME_NOREPLACE: the finished journal is linked into place instead
// (which refuses an existing name just as atomically), and is the same file it was built as.
TEST(RunLease, WithoutRenameNoReplaceTheJournalIsLinkedIntoPlace) {
  LeaseWorld w;
  g_noreplace_refused = 0;
  sys::Table table = sys::real_table();
  table.renameat2 = noreplace_unsupported;
  sys::ScopedTable scoped(table);
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  EXPECT_GE(g_noreplace_refused, 1);
  const std::string journal = journal_of(w);
  EXPECT_FALSE(std::filesystem::exists(journal + ".creating"));
  EXPECT_EQ(std::filesystem::hard_link_count(journal), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(journal.c_str(), &st), 0);
  EXPECT_EQ(sql_text(journal, "SELECT value FROM meta WHERE key = 'db_physical_id'"),
            file_id_text(st, journal));
}

TEST(LockFileExclusive, AnEntryReplacedOnEveryAttemptIsUnstableAfter32) {
  testing::TempDir t;
  const std::string path = t / "unstable.lock";
  sys::Table table = sys::real_table();
  table.fstatat = always_replaced_fstatat;
  table.openat = counting_openat;
  g_opens = 0;
  sys::ScopedTable scoped(table);
  auto r = lock_file_exclusive(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "the lock entry " + path +
                " was replaced repeatedly; refusing to run without a lock that provably guards "
                "it");
  EXPECT_EQ(g_opens, 32);
  EXPECT_FALSE(locked(path)) << "a lock on a replaced entry was kept";
}

TEST(LockFileExclusive, LocksOnceAndRefusesASecondHolderAndASymlink) {
  testing::TempDir t;
  auto first = lock_file_exclusive(t / "a.lock");
  ASSERT_TRUE(first.ok() && *first);
  auto second = lock_file_exclusive(t / "a.lock");
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  std::filesystem::create_symlink(t / "target", t / "link.lock");
  auto link = lock_file_exclusive(t / "link.lock");
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().kind(), MutateErrorKind::Io);
  EXPECT_FALSE(std::filesystem::exists(t / "target"));
}

TEST(LockRegistryAcquire, OneHolderPerPathInThisProcess) {
  testing::TempDir t;
  const std::string path = t / "n.lock";
  auto first = lock_registry_acquire(path);
  ASSERT_TRUE(first.ok() && *first);
  EXPECT_EQ((*first)->key(), "named:" + path);
  auto second = lock_registry_acquire(path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  first.value().reset();
  EXPECT_FALSE(lock_registry_contains("named:" + path));
  auto third = lock_registry_acquire(path);
  ASSERT_TRUE(third.ok() && *third);
  // Held elsewhere (another open file description): nothing, and the key is not left behind.
  third.value().reset();
  auto other = lock_file_exclusive(path);
  ASSERT_TRUE(other.ok() && *other);
  auto fourth = lock_registry_acquire(path);
  ASSERT_TRUE(fourth.ok());
  EXPECT_FALSE(*fourth);
  EXPECT_FALSE(lock_registry_contains("named:" + path));
}

TEST(MutateErrorText, TheRemainingTextsAndTheJournalPassThrough) {
  EXPECT_EQ(MutateError(MutateError::UnsafePlan{"two survivors"}).text(),
            "refusing unsafe plan: two survivors");
  EXPECT_EQ(MutateError(MutateError::Io{OsError{13}}).text(),
            "io: Permission denied (os error 13)");
  EXPECT_EQ(MutateError(JournalError::NoLease{}).text(),
            JournalError(JournalError::NoLease{}).text());
  EXPECT_EQ(mutate_error_display(MutateError::LeaseHeld{"/x"}), held_text("/x"));
}

}  // namespace
}  // namespace quendry::mutate
