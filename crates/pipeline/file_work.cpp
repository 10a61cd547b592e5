// read_and_fingerprint_file.
#include "crates/pipeline/file_work.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "crates/core/fingerprint.h"
#include "crates/pipeline/capture_time.h"
#include "crates/decode/decode.h"
#include "crates/pipeline/image_header.h"
#include "crates/platform/syscalls.h"

namespace quendry::pipeline {
namespace {

cache::FileOutcome failed(const ScanJob& job, std::string message) {
  return cache::FailedOutcome{job.path, job.file_id, job.size_bytes, job.mtime_ns,
                              std::move(message)};
}

// The whole file, or the reason it was not read (without the "read: " prefix). Non-blocking
// so that a FIFO or device put in a photo's place cannot hang a worker; anything but a regular
// file is refused. Reading stops once the file holds more than `limit` bytes, however large it
// claims or grows to be.
Result<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path, uint64_t limit) {
  auto fd = sys::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (!fd.ok()) return err(fd.error().text());
  auto st = sys::fstat(fd->get());
  if (!st.ok()) return err(st.error().text());
  if (!S_ISREG(st->st_mode)) return err(std::string("not a regular file"));
  auto too_large = [&](uint64_t size) {
    return "file of " + std::to_string(size) + " bytes exceeds the per-image limit of " +
           std::to_string(limit) + " bytes";
  };
  const uint64_t claimed = static_cast<uint64_t>(st->st_size);
  if (claimed > limit) return err(too_large(claimed));
  std::vector<uint8_t> bytes(claimed);
  auto n = sys::read_full(fd->get(), bytes.data(), bytes.size());
  if (!n.ok()) return err(n.error().text());
  bytes.resize(*n);
  if (*n < claimed) return bytes;
  // The file may have grown since the fstat: read on to its end, within the limit. Each
  // chunk goes through a buffer of its own first, so that the usual answer (nothing more) does
  // not cost growing, and so copying, the whole file's buffer.
  constexpr size_t kChunk = 64 * 1024;
  std::vector<uint8_t> chunk(kChunk);
  for (;;) {
    auto more = sys::read_full(fd->get(), chunk.data(), kChunk);
    if (!more.ok()) return err(more.error().text());
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*more));
    if (bytes.size() > limit) return err(too_large(bytes.size()));
    if (*more < kChunk) return bytes;
  }
}

}  // namespace

cache::FileOutcome read_and_fingerprint_file(const ScanJob& job, MemoryBudget& budget,
                                             SlotSemaphore& read_slots,
                                             SlotSemaphore& decode_slots) {
  std::vector<uint8_t> bytes;
  {
    SlotGuard read_slot = slot_acquire(read_slots);
    auto read = read_whole_file(job.path, budget.per_image_limit());
    if (!read.ok()) return failed(job, "read: " + read.error());
    bytes = std::move(read).value();
  }

  auto now = core::stat_file_identity(job.path);
  if (!now.ok()) return failed(job, "re-stat after read: " + now.error().text());
  const bool authoritative = now->size_bytes == job.size_bytes && now->mtime_ns == job.mtime_ns &&
                             now->file_id == job.file_id && bytes.size() == now->size_bytes;

  auto dims = read_image_dimensions(bytes);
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
