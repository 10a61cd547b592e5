// Beginning and ending the scan and compare phases.
#include "engine/cache/phase.h"

#include <charconv>

#include "engine/cache/cache_path.h"
#include "engine/cache/internal/guards.h"
#include "engine/cache/internal/phase_state.h"

namespace quendry::cache {
namespace {

// Text put in the refusal when the holder lock is busy but no lease row can be found.
constexpr const char kUnknownLease[] = "<unknown>";

// Writes this phase's token as the 'phase_lease' value. Both callers run it inside their immediate
// transaction, after deleting the previous lease, so the new token is committed in the same step
// as the checks before it.
Result<void, CacheError> put_lease(sqlite::Connection& db, const std::string& token) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement s,
                     sqlite::Statement::prepare(
                         db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('phase_lease', ?1)"));
  QUENDRY_TRY(s.bind_text(1, token));
  return run(s);
}

// The stored epoch plus one; 1 when there is none or it is not a signed decimal.
Result<int64_t, CacheError> next_epoch(const std::optional<std::string>& stored) {
  // A missing or empty value starts the epochs at 1.
  if (!stored || stored->empty()) return int64_t{1};
  const char* b = stored->data();
  const char* e = b + stored->size();
  // One optional sign: "+41" parses, "+-3" does not (from_chars alone would take its "-3").
  if (*b == '+' && e - b > 1 && b[1] != '-') ++b;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  // Traces: "41" gives 42, "-5" gives -4, "4x" stops early (p != e) and gives 1, and a lone "+" is
  // not skipped, so from_chars fails on it and gives 1.
  if (ec != std::errc() || p != e || b == e) return int64_t{1};
  // Reaching the largest value is an error rather than a wrap to a negative epoch; returning it
  // leaves the transaction uncommitted.
  if (v == INT64_MAX) return err(CacheError::sqlite("scan_epoch " + *stored + " cannot advance"));
  return v + 1;
}

// What take_scan_lease hands to begin_scan_phase: the new epoch, the cache's incarnation and the
// lease token written for it.
struct ScanLease {
  int64_t epoch = 0;
  std::string incarnation;
  std::string token;
};

Result<ScanLease, CacheError> take_scan_lease(sqlite::Connection& db, const std::string& scan_id) {
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the read of scan_epoch and the write of
  // its successor cannot interleave with another writer.
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  // Clears whatever lease row is present, whoever wrote it, before this phase's own is written.
  QUENDRY_TRY(db.exec("DELETE FROM meta WHERE key = 'phase_lease'"));
  // From here until a completion record is written again, take_compare_lease finds none and
  // refuses every capability. A capability from an earlier scan also carries an older epoch than
  // the one written below.
  QUENDRY_TRY(db.exec("DELETE FROM meta WHERE key = 'completed_scan'"));
  ScanLease out;
  QUENDRY_TRY_ASSIGN(auto stored,
                     query_text(db, "SELECT value FROM meta WHERE key = 'scan_epoch'"));
  // For example, a stored "7" becomes epoch 8 and is written back as "8".
  QUENDRY_TRY_ASSIGN(out.epoch, next_epoch(stored));
  {
    QUENDRY_TRY_ASSIGN(
        sqlite::Statement s,
        sqlite::Statement::prepare(
            db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('scan_epoch', ?1)"));
    QUENDRY_TRY(s.bind_text(1, std::to_string(out.epoch)));
    QUENDRY_TRY(run(s));
  }
  QUENDRY_TRY_ASSIGN(auto incarnation,
                     query_text(db, "SELECT value FROM meta WHERE key = 'incarnation'"));
  // A cache without an incarnation row is reported as an empty query result and gets no lease.
  if (!incarnation) return err(CacheError::sqlite("Query returned no rows"));
  out.incarnation = std::move(*incarnation);
  // The same token is kept as the phase's lease, so delete_own_lease later removes the row only
  // while it still holds this value.
  out.token = lease_token("scan", scan_id);
  QUENDRY_TRY(put_lease(db, out.token));
  QUENDRY_TRY(txn.commit());
  return out;
}

// Failures of the holder lock other than Busy become I/O errors carrying the operating system's
// message.
CacheError holder_lock_error(const LockError& e) {
  return CacheError::io(e.os.text());
}

}  // namespace

// For example, incarnation "abc", epoch 8 and scan "s1" give "abc:8:s1". take_compare_lease
// compares this text with the stored record as a whole.
std::string completion_record(const std::string& incarnation, int64_t epoch,
                              const std::string& scan_id) {
  return incarnation + ":" + std::to_string(epoch) + ":" + scan_id;
}

// Deletes the lease only if it still holds `lease`. It returns the number of rows the delete
// changed, which is 0 when the row is gone or holds another phase's token.
Result<int64_t, CacheError> delete_own_lease(sqlite::Connection& db, const std::string& lease) {
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement s,
      sqlite::Statement::prepare(db, "DELETE FROM meta WHERE key = 'phase_lease' AND value = ?1"));
  QUENDRY_TRY(s.bind_text(1, lease));
  QUENDRY_TRY(run(s));
  return db.changes();
}

// Runs only for a phase not marked released. It drops the writer's statements, rolls back any open
// transaction, so pending outcomes are lost, and then deletes its own lease. Errors are discarded,
// since a destructor cannot return them.
ScanPhaseState::~ScanPhaseState() {
  if (!released && cache.connection.valid()) {
    statements = WriterStatements{};
    rollback_quietly(cache.connection);
    (void)delete_own_lease(cache.connection, lease);
  }
}

// The compare phase has no released flag: whenever its connection is valid, destruction rolls back
// and deletes its own lease.
ComparePhaseState::~ComparePhaseState() {
  if (connection.valid()) {
    rollback_quietly(connection);
    (void)delete_own_lease(connection, lease);
  }
}

// Every accessor dereferences s_, so none may be called on a ScanPhase that has been moved from,
// whose pointer is then null.
ScanPhase::ScanPhase(std::unique_ptr<ScanPhaseState> state) : s_(std::move(state)) {}
ScanPhase::ScanPhase(ScanPhase&&) noexcept = default;
ScanPhase& ScanPhase::operator=(ScanPhase&&) noexcept = default;
ScanPhase::~ScanPhase() = default;

const std::string& ScanPhase::scan_id() const {
  return s_->scan_id;
}
const std::string& ScanPhase::lease() const {
  return s_->lease;
}
const std::string& ScanPhase::incarnation() const {
  return s_->incarnation;
}
int64_t ScanPhase::epoch() const {
  return s_->epoch;
}
uint64_t ScanPhase::batch_size() const {
  return s_->batch_size;
}
size_t ScanPhase::pending_count() const {
  return s_->pending.size();
}
uint64_t ScanPhase::committed_batches() const {
  return s_->committed_batches;
}
uint32_t ScanPhase::batches_since_checkpoint() const {
  return s_->batches_since_checkpoint;
}
const FingerprintCache& ScanPhase::cache() const {
  return s_->cache;
}
// This matches the cache's completed_scan only once that record is written as
// completion_record(incarnation, epoch, scan_id) for this same phase.
CompletionCapability ScanPhase::capability() const {
  return {s_->scan_id, s_->epoch, s_->incarnation};
}

ComparePhase::ComparePhase(std::unique_ptr<ComparePhaseState> state) : s_(std::move(state)) {}
ComparePhase::ComparePhase(ComparePhase&&) noexcept = default;
ComparePhase& ComparePhase::operator=(ComparePhase&&) noexcept = default;
ComparePhase::~ComparePhase() = default;

const std::string& ComparePhase::lease() const {
  return s_->lease;
}
const std::string& ComparePhase::scan_id() const {
  return s_->scan_id;
}
const std::string& ComparePhase::pipeline_id() const {
  return s_->pipeline_id;
}
const std::string& ComparePhase::algo_version() const {
  return s_->algo_version;
}
int64_t ComparePhase::epoch() const {
  return s_->epoch;
}

// The cache is taken by value, so it is destroyed on every error return. The holder lock and the
// lease go into the state only after both have been obtained.
Result<ScanPhase, CacheError> begin_scan_phase(FingerprintCache cache, uint64_t batch_size,
                                               const std::string& scan_id) {
  // Both begin functions take the arbiter lock before the holder lock and keep it until they
  // return.
  QUENDRY_TRY_ASSIGN(ArbiterGuard arbiter, arbiter_lock(cache.path));
  auto holder = lock_holder(cache.path);
  if (!holder) {
    if (holder.error().kind != LockFailure::Busy) return err(holder_lock_error(holder.error()));
    // The lease is read only to name the current holder in the refusal. If the read itself fails,
    // that error is returned instead.
    QUENDRY_TRY_ASSIGN(auto lease, read_phase_lease(cache.connection));
    return err(CacheError::phase_refused(lease.value_or(kUnknownLease)));
  }
  // If the lease cannot be taken, the local holder is dropped on return.
  auto taken = take_scan_lease(cache.connection, scan_id);
  if (!taken) return err(std::move(taken).error());
  auto state = std::make_unique<ScanPhaseState>();
  state->holder = std::move(holder).value();
  state->cache = std::move(cache);
  state->scan_id = scan_id;
  state->lease = std::move(taken->token);
  state->incarnation = std::move(taken->incarnation);
  state->epoch = taken->epoch;
  // A batch size of 0 is stored as 1.
  state->batch_size = batch_size == 0 ? 1 : batch_size;
  return ScanPhase(std::move(state));
}

namespace {

// On success, `token` holds the new lease.
Result<void, CacheError> take_compare_lease(sqlite::Connection& db, const CompletionCapability& cap,
                                            std::string& token) {
  QUENDRY_TRY_ASSIGN(auto txn,
                     sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Immediate));
  // The old lease is deleted before the record is checked; that deletion is committed only if
  // every check passes.
  QUENDRY_TRY(db.exec("DELETE FROM meta WHERE key = 'phase_lease'"));
  QUENDRY_TRY_ASSIGN(auto stored,
                     query_text(db, "SELECT value FROM meta WHERE key = 'completed_scan'"));
  if (!stored)
    return err(CacheError::completion_rejected("no completed scan is recorded in this cache"));
  std::string expected = completion_record(cap.incarnation, cap.epoch, cap.scan_id);
  // For example, a stored "abc:8:s1" and a capability with epoch 7 ("abc:7:s1") are rejected, and
  // both texts are reported.
  if (*stored != expected)
    return err(CacheError::completion_rejected("cache's completion record is '" + *stored +
                                               "', capability presents '" + expected + "'"));
  token = lease_token("compare", cap.scan_id);
  QUENDRY_TRY(put_lease(db, token));
  QUENDRY_TRY(txn.commit());
  return {};
}

}  // namespace

Result<CompareStart, CacheError> begin_compare_phase(const std::string& path,
                                                     const std::string& pipeline_id,
                                                     const std::string& algo_version,
                                                     const CompletionCapability& capability) {
  // The path is resolved once, so both locks and both connections use the same text.
  QUENDRY_TRY_ASSIGN(std::string resolved, resolve_cache_path(path));
  QUENDRY_TRY_ASSIGN(ArbiterGuard arbiter, arbiter_lock(resolved));
  auto holder = lock_holder(resolved);
  if (!holder) {
    if (holder.error().kind != LockFailure::Busy) return err(holder_lock_error(holder.error()));
    // No connection is owned here, so a separate read-only connection is opened just to report who
    // holds the lease. It is closed on return.
    QUENDRY_TRY_ASSIGN(sqlite::Connection peek, sqlite::Connection::open(resolved, kOpenReadOnly));
    QUENDRY_TRY_ASSIGN(auto lease, read_phase_lease(peek));
    return err(CacheError::phase_refused(lease.value_or(kUnknownLease)));
  }
  // Only this phase's thread uses the connection: SQLite's own lock around every call (two to
  // four calls per column of every loaded row) would guard nothing.
  QUENDRY_TRY_ASSIGN(sqlite::Connection db,
                     sqlite::Connection::open(resolved, kOpenWriteOnly | SQLITE_OPEN_NOMUTEX));
  // The timeout is set before BEGIN IMMEDIATE, so a locked database is waited on instead of
  // failing at once.
  QUENDRY_TRY(db.set_busy_timeout(kBusyTimeoutMs));
  std::string token;
  QUENDRY_TRY(take_compare_lease(db, capability, token));
  auto state = std::make_unique<ComparePhaseState>();
  state->holder = std::move(holder).value();
  state->connection = std::move(db);
  state->lease = std::move(token);
  state->scan_id = capability.scan_id;
  state->pipeline_id = pipeline_id;
  state->algo_version = algo_version;
  // The epoch comes from the capability, so the load keeps only rows confirmed by that scan.
  state->epoch = capability.epoch;
  // On a failed load the state's destructor deletes the lease just taken and unlocks.
  QUENDRY_TRY_ASSIGN(EpochRows rows, load_epoch_rows(state->connection, pipeline_id, algo_version,
                                                     kSchemaVersion, capability.epoch));
  // The caller must keep the phase alive while it uses the rows; destroying the phase gives up the
  // lease and the holder lock.
  return CompareStart{ComparePhase(std::move(state)), std::move(rows)};
}

}  // namespace quendry::cache
