// Batch writes, checkpoint rows, completion.
#include "engine/cache/writer.h"

#include <type_traits>

#include "engine/cache/internal/files_row.h"
#include "engine/cache/internal/phase_state.h"
#include "engine/cache/row_checksum.h"
#include "engine/cache/rows.h"

namespace quendry::cache {
namespace {

// flush_batch runs a passive WAL checkpoint after this many committed batches, then restarts its
// count.
constexpr uint32_t kBatchesPerPassiveCheckpoint = 8;

// Used for a cache hit whose path and id are unchanged: only the row's epoch moves, and its
// checksum is left alone.
constexpr const char kTouch[] = "UPDATE files SET last_seen_epoch = ?1 WHERE path = ?2";

// Prepares the statement into its ScanPhaseState slot on first use only, then resets it before
// every use so no earlier binding or step carries over. The returned pointer is into the slot, so
// it is valid only until st.statements is replaced.
Result<sqlite::Statement*, CacheError> prepared(sqlite::Connection& db, sqlite::Statement& slot,
                                                const char* sql) {
  if (!slot.valid()) {
    QUENDRY_TRY_ASSIGN(slot, sqlite::Statement::prepare(db, sql, SQLITE_PREPARE_PERSISTENT));
  }
  slot.reset();
  return &slot;
}

// Gives a non-owning view, valid only while the optional string it looks at lives.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// The columns every row has: the outcome's identity, the cache's versions and the epoch. The
// outcome must outlive the row (it views the outcome's texts).
template <class Outcome>
FilesRow identity_row(const ScanPhaseState& st, const Outcome& o, std::string_view scan_state) {
  FilesRow row;
  row.path = o.path;
  row.file_id = view(o.file_id);
  row.size_bytes = static_cast<int64_t>(o.size_bytes);
  row.mtime_ns = o.mtime_ns;
  row.schema_version = kSchemaVersion;
  row.pipeline_id = st.cache.pipeline_id;
  row.algo_version = st.cache.algo_version;
  row.last_seen_epoch = st.epoch;
  row.scan_state = scan_state;
  return row;
}

// Seals the row with its checksum and writes it, replacing any row of the same path.
Result<void, CacheError> insert_row(ScanPhaseState& st, FilesRow& row) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement * s, prepared(st.cache.connection, st.statements.insert_row,
                                                     insert_files_row_sql().c_str()));
  StatementResetter resetter(*s);
  // Every row the writer makes has what its checksum covers.
  row.checksum = static_cast<int64_t>(row_checksum(checksum_fields(row).value()));
  QUENDRY_TRY(bind_files_row(*s, row));
  return run(*s);
}

Result<void, CacheError> write_decoded(ScanPhaseState& st, const DecodedOutcome& o) {
  // All four rotations' bits are encoded. Texture, sharpness and the colour signature come from
  // rotation 0 (the unrotated image) only.
  std::array<std::array<uint32_t, 4>, 4> bits{};
  for (size_t r = 0; r < 4; ++r) bits[r] = o.fingerprints[r].bits;
  const FpRotations fp = encode_fp_rotations(bits);
  const auto& zero = o.fingerprints[0];
  const auto texture = encode_f64(zero.texture);
  const auto sharpness = encode_f64(zero.sharpness);
  const auto guard = encode_f64(o.texture_guard);

  FilesRow row = identity_row(st, o, "ok");
  row.orientation = o.orientation;
  row.icc_converted = o.icc_converted ? 1 : 0;
  row.authoritative = o.authoritative ? 1 : 0;
  row.fp_rotations = fp;
  row.color_sig = zero.color_sig;
  row.texture = texture;
  row.sharpness = sharpness;
  row.texture_guard = guard;
  row.bit_mix_guard = o.bit_mix_guard;
  row.image_featureless = o.image_featureless ? 1 : 0;
  row.width = o.width;
  row.height = o.height;
  row.captured_ns = o.captured_ns;
  return insert_row(st, row);
}

Result<void, CacheError> write_failed(ScanPhaseState& st, const FailedOutcome& o) {
  // A failed decode stores only the identity columns and the message, under scan state "error".
  FilesRow row = identity_row(st, o, "error");
  row.error = o.message;
  row.authoritative = 1;
  return insert_row(st, row);
}

// The row takes the file's id of now and a checksum over it, in the same write as its epoch.
Result<void, CacheError> rewrite_file_id(ScanPhaseState& st, const CacheHitOutcome& o) {
  // Reads the whole row, swaps in the new id, recomputes the checksum over it, then updates only
  // file_id, checksum and epoch.
  const std::string select =
      "SELECT " + std::string(kFilesColumnList) + " FROM files WHERE path = ?1";
  QUENDRY_TRY_ASSIGN(sqlite::Statement * read,
                     prepared(st.cache.connection, st.statements.select_row, select.c_str()));
  StatementResetter read_resetter(*read);
  QUENDRY_TRY(read->bind_text(1, o.path));
  QUENDRY_TRY_ASSIGN(bool found, read->step());
  // A path with no row is skipped without error, and nothing is written.
  if (!found) return {};
  QUENDRY_TRY_ASSIGN(FilesRow row, read_files_row(*read));
  row.file_id = std::string_view(*o.file_id_now);
  auto fields = checksum_fields(row);
  // Returns success without moving the epoch, so this row is not marked as seen in this scan.
  if (!fields) return {};  // not a row a lookup trusts: left for the next scan to decode
  const auto checksum = static_cast<int64_t>(row_checksum(*fields));
  // The read is reset before the update runs, so it is no longer stepping over the table the
  // update writes.
  read->reset();
  QUENDRY_TRY_ASSIGN(
      sqlite::Statement * s,
      prepared(
          st.cache.connection, st.statements.update_file_id,
          "UPDATE files SET file_id = ?1, checksum = ?2, last_seen_epoch = ?3 WHERE path = ?4"));
  StatementResetter resetter(*s);
  QUENDRY_TRY(s->bind_text(1, *o.file_id_now));
  QUENDRY_TRY(s->bind_int64(2, checksum));
  QUENDRY_TRY(s->bind_int64(3, st.epoch));
  QUENDRY_TRY(s->bind_text(4, o.path));
  return run(*s);
}

// The row found under the path the file had is written again under its path now, with its id of
// now, in this epoch. The old row stays: another path may still show the same file.
Result<void, CacheError> copy_row(ScanPhaseState& st, const CacheHitOutcome& o) {
  const std::string select =
      "SELECT " + std::string(kFilesColumnList) + " FROM files WHERE path = ?1";
  QUENDRY_TRY_ASSIGN(sqlite::Statement * read,
                     prepared(st.cache.connection, st.statements.select_copied, select.c_str()));
  StatementResetter read_resetter(*read);
  QUENDRY_TRY(read->bind_text(1, *o.copied_from));
  QUENDRY_TRY_ASSIGN(bool found, read->step());
  if (!found) return {};
  QUENDRY_TRY_ASSIGN(FilesRow row, read_files_row(*read));
  if (!checksum_fields(row)) return {};  // not a row a lookup trusts: left for the next scan
  row.path = o.path;
  // Without a new id, the copy keeps the id of the source row.
  if (o.file_id_now) row.file_id = std::string_view(*o.file_id_now);
  row.last_seen_epoch = st.epoch;
  // insert_row seals the copy with a fresh checksum over its changed path, id and epoch.
  return insert_row(st, row);
}

Result<void, CacheError> write_hit(ScanPhaseState& st, const CacheHitOutcome& o) {
  // The order matters: a hit with both copied_from and file_id_now goes through copy_row, which
  // applies the new id as well.
  if (o.copied_from) return copy_row(st, o);
  if (o.file_id_now) return rewrite_file_id(st, o);
  QUENDRY_TRY_ASSIGN(sqlite::Statement * s,
                     prepared(st.cache.connection, st.statements.touch, kTouch));
  StatementResetter resetter(*s);
  QUENDRY_TRY(s->bind_int64(1, st.epoch));
  QUENDRY_TRY(s->bind_text(2, o.path));
  return run(*s);
}

Result<void, CacheError> write_batch_rows(ScanPhaseState& st,
                                          const std::vector<FileOutcome>& outcomes) {
  for (const FileOutcome& outcome : outcomes) {
    auto r = std::visit(
        [&](const auto& o) -> Result<void, CacheError> {
          using T = std::decay_t<decltype(o)>;
          // The final branch compiles only for an alternative that write_hit accepts.
          if constexpr (std::is_same_v<T, DecodedOutcome>)
            return write_decoded(st, o);
          else if constexpr (std::is_same_v<T, FailedOutcome>)
            return write_failed(st, o);
          else
            return write_hit(st, o);
        },
        outcome);
    // The first failing outcome stops the loop. The rest of the batch is not written, and the
    // caller does not commit.
    QUENDRY_TRY(r);
  }
  return {};
}

// Runs inside the batch transaction. A missing phase_lease row or a value other than this phase's
// lease fails with writer_lease_lost before any row is written.
Result<void, CacheError> check_lease(ScanPhaseState& st) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement * s,
                     prepared(st.cache.connection, st.statements.lease_check,
                              "SELECT value FROM meta WHERE key = 'phase_lease'"));
  StatementResetter resetter(*s);
  QUENDRY_TRY_ASSIGN(bool row, s->step());
  if (!row || s->column_text(0) != st.lease) return err(CacheError::writer_lease_lost(st.lease));
  return {};
}

// One transaction: lease check, the pending outcomes, then `extra` (the checkpoint row).
// Returns how many outcomes were written.
template <class Extra>
Result<size_t, CacheError> write_transaction(ScanPhaseState& st, Extra&& extra) {
  // In a deferred transaction, SQLite takes the write lock at the first write, not at begin.
  QUENDRY_TRY_ASSIGN(auto txn, sqlite::Transaction::begin(st.cache.connection,
                                                          sqlite::Transaction::Mode::Deferred));
  QUENDRY_TRY(check_lease(st));
  // From here on the outcomes belong to this batch: a failure discards them, never requeues.
  std::vector<FileOutcome> taken = std::move(st.pending);
  // A moved-from vector is in a valid but unspecified state; clearing it makes pending definitely
  // empty.
  st.pending.clear();
  QUENDRY_TRY(write_batch_rows(st, taken));
  QUENDRY_TRY(extra());
  // Any early return above leaves txn uncommitted.
  QUENDRY_TRY(txn.commit());
  // The count lets commit_with_checkpoint tell a batch from a transaction that held only the
  // checkpoint row.
  return taken.size();
}

// A passive checkpoint copies what it can from the WAL without waiting on readers or writers. The
// truncating one below waits and then empties the WAL file.
Result<void, CacheError> passive_checkpoint(sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement s,
                     sqlite::Statement::prepare(db, "PRAGMA wal_checkpoint(PASSIVE)"));
  return run(s);
}

Result<void, CacheError> truncate_checkpoint(sqlite::Connection& db) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement s,
                     sqlite::Statement::prepare(db, "PRAGMA wal_checkpoint(TRUNCATE)"));
  return run(s);
}

}  // namespace

// With nothing pending, no transaction is opened and neither counter changes.
Result<void, CacheError> flush_batch(ScanPhase& phase) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  if (st.pending.empty()) return {};
  QUENDRY_TRY(write_transaction(st, [] { return Result<void, CacheError>(); }));
  ++st.committed_batches;
  ++st.batches_since_checkpoint;
  if (st.batches_since_checkpoint >= kBatchesPerPassiveCheckpoint) {
    QUENDRY_TRY(passive_checkpoint(st.cache.connection));
    // Reset only after a successful checkpoint, so a failed one is retried by the next flush.
    st.batches_since_checkpoint = 0;
  }
  return {};
}

Result<void, CacheError> queue_outcome(ScanPhase& phase, FileOutcome outcome) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  // Reserves up front only for batch sizes up to 4096; larger batches grow through push_back.
  if (st.pending.capacity() < st.batch_size && st.batch_size <= 4096)
    st.pending.reserve(st.batch_size);
  st.pending.push_back(std::move(outcome));
  // With batch size 64, the 64th queued outcome triggers the write. With batch size 0, every
  // outcome is written at once, since a size of 1 is not below 0.
  if (st.pending.size() < st.batch_size) return {};
  return flush_batch(phase);
}

Result<void, CacheError> commit_with_checkpoint(ScanPhase& phase, uint64_t seq,
                                                std::string_view payload) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  // Prepared afresh on each call rather than cached. It replaces any existing row that conflicts
  // on the table's key.
  auto checkpoint_row = [&]() -> Result<void, CacheError> {
    QUENDRY_TRY_ASSIGN(
        sqlite::Statement s,
        sqlite::Statement::prepare(st.cache.connection,
                                   "INSERT OR REPLACE INTO checkpoints(scan_id, seq, payload) "
                                   "VALUES (?1, ?2, ?3)"));
    QUENDRY_TRY(s.bind_text(1, st.scan_id));
    QUENDRY_TRY(s.bind_int64(2, static_cast<int64_t>(seq)));
    QUENDRY_TRY(s.bind_text(3, payload));
    return run(s);
  };
  QUENDRY_TRY_ASSIGN(size_t written, write_transaction(st, checkpoint_row));
  // Only flush_batch advances batches_since_checkpoint, so checkpoint commits never bring the
  // passive checkpoint nearer.
  if (written > 0) ++st.committed_batches;
  return {};
}

Result<void, CacheError> complete_scan(ScanPhase phase) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  // The last batch commits in its own transaction, before the completion transaction below.
  QUENDRY_TRY(flush_batch(phase));
  sqlite::Connection& db = st.cache.connection;
  auto record = [&]() -> Result<void, CacheError> {
    QUENDRY_TRY_ASSIGN(auto txn,
                       sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Deferred));
    QUENDRY_TRY_ASSIGN(int64_t deleted, delete_own_lease(db, st.lease));
    // Exactly one lease row must be deleted; 0 means the lease was already gone, and the record is
    // not written.
    if (deleted != 1) return err(CacheError::writer_lease_lost(st.lease));
    {
      QUENDRY_TRY_ASSIGN(sqlite::Statement s, sqlite::Statement::prepare(
                                                  db,
                                                  "INSERT OR REPLACE INTO meta(key, value) VALUES "
                                                  "('completed_scan', ?1)"));
      QUENDRY_TRY(s.bind_text(1, completion_record(st.incarnation, st.epoch, st.scan_id)));
      QUENDRY_TRY(run(s));
    }
    QUENDRY_TRY(txn.commit());
    return {};
  };
  // On failure, the phase is not marked released and its statements are kept; the error is
  // returned.
  if (auto r = record(); !r) return r;
  st.released = true;
  // Drops the cached statements, so nothing prepared through them is used after the lease is gone.
  st.statements = WriterStatements{};
  // Runs after the completion has been committed, so a failure here is returned even though the
  // scan is already recorded as complete.
  return truncate_checkpoint(db);
}

Result<void, CacheError> finish_scan_without_completion(ScanPhase phase) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  QUENDRY_TRY(flush_batch(phase));
  sqlite::Connection& db = st.cache.connection;
  // Deleted on its own, outside any explicit transaction, with the same exactly-one-row check as
  // complete_scan.
  QUENDRY_TRY_ASSIGN(int64_t deleted, delete_own_lease(db, st.lease));
  if (deleted != 1) return err(CacheError::writer_lease_lost(st.lease));
  st.released = true;
  st.statements = WriterStatements{};
  return truncate_checkpoint(db);
}

}  // namespace quendry::cache
