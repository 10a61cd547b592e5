// libFuzzer target: decoding `files` rows of the fingerprint cache. The input becomes the values
// of one row (any value SQLite's STRICT columns admit, NULLs in NOT NULL columns aside), with a
// checksum that matches the row when the input asks for one; the trusted lookup and the epoch
// load must read it without fault, and only a row whose checksum verifies may be trusted.
// links: quendry_cache
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/cache/internal/sql.h"
#include "engine/cache/row_checksum.h"
#include "engine/cache/rows.h"
#include "engine/cache/store.h"

namespace {

using namespace quendry::cache;

// One pipeline, algorithm and path are shared by the store, the row written and the lookup, so
// each input's row is the one looked up and loaded.
constexpr char kPipeline[] = "fuzz-pipeline/1";
constexpr char kAlgo[] = "fuzz-algo/1";
constexpr char kPath[] = "/lib/a.jpg";

// Takes bytes off the front of the input; runs dry into zeros.
class Bytes {
 public:
  Bytes(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint8_t byte() {
    // An exhausted input yields zeros, so even an empty input builds a whole row.
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  // Eight bytes, read big-endian. The low two bits choose the range: 0 gives the top 4 bits (0 to
  // 15), 1 the negated top 2 bits (0 to -3), 2 or 3 the whole value. For example
  // 0xC000000000000001 gives -3.
  int64_t integer() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    // Small values more often than not: they are the ones the checks distinguish.
    switch (v & 3) {
      case 0:
        return static_cast<int64_t>(v >> 60);
      case 1:
        return -static_cast<int64_t>(v >> 62);
      default:
        return static_cast<int64_t>(v);
    }
  }
  std::vector<uint8_t> blob() {
    // The length is 0 to 79 bytes, from one length byte.
    size_t len = byte() % 80;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < len; ++i) out.push_back(byte());
    return out;
  }
  std::string text() {
    // The bytes are taken as they are, NULs and invalid UTF-8 included.
    std::vector<uint8_t> b = blob();
    return std::string(b.begin(), b.end());
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

struct Store {
  std::string dir;
  std::string path;
  std::optional<FingerprintCache> cache;
};

Store* open_store() {
  auto* s = new Store;
  // mkdtemp fills in the X's in place; the fuzzer cannot run without the directory, so failure
  // traps.
  char tmpl[] = "/tmp/quendry-fuzz-cache-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) __builtin_trap();
  s->dir = tmpl;
  s->path = s->dir + "/cache.db";
  auto opened = open_cache(s->path, kPipeline, kAlgo);
  if (!opened) __builtin_trap();
  s->cache.emplace(std::move(opened->cache));
  // The exit handler is a lambda without captures, so it can be registered with atexit; the
  // directory's name reaches it through this static copy.
  static std::string dir = s->dir;
  std::atexit([] {
    for (const char* name :
         {"/cache.db", "/cache.db-wal", "/cache.db-shm", "/cache.db.arbiter", "/cache.db.holder"})
      ::unlink((dir + name).c_str());
    ::rmdir(dir.c_str());
  });
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Opened once, on the first input; every later input writes into the same database.
  static Store* store = open_store();
  quendry::sqlite::Connection& db = store->cache->connection;
  Bytes in(data, size);

  // Bits 0-7 of the first byte and 0-3 of the second say which of the twelve optional columns are
  // NULL.
  const uint8_t nulls = in.byte();
  const uint8_t nulls2 = in.byte();
  auto maybe_int = [&](int bit) -> std::optional<int64_t> {
    // The value is read before the bit is tested, so a NULL does not shift the bytes the later
    // fields take.
    int64_t v = in.integer();
    if (((bit < 8 ? nulls >> bit : nulls2 >> (bit - 8)) & 1) != 0) return std::nullopt;
    return v;
  };
  auto maybe_blob = [&](int bit) -> std::optional<std::vector<uint8_t>> {
    std::vector<uint8_t> v = in.blob();
    if (((bit < 8 ? nulls >> bit : nulls2 >> (bit - 8)) & 1) != 0) return std::nullopt;
    return v;
  };

  // An even byte makes an "ok" row and an odd one an "error" row; the same rule governs file_id
  // and signing below.
  const bool ok_row = (in.byte() & 1) == 0;
  std::optional<std::string> file_id;
  if ((in.byte() & 1) == 0) file_id = in.text();
  const int64_t size_bytes = in.integer();
  const int64_t mtime_ns = in.integer();
  const std::string error = in.text();
  const std::optional<int64_t> orientation = maybe_int(0), icc = maybe_int(1),
                               bit_mix = maybe_int(2), featureless = maybe_int(3),
                               width = maybe_int(4), height = maybe_int(5), captured = maybe_int(6);
  // Only the low bit is kept, so authoritative is 0 or 1.
  const int64_t authoritative = in.integer() & 1;
  const auto fp = maybe_blob(7), color = maybe_blob(8), texture = maybe_blob(9),
             sharpness = maybe_blob(10), guard = maybe_blob(11);
  const bool signed_row = (in.byte() & 1) == 0;

  // f holds the row's values for row_checksum, so a signed row's checksum matches what is
  // inserted.
  RowFields f;
  f.path = kPath;
  if (file_id) f.file_id = *file_id;
  f.size_bytes = size_bytes;
  f.mtime_ns = mtime_ns;
  f.pipeline_id = kPipeline;
  f.algo_version = kAlgo;
  f.scan_state = ok_row ? "ok" : "error";
  // The error text goes only with an error row, as column 9 is bound NULL on an ok row.
  if (!ok_row) f.error = error;
  f.orientation = orientation;
  f.icc_converted = icc;
  f.authoritative = authoritative;
  f.bit_mix_guard = bit_mix;
  f.image_featureless = featureless;
  f.width = width;
  f.height = height;
  f.captured_ns = captured;
  auto span_of = [](const std::optional<std::vector<uint8_t>>& b) {
    return b ? std::span<const uint8_t>(*b) : std::span<const uint8_t>();
  };
  // The blobs take part in the checksum only on an ok row with all five present; the row itself
  // still stores whichever are present.
  if (ok_row && fp && color && texture && sharpness && guard)
    f.blobs =
        RowBlobs{span_of(fp), span_of(color), span_of(texture), span_of(sharpness), span_of(guard)};
  // An unsigned row takes its checksum from the input, which may or may not match the values.
  const int64_t checksum = signed_row ? static_cast<int64_t>(row_checksum(f)) : in.integer();

  // last_seen_epoch is fixed at 1, the epoch load_epoch_rows is asked for below.
  auto st = quendry::sqlite::Statement::prepare(
      db,
      "INSERT OR REPLACE INTO files (path, file_id, size_bytes, mtime_ns, schema_version, "
      "pipeline_id, algo_version, last_seen_epoch, scan_state, error, orientation, "
      "icc_converted, authoritative, fp_rotations, color_sig, texture, sharpness, texture_guard, "
      "bit_mix_guard, image_featureless, width, height, captured_ns, checksum) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
      "?20, ?21, ?22, ?23)");
  if (!st) __builtin_trap();
  bool bound =
      st->bind_text(1, kPath).ok() && bind_optional(*st, 2, file_id).ok() &&
      st->bind_int64(3, size_bytes).ok() && st->bind_int64(4, mtime_ns).ok() &&
      st->bind_int64(5, kSchemaVersion).ok() && st->bind_text(6, kPipeline).ok() &&
      st->bind_text(7, kAlgo).ok() && st->bind_text(8, ok_row ? "ok" : "error").ok() &&
      bind_optional(*st, 9, ok_row ? std::nullopt : std::optional<std::string>(error)).ok() &&
      bind_optional(*st, 10, orientation).ok() && bind_optional(*st, 11, icc).ok() &&
      st->bind_int64(12, authoritative).ok();
  // Parameters 13 to 17 are the five blobs in column order, each NULL where its bit asked for it.
  int index = 13;
  for (const auto* b : {&fp, &color, &texture, &sharpness, &guard}) {
    bound = bound && (*b ? st->bind_blob(index, **b) : st->bind_null(index)).ok();
    ++index;
  }
  bound = bound && bind_optional(*st, 18, bit_mix).ok() &&
          bind_optional(*st, 19, featureless).ok() && bind_optional(*st, 20, width).ok() &&
          bind_optional(*st, 21, height).ok() && bind_optional(*st, 22, captured).ok() &&
          st->bind_int64(23, checksum).ok();
  // Every generated row must bind and insert; a failure here traps.
  if (!bound || !run(*st)) __builtin_trap();
  *st = quendry::sqlite::Statement();

  // A separate read-only handle reads the row back as another reader would.
  auto reader = open_cache_read_only(store->path, kPipeline, kAlgo);
  if (!reader) __builtin_trap();
  // The lookup passes the row's own path, file_id, size and mtime, so whether the row is trusted
  // turns on its contents and checksum alone.
  auto looked = lookup_file(*reader, kPath, file_id, static_cast<uint64_t>(size_bytes), mtime_ns);
  if (!looked) __builtin_trap();
  // Only the low 32 bits of the stored checksum are compared with the recomputed one.
  const bool verifies = static_cast<uint32_t>(checksum) == row_checksum(f);
  // Anything other than a Miss for a row whose checksum fails traps.
  if (looked->kind != CacheLookup::Kind::Miss && !verifies) __builtin_trap();

  auto rows = load_epoch_rows(db, kPipeline, kAlgo, kSchemaVersion, 1);
  if (!rows) __builtin_trap();
  if (rows->size() > 1) __builtin_trap();
  // A loaded row must verify, be ok and be authoritative; at most the one row written may come
  // back.
  if (rows->size() == 1 && (!verifies || !ok_row || authoritative != 1)) __builtin_trap();
  return 0;
}
