// Acquisition and release of the run lease.
#include "engine/mutate/lease/lease.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_lease_row.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/process_liveness.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {

// Builds a RunLease step by step. Until commit() it owns every registry key it inserted; if it
// is destroyed before then (any failure), it gives everything back: the keys are removed and
// the members' owners close the locks and the connection.
class LeaseAcquisition {
 public:
  // Keeps only a reference to the hook, which must outlive the acquisition; acquire_run_lease
  // keeps both within one call.
  explicit LeaseAcquisition(const PointHook& hook) : hook_(hook) {}
  LeaseAcquisition(const LeaseAcquisition&) = delete;
  LeaseAcquisition& operator=(const LeaseAcquisition&) = delete;
  // After commit() lease_ has been moved out, so nothing here may touch it. Before commit, the
  // registry keys are removed first, then the three locks are closed and the connection last.
  ~LeaseAcquisition() {
    if (committed_) return;
    // Removes only keys this acquisition inserted, so a key held elsewhere in the process is never
    // taken from its owner.
    if (uuid_key_) lock_registry_remove(lease_.journal_uuid_);
    if (boot_key_) lock_registry_remove(lease_.boot_key_);
    lease_.identity_lock_.reset();
    lease_.lease_lock_.reset();
    lease_.boot_lock_.reset();
    lease_.connection_.close();
  }

  Result<RunLease, MutateError> run(const std::string& anchor_path);
  // The journals folder, once run() has found it; "" before.
  const std::string& journals_folder() const { return journals_folder_; }

 private:
  Result<void, MutateError> take_identity_lock(const std::string& journal_path);
  Result<void, MutateError> take_lease_lock(const std::string& uuid);
  // held_ is set before the move so that the returned RunLease's destructor releases everything.
  RunLease commit() {
    committed_ = true;
    lease_.held_ = true;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Widened to 64 bits before multiplying, so seconds times 1e9 cannot overflow a 32-bit time_t:
    // 2 s and 5 ns give 2000000005.
    lease_.taken_at_ns_ = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    return std::move(lease_);
  }

  const PointHook& hook_;
  std::string journals_folder_;
  RunLease lease_;
  // These flags are true only once lock_registry_insert has succeeded for that key.
  bool boot_key_ = false;
  bool uuid_key_ = false;
  bool committed_ = false;
};

namespace {

uint32_t current_pid() {
  return static_cast<uint32_t>(::getpid());
}

// Falls back to the path unchanged when it cannot be resolved, for example a journal file that
// does not exist yet.
std::string canonical_or_same(const std::string& path) {
  auto c = canonical_path(path);
  return c ? std::move(c).value() : path;
}

// The journal path with its folder and then itself resolved where possible, so that two
// spellings of one journal path share one boot lock.
std::string resolve_journal_path(const std::string& journal_path) {
  PathSplit split = split_path(journal_path);
  // The folder is resolved on its own first, so that a journal not yet created still gets a
  // canonical folder.
  return canonical_or_same(join_path(canonical_or_same(split.folder), split.name));
}

// A journal_uuid read from a file becomes part of a lock file's name: anything but the 32
// lower-case hex digits this program writes could name a path outside the locks folder.
bool is_journal_uuid(const std::string& uuid) {
  // For example, a 32-character id containing 'A' or '/' is rejected.
  if (uuid.size() != 32) return false;
  for (char c : uuid)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_alive_probe(uint32_t pid) {
  return pid_is_alive(pid);
}

// Whether a recorded owner entry names the lock file open at `fd` in another form of its id.
IsOwnEntry own_entry_of(int fd) {
  // Runs fstat at each call, so the comparison uses the lock file's id as it is at that moment; a
  // failed fstat counts as not our own.
  return [fd](const std::string& recorded) {
    auto st = sys::fstat(fd);
    return st && stored_id_names(recorded, file_id_text(*st, fd, nullptr), *st);
  };
}

// The system's error behind a journal failure that found the disk full.
OsError space_error(const JournalError& e) {
  // Order of preference: the journal's own OS error, then SQLite's system errno when it is not
  // zero, and ENOSPC otherwise.
  if (const auto* io = e.get<JournalError::Io>()) return io->error;
  if (const auto* s = e.get<JournalError::Sqlite>(); s != nullptr && s->error.system_errno != 0)
    return OsError{s->error.system_errno};
  return OsError{ENOSPC};
}

// A full disk met by the journal while the lease is taken, in whichever step (creating the
// journal, opening it, recording the lease), is one thing to the person: the disk holding the
// journals folder is full, and nothing was moved, since the lease comes first.
MutateError said_plainly(MutateError e, const std::string& journals_folder) {
  const auto* j = e.get<MutateError::Journal>();
  // Other errors pass unchanged, as does any failure before run() has set the journals folder.
  if (j == nullptr || journals_folder.empty() || !j->error.disk_full()) return e;
  return MutateError::Io{space_error(j->error), journals_folder};
}

}  // namespace

Result<void, MutateError> LeaseAcquisition::take_identity_lock(const std::string& journal_path) {
  auto path = inode_lock_path(journal_path);
  if (!path) return err(std::move(path).error());
  // No lock path leaves identity_lock_ unset; run() tries again once the journal file exists.
  if (!*path) return {};
  auto named = lock_registry_acquire(**path);
  if (!named) return err(std::move(named).error());
  // A lock held elsewhere is LeaseHeld at once; nothing waits.
  if (!*named) return err(MutateError::LeaseHeld{utf8_lossy(**path)});
  lease_.identity_lock_ = std::move(*named);
  return {};
}

Result<void, MutateError> LeaseAcquisition::take_lease_lock(const std::string& uuid) {
  // Checked before the uuid becomes part of the lock file's name.
  if (!is_journal_uuid(uuid)) return err(MutateError(JournalError::NotAJournal{}));
  auto locks = private_data_dir(kLocksDir);
  if (!locks) return err(std::move(locks).error());
  lease_.lease_lock_path_ = *locks + "/brevalith-lease-" + uuid + ".lock";
  lease_.journal_uuid_ = uuid;
  // A true result means the key is already held in this process, so the lease is refused without
  // touching the file.
  if (lock_registry_insert(uuid))
    return err(MutateError::LeaseHeld{utf8_lossy(lease_.lease_lock_path_)});
  uuid_key_ = true;
  // Taken only after the registry key is in place; the destructor gives the key back if this
  // fails.
  auto locked = lock_file_exclusive(lease_.lease_lock_path_);
  if (!locked) return err(std::move(locked).error());
  if (!*locked) return err(MutateError::LeaseHeld{utf8_lossy(lease_.lease_lock_path_)});
  lease_.lease_lock_ = std::move(**locked);
  return {};
}

// Order: boot lock, identity lock, journal open or creation, lease lock, lease record. Any early
// return leaves the destructor to undo whatever was already taken.
Result<RunLease, MutateError> LeaseAcquisition::run(const std::string& anchor_path) {
  auto journal_path_r = journal_path_for_library(anchor_path);
  if (!journal_path_r) return err(std::move(journal_path_r).error());
  const std::string journal_path = std::move(journal_path_r).value();
  // Set before any journal step, so that a full disk met later can be reported against this
  // folder.
  journals_folder_ = utf8_lossy(parent_folder(journal_path));
  const std::string resolved = resolve_journal_path(journal_path);

  auto locks = private_data_dir(kLocksDir);
  if (!locks) return err(std::move(locks).error());
  // Named after the SHA-256 hex of "path:" plus the resolved path, so both spellings of one
  // journal name a single lock file.
  lease_.boot_lock_path_ = *locks + "/brevalith-boot-" + sha256_hex("path:" + resolved) + ".lock";
  lease_.boot_key_ = "boot:" + utf8_lossy(lease_.boot_lock_path_);
  if (lock_registry_insert(lease_.boot_key_))
    return err(MutateError::LeaseHeld{utf8_lossy(lease_.boot_lock_path_)});
  boot_key_ = true;

  // Every acquisition of this journal must hold this lock first, so the reading or creating below
  // happens for one acquisition at a time.
  auto boot = lock_file_exclusive(lease_.boot_lock_path_);
  if (!boot) return err(std::move(boot).error());
  if (!*boot) return err(MutateError::LeaseHeld{utf8_lossy(lease_.boot_lock_path_)});
  lease_.boot_lock_ = std::move(**boot);
  hook_(crash_point::kLeaseAfterBootLock);

  QUENDRY_TRY(take_identity_lock(journal_path));

  std::optional<std::string> existing_uuid;
  // A file without a uuid (NotInitialised) takes the same path as a missing file and is set up
  // below; any other read error stops the run.
  if (sys::lstat(journal_path)) {
    auto uuid = read_journal_uuid_immutable(journal_path);
    if (uuid)
      existing_uuid = std::move(uuid).value();
    else if (!uuid.error().is<JournalError::NotInitialised>())
      return err(MutateError(std::move(uuid).error()));
  }

  const uint32_t pid = current_pid();
  if (existing_uuid) {
    // For an existing journal, the lease lock is taken before the journal is opened read-write.
    QUENDRY_TRY(take_lease_lock(*existing_uuid));
    // An id that cannot be read becomes an empty entry.
    const std::string entry = handle_file_id(lease_.lease_lock_.get()).value_or("");
    auto opened = open_existing_journal_rw(journal_path, entry, pid, is_alive_probe, *existing_uuid,
                                           own_entry_of(lease_.lease_lock_.get()));
    if (!opened) return err(MutateError(std::move(opened).error()));
    // A holder in the result means an entry recorded by another owner was found: the lease is
    // refused with the old entry, this lock's id and the holder's pid.
    if (opened->holder) {
      std::string now = handle_file_id(lease_.lease_lock_.get()).value_or("<unknown>");
      return err(MutateError::LeaseEntryReplaced{opened->holder->owner_entry, std::move(now),
                                                 opened->holder->pid});
    }
    lease_.connection_ = std::move(opened->connection);
  } else {
    // A new journal's uuid is known only after creation, so its lease lock and lease record follow
    // below.
    auto created = open_journal_for_lease(journal_path);
    if (!created) return err(MutateError(std::move(created).error()));
    lease_.connection_ = std::move(created).value();
    hook_(crash_point::kLeaseAfterJournalCreated);
  }

  // The first attempt finds no lock path while the journal file does not exist yet.
  if (!lease_.identity_lock_) QUENDRY_TRY(take_identity_lock(journal_path));
  hook_(crash_point::kLeaseAfterIdentityLock);

  if (!existing_uuid) {
    auto uuid = read_journal_uuid(lease_.connection_);
    if (!uuid) return err(MutateError(std::move(uuid).error()));
    QUENDRY_TRY(take_lease_lock(*uuid));
    hook_(crash_point::kLeaseAfterLeaseLock);
    const std::string entry = handle_file_id(lease_.lease_lock_.get()).value_or("");
    auto taken = take_lease_row(lease_.connection_, entry, pid, is_alive_probe, std::nullopt,
                                own_entry_of(lease_.lease_lock_.get()));
    if (!taken) return err(MutateError(std::move(taken).error()));
    // A returned record means another owner's entry was found where this lease was to be recorded.
    if (*taken)
      return err(MutateError::LeaseEntryReplaced{(*taken)->owner_entry, entry, (*taken)->pid});
    hook_(crash_point::kLeaseAfterRecorded);
  }
  return commit();
}

Result<RunLease, MutateError> acquire_run_lease(const std::string& anchor_path) {
  return acquire_run_lease(anchor_path, PointHook());
}

Result<RunLease, MutateError> acquire_run_lease(const std::string& anchor_path,
                                                const PointHook& hook) {
  LeaseAcquisition acquisition(hook);
  auto lease = acquisition.run(anchor_path);
  // Maps a full disk to the journals folder found so far; an empty folder name leaves the error as
  // it is.
  if (!lease) return err(said_plainly(std::move(lease).error(), acquisition.journals_folder()));
  return lease;
}

RunLease::RunLease(RunLease&& o) noexcept
    : lease_lock_path_(std::move(o.lease_lock_path_)),
      boot_lock_path_(std::move(o.boot_lock_path_)),
      journal_uuid_(std::move(o.journal_uuid_)),
      boot_key_(std::move(o.boot_key_)),
      identity_lock_(std::move(o.identity_lock_)),
      connection_(std::move(o.connection_)),
      lease_lock_(std::move(o.lease_lock_)),
      boot_lock_(std::move(o.boot_lock_)),
      held_(std::exchange(o.held_, false)),
      taken_at_ns_(o.taken_at_ns_) {
  // Moving a std::optional leaves the source engaged, so it is reset here so that o no longer
  // holds the identity lock.
  o.identity_lock_.reset();
}

RunLease& RunLease::operator=(RunLease&& o) noexcept {
  if (this != &o) {
    // Gives up this object's own lease before taking over o's.
    release();
    lease_lock_path_ = std::move(o.lease_lock_path_);
    boot_lock_path_ = std::move(o.boot_lock_path_);
    journal_uuid_ = std::move(o.journal_uuid_);
    boot_key_ = std::move(o.boot_key_);
    identity_lock_ = std::move(o.identity_lock_);
    o.identity_lock_.reset();
    connection_ = std::move(o.connection_);
    lease_lock_ = std::move(o.lease_lock_);
    boot_lock_ = std::move(o.boot_lock_);
    held_ = std::exchange(o.held_, false);
    taken_at_ns_ = o.taken_at_ns_;
  }
  return *this;
}

RunLease::~RunLease() {
  release();
}

void RunLease::release() noexcept {
  if (!held_) return;
  // Cleared first, so a second call, as from the destructor after a move, does nothing.
  held_ = false;
  if (std::optional<std::string> entry = handle_file_id(lease_lock_.get()))
    release_lease_row(connection_, *entry, current_pid());
  // The registry keys go before the lock files close, so they are gone by the time another process
  // can take the files.
  lock_registry_remove_two(journal_uuid_, boot_key_);
  lease_lock_.reset();
  boot_lock_.reset();
  identity_lock_.reset();
  connection_.close();
}

}  // namespace quendry::mutate
