// Batch writes, checkpoint rows, completion.
#include "engine/cache/writer.h"

#include <type_traits>

#include "engine/cache/internal/phase_state.h"
#include "engine/cache/row_checksum.h"
#include "engine/cache/rows.h"

namespace quendry::cache {
namespace {

constexpr uint32_t kBatchesPerPassiveCheckpoint = 8;

constexpr const char kInsertOk[] =
    "INSERT OR REPLACE INTO files\n"
    "                         (path, file_id, size_bytes, mtime_ns, schema_version, pipeline_id,\n"
    "                          algo_version, last_seen_epoch, scan_state, error, orientation,\n"
    "                          icc_converted, authoritative, fp_rotations, color_sig, texture,\n"
    "                          sharpness, texture_guard, bit_mix_guard, image_featureless, width,\n"
    "                          height, captured_ns, checksum)\n"
    "                         VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,'ok',NULL,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22)";

constexpr const char kInsertError[] =
    "INSERT OR REPLACE INTO files\n"
    "                         (path, file_id, size_bytes, mtime_ns, schema_version, pipeline_id,\n"
    "                          algo_version, last_seen_epoch, scan_state, error, authoritative, "
    "checksum)\n"
    "                         VALUES (?1,?2,?3,?4,?5,?6,?7,?8,'error',?9,1,?10)";

constexpr const char kTouch[] = "UPDATE files SET last_seen_epoch = ?1 WHERE path = ?2";

Result<sqlite::Statement*, CacheError> prepared(sqlite::Connection& db, sqlite::Statement& slot,
                                                const char* sql) {
  if (!slot.valid()) {
    QUENDRY_TRY_ASSIGN(slot, sqlite::Statement::prepare(db, sql, SQLITE_PREPARE_PERSISTENT));
  }
  slot.reset();
  return &slot;
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// The checksummed fields every row has: the outcome's identity and the cache's versions. The
// outcome must outlive the fields (they view its texts).
template <class Outcome>
RowFields identity_fields(const ScanPhaseState& st, const Outcome& o, std::string_view scan_state) {
  RowFields f;
  f.path = o.path;
  f.file_id = view(o.file_id);
  f.size_bytes = static_cast<int64_t>(o.size_bytes);
  f.mtime_ns = o.mtime_ns;
  f.pipeline_id = st.cache.pipeline_id;
  f.algo_version = st.cache.algo_version;
  f.scan_state = scan_state;
  return f;
}

Result<void, CacheError> bind_identity(sqlite::Statement& s, const ScanPhaseState& st,
                                       const std::string& path,
                                       const std::optional<std::string>& file_id,
                                       uint64_t size_bytes, int64_t mtime_ns) {
  QUENDRY_TRY(s.bind_text(1, path));
  QUENDRY_TRY(bind_optional(s, 2, file_id));
  QUENDRY_TRY(s.bind_int64(3, static_cast<int64_t>(size_bytes)));
  QUENDRY_TRY(s.bind_int64(4, mtime_ns));
  QUENDRY_TRY(s.bind_int64(5, kSchemaVersion));
  QUENDRY_TRY(s.bind_text(6, st.cache.pipeline_id));
  QUENDRY_TRY(s.bind_text(7, st.cache.algo_version));
  QUENDRY_TRY(s.bind_int64(8, st.epoch));
  return {};
}

Result<void, CacheError> write_decoded(ScanPhaseState& st, const DecodedOutcome& o) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement * s,
                     prepared(st.cache.connection, st.statements.insert_ok, kInsertOk));
  StatementResetter resetter(*s);
  std::array<std::array<uint32_t, 4>, 4> bits{};
  for (size_t r = 0; r < 4; ++r) bits[r] = o.fingerprints[r].bits;
  const FpRotations fp = encode_fp_rotations(bits);
  const auto& zero = o.fingerprints[0];
  const auto texture = encode_f64(zero.texture);
  const auto sharpness = encode_f64(zero.sharpness);
  const auto guard = encode_f64(o.texture_guard);
  const int64_t orientation = o.orientation, icc = o.icc_converted ? 1 : 0,
                authoritative = o.authoritative ? 1 : 0, bit_mix = o.bit_mix_guard,
                featureless = o.image_featureless ? 1 : 0, width = o.width, height = o.height;

  RowFields f = identity_fields(st, o, "ok");
  f.orientation = orientation;
  f.icc_converted = icc;
  f.authoritative = authoritative;
  f.bit_mix_guard = bit_mix;
  f.image_featureless = featureless;
  f.width = width;
  f.height = height;
  f.captured_ns = o.captured_ns;
  f.blobs = RowBlobs{fp, zero.color_sig, texture, sharpness, guard};

  QUENDRY_TRY(bind_identity(*s, st, o.path, o.file_id, o.size_bytes, o.mtime_ns));
  QUENDRY_TRY(s->bind_int64(9, orientation));
  QUENDRY_TRY(s->bind_int64(10, icc));
  QUENDRY_TRY(s->bind_int64(11, authoritative));
  QUENDRY_TRY(s->bind_blob(12, fp));
  QUENDRY_TRY(s->bind_blob(13, zero.color_sig));
  QUENDRY_TRY(s->bind_blob(14, texture));
  QUENDRY_TRY(s->bind_blob(15, sharpness));
  QUENDRY_TRY(s->bind_blob(16, guard));
  QUENDRY_TRY(s->bind_int64(17, bit_mix));
  QUENDRY_TRY(s->bind_int64(18, featureless));
  QUENDRY_TRY(s->bind_int64(19, width));
  QUENDRY_TRY(s->bind_int64(20, height));
  QUENDRY_TRY(bind_optional(*s, 21, o.captured_ns));
  QUENDRY_TRY(s->bind_int64(22, static_cast<int64_t>(row_checksum(f))));
  return run(*s);
}

Result<void, CacheError> write_failed(ScanPhaseState& st, const FailedOutcome& o) {
  QUENDRY_TRY_ASSIGN(sqlite::Statement * s,
                     prepared(st.cache.connection, st.statements.insert_error, kInsertError));
  StatementResetter resetter(*s);
  RowFields f = identity_fields(st, o, "error");
  f.error = o.message;
  f.authoritative = 1;
  QUENDRY_TRY(bind_identity(*s, st, o.path, o.file_id, o.size_bytes, o.mtime_ns));
  QUENDRY_TRY(s->bind_text(9, o.message));
  QUENDRY_TRY(s->bind_int64(10, static_cast<int64_t>(row_checksum(f))));
  return run(*s);
}

Result<void, CacheError> write_hit(ScanPhaseState& st, const CacheHitOutcome& o) {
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
          if constexpr (std::is_same_v<T, DecodedOutcome>)
            return write_decoded(st, o);
          else if constexpr (std::is_same_v<T, FailedOutcome>)
            return write_failed(st, o);
          else
            return write_hit(st, o);
        },
        outcome);
    QUENDRY_TRY(r);
  }
  return {};
}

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
  QUENDRY_TRY_ASSIGN(auto txn, sqlite::Transaction::begin(st.cache.connection,
                                                          sqlite::Transaction::Mode::Deferred));
  QUENDRY_TRY(check_lease(st));
  // From here on the outcomes belong to this batch: a failure discards them, never requeues.
  std::vector<FileOutcome> taken = std::move(st.pending);
  st.pending.clear();
  QUENDRY_TRY(write_batch_rows(st, taken));
  QUENDRY_TRY(extra());
  QUENDRY_TRY(txn.commit());
  return taken.size();
}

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

Result<void, CacheError> flush_batch(ScanPhase& phase) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  if (st.pending.empty()) return {};
  QUENDRY_TRY(write_transaction(st, [] { return Result<void, CacheError>(); }));
  ++st.committed_batches;
  ++st.batches_since_checkpoint;
  if (st.batches_since_checkpoint >= kBatchesPerPassiveCheckpoint) {
    QUENDRY_TRY(passive_checkpoint(st.cache.connection));
    st.batches_since_checkpoint = 0;
  }
  return {};
}

Result<void, CacheError> queue_outcome(ScanPhase& phase, FileOutcome outcome) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  if (st.pending.capacity() < st.batch_size && st.batch_size <= 4096)
    st.pending.reserve(st.batch_size);
  st.pending.push_back(std::move(outcome));
  if (st.pending.size() < st.batch_size) return {};
  return flush_batch(phase);
}

Result<void, CacheError> commit_with_checkpoint(ScanPhase& phase, uint64_t seq,
                                                std::string_view payload) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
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
  if (written > 0) ++st.committed_batches;
  return {};
}

Result<void, CacheError> complete_scan(ScanPhase phase) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  QUENDRY_TRY(flush_batch(phase));
  sqlite::Connection& db = st.cache.connection;
  auto record = [&]() -> Result<void, CacheError> {
    QUENDRY_TRY_ASSIGN(auto txn,
                       sqlite::Transaction::begin(db, sqlite::Transaction::Mode::Deferred));
    QUENDRY_TRY_ASSIGN(int64_t deleted, delete_own_lease(db, st.lease));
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
  if (auto r = record(); !r) return r;
  st.released = true;
  st.statements = WriterStatements{};
  return truncate_checkpoint(db);
}

Result<void, CacheError> finish_scan_without_completion(ScanPhase phase) {
  ScanPhaseState& st = ScanPhaseAccess::of(phase);
  QUENDRY_TRY(flush_batch(phase));
  sqlite::Connection& db = st.cache.connection;
  QUENDRY_TRY_ASSIGN(int64_t deleted, delete_own_lease(db, st.lease));
  if (deleted != 1) return err(CacheError::writer_lease_lost(st.lease));
  st.released = true;
  st.statements = WriterStatements{};
  return truncate_checkpoint(db);
}

}  // namespace quendry::cache
