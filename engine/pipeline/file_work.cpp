// read_and_fingerprint_file.
#include "engine/pipeline/internal/file_work.h"

#include <string>
#include <vector>

#include "engine/core/fingerprint.h"
#include "engine/decode/decode.h"
#include "engine/pipeline/capture_time.h"
#include "engine/platform/whole_file.h"

namespace quendry::pipeline {
namespace {

// The failed outcome carries the file identity from the job as it was queued, not any re-stat
// values.
cache::FileOutcome failed(const ScanJob& job, std::string message) {
  return cache::FailedOutcome{job.path, job.file_id, job.size_bytes, job.mtime_ns,
                              std::move(message)};
}

}  // namespace

// The file is read under a read slot, stat'ed again, its header dimensions read, memory reserved
// for the decoded size, then decoded under a decode slot and fingerprinted. Each failing step
// returns a failed outcome with a prefixed message rather than an error.
cache::FileOutcome read_and_fingerprint_file(const ScanJob& job, MemoryBudget& budget,
                                             SlotSemaphore& read_slots,
                                             SlotSemaphore& decode_slots) {
  std::vector<uint8_t> bytes;
  {
    SlotGuard read_slot = slot_acquire(read_slots);
    auto read = read_whole_file(job.path, budget.per_image_limit());
    if (!read.ok()) return failed(job, "read: " + read.error());
    bytes = std::move(read->bytes);
  }

  auto now = core::stat_file_identity(job.path);
  if (!now.ok()) return failed(job, "re-stat after read: " + now.error().text());
  // A file changed since it was queued still yields an outcome; it is only marked not
  // authoritative.
  const bool authoritative = now->size_bytes == job.size_bytes && now->mtime_ns == job.mtime_ns &&
                             now->file_id == job.file_id && bytes.size() == now->size_bytes;

  // The header is read before decoding so the memory reservation is sized before any pixel memory
  // is allocated.
  auto dims = decode::read_dimensions(bytes);
  if (!dims.ok()) return failed(job, "header: " + dims.error().text);
  const uint64_t w = dims->width;
  const uint64_t h = dims->height;
  const uint64_t footprint = decode_footprint(w, h);
  auto reservation = memory_admission_acquire(budget, footprint);
  if (!reservation.ok()) {
    return failed(job, "memory admission refused: decoded footprint " + std::to_string(footprint) +
                           " bytes exceeds per-image limit " +
                           std::to_string(reservation.error().per_image_limit) +
                           " (checked header " + std::to_string(w) + "x" + std::to_string(h) + ")");
  }

  // The result starts as an error so it can be assigned inside the decode slot's scope.
  Result<decode::CanonicalImage, decode::DecodeFailure> canonical = err(decode::DecodeFailure{});
  {
    SlotGuard decode_slot = slot_acquire(decode_slots);
    canonical = decode::canonicalize_oriented(bytes);
  }
  if (!canonical.ok()) return failed(job, canonical.error().display());

  cache::DecodedOutcome out;
  out.path = job.path;
  out.file_id = job.file_id;
  out.size_bytes = job.size_bytes;
  out.mtime_ns = job.mtime_ns;
  out.fingerprints = core::fingerprint_all_rotations(canonical->rgba);
  out.image_featureless = core::is_featureless(out.fingerprints);
  out.texture_guard = core::texture_guard(out.fingerprints);
  out.bit_mix_guard = core::bit_mix_guard(out.fingerprints);
  const uint8_t o = canonical->orientation;
  // Orientation codes 5 to 8 swap the axes: a 4000x3000 header with code 6 is stored as 3000 wide
  // and 4000 high.
  const bool swapped = o >= 5 && o <= 8;
  out.width = static_cast<uint32_t>(swapped ? h : w);
  out.height = static_cast<uint32_t>(swapped ? w : h);
  out.icc_converted = canonical->icc_converted;
  out.authoritative = authoritative;
  out.orientation = o;
  out.captured_ns = capture_time_of(bytes);
  return out;  // the reservation and the bytes are given back here
}

}  // namespace quendry::pipeline
