// Which stored rows a lookup trusts and a load keeps, and how outcomes reach the table.
#include "engine/cache/rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/cache/tests/test_support.h"

namespace quendry::cache {
namespace {

using namespace testing;
using Bytes = std::vector<uint8_t>;

// Exercises the files table from both sides. Rows inserted directly, each with its own checksum,
// probe what lookup_file trusts and what load_epoch_rows keeps, while outcomes queued through a
// scan phase are read back. RawRow holds one stored row, by default a valid 'ok' row for the test
// pipeline and algorithm at epoch 1. insert computes its checksum with row_checksum before an
// optional hook edits it, so a tampered row stores a checksum that no longer matches its fields.
// RowTableTest gives each case a bare schema-only database and clears files before inserting the
// case's row. The RowWriteTest cases go through begin_scan, queue_outcome and complete_scan, then
// check lookups, compare loads, batch counters and the log file.
Bytes f64_bytes(double v) {
  auto a = encode_f64(v);
  return Bytes(a.begin(), a.end());
}

// A `files` row as stored, written behind the cache's back; its checksum is computed from its
// own fields unless a stale one is forced.
struct RawRow {
  std::string path = "/lib/a.jpg";
  std::optional<std::string> file_id = "7:1";
  int64_t size = 100;
  int64_t mtime = 200;
  // Lookups and loads accept this default, and the 'schema 5' case below is a miss.
  int64_t schema_version = 6;
  std::string pipeline = kPipeline;
  std::string algo = kAlgo;
  // nullopt stores NULL. Lookups ignore the epoch, while loads select epoch 1.
  std::optional<int64_t> epoch = 1;
  std::string state = "ok";
  std::optional<std::string> error;
  std::optional<int64_t> orientation = 6;
  std::optional<int64_t> icc = 1;
  int64_t authoritative = 1;
  // Blob lengths the loader accepts: 64 bytes of fingerprint and 12 of colour signature. The three
  // doubles are 8-byte encodings.
  std::optional<Bytes> fp = Bytes(64, 0xAB);
  std::optional<Bytes> sig = Bytes(12, 3);
  std::optional<Bytes> texture = f64_bytes(2.5);
  std::optional<Bytes> sharpness = f64_bytes(1.5);
  std::optional<Bytes> guard = f64_bytes(2.0);
  std::optional<int64_t> bit_mix = 17;
  std::optional<int64_t> featureless = 0;
  std::optional<int64_t> width = 4;
  std::optional<int64_t> height = 3;
  std::optional<int64_t> captured = 99;
  // Runs after the checksum is taken, so whatever it changes no longer verifies.
  std::function<void(RawRow&)> tamper_after_checksum;

  // An error row carries no decoded values: every optional image field and every blob is NULL.
  static RawRow error_row(std::optional<std::string> message) {
    RawRow r;
    r.state = "error";
    r.error = std::move(message);
    r.orientation = r.icc = r.bit_mix = r.featureless = r.width = r.height = r.captured =
        std::nullopt;
    r.fp = r.sig = r.texture = r.sharpness = r.guard = std::nullopt;
    return r;
  }
};

uint32_t checksum_of(const RawRow& r) {
  auto sv = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  // An absent blob becomes an empty span.
  auto sp = [](const std::optional<Bytes>& b) {
    return b ? std::span<const uint8_t>(*b) : std::span<const uint8_t>();
  };
  RowFields f;
  f.path = r.path;
  f.file_id = sv(r.file_id);
  f.size_bytes = r.size;
  f.mtime_ns = r.mtime;
  f.pipeline_id = r.pipeline;
  f.algo_version = r.algo;
  f.scan_state = r.state;
  f.error = sv(r.error);
  f.orientation = r.orientation;
  f.icc_converted = r.icc;
  f.authoritative = r.authoritative;
  f.bit_mix_guard = r.bit_mix;
  f.image_featureless = r.featureless;
  f.width = r.width;
  f.height = r.height;
  f.captured_ns = r.captured;
  // Blobs enter the checksum only for an 'ok' row, matching error rows that store NULL blobs.
  if (r.state == "ok")
    f.blobs = RowBlobs{sp(r.fp), sp(r.sig), sp(r.texture), sp(r.sharpness), sp(r.guard)};
  return row_checksum(f);
}

void insert(sqlite::Connection& db, RawRow r) {
  const uint32_t checksum = checksum_of(r);
  // The stored checksum describes the row as it was before the hook ran.
  if (r.tamper_after_checksum) r.tamper_after_checksum(r);
  // INSERT OR REPLACE lets a row replace one already stored under the same key.
  auto s = sqlite::Statement::prepare(
      db,
      "INSERT OR REPLACE INTO files (path, file_id, size_bytes, mtime_ns, schema_version, "
      "pipeline_id, algo_version, last_seen_epoch, scan_state, error, orientation, "
      "icc_converted, authoritative, fp_rotations, color_sig, texture, sharpness, "
      "texture_guard, bit_mix_guard, image_featureless, width, height, captured_ns, checksum) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,"
      "?23,?24)");
  ASSERT_TRUE(s.ok()) << s.error().text();
  auto blob = [&](int i, const std::optional<Bytes>& b) {
    // An absent blob binds NULL rather than an empty blob.
    return b ? s->bind_blob(i, *b) : s->bind_null(i);
  };
  ASSERT_TRUE(s->bind_text(1, r.path).ok());
  ASSERT_TRUE(bind_optional(*s, 2, r.file_id).ok());
  ASSERT_TRUE(s->bind_int64(3, r.size).ok());
  ASSERT_TRUE(s->bind_int64(4, r.mtime).ok());
  ASSERT_TRUE(s->bind_int64(5, r.schema_version).ok());
  ASSERT_TRUE(s->bind_text(6, r.pipeline).ok());
  ASSERT_TRUE(s->bind_text(7, r.algo).ok());
  ASSERT_TRUE(bind_optional(*s, 8, r.epoch).ok());
  ASSERT_TRUE(s->bind_text(9, r.state).ok());
  ASSERT_TRUE(bind_optional(*s, 10, r.error).ok());
  ASSERT_TRUE(bind_optional(*s, 11, r.orientation).ok());
  ASSERT_TRUE(bind_optional(*s, 12, r.icc).ok());
  ASSERT_TRUE(s->bind_int64(13, r.authoritative).ok());
  ASSERT_TRUE(blob(14, r.fp).ok());
  ASSERT_TRUE(blob(15, r.sig).ok());
  ASSERT_TRUE(blob(16, r.texture).ok());
  ASSERT_TRUE(blob(17, r.sharpness).ok());
  ASSERT_TRUE(blob(18, r.guard).ok());
  ASSERT_TRUE(bind_optional(*s, 19, r.bit_mix).ok());
  ASSERT_TRUE(bind_optional(*s, 20, r.featureless).ok());
  ASSERT_TRUE(bind_optional(*s, 21, r.width).ok());
  ASSERT_TRUE(bind_optional(*s, 22, r.height).ok());
  ASSERT_TRUE(bind_optional(*s, 23, r.captured).ok());
  // The unsigned 32-bit checksum is stored as a signed 64-bit integer, which keeps it
  // non-negative.
  ASSERT_TRUE(s->bind_int64(24, static_cast<int64_t>(checksum)).ok());
  auto done = run(*s);
  ASSERT_TRUE(done.ok()) << done.error().text();
}

// A bare database with the cache's schema, no WAL and no fsync, for row-level tables.
class RowTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is created by this open, and the schema comes next.
    auto db = sqlite::Connection::open(path_, kOpenMain);
    ASSERT_TRUE(db.ok());
    db_ = std::move(db).value();
    exec(db_, "PRAGMA synchronous = OFF");
    // The cache's own schema script, with no phase, lease or meta setup.
    exec(db_, kSchemaScript);
  }
  CacheReader reader(const std::string& pipeline = kPipeline, const std::string& algo = kAlgo) {
    // Each reader opens its own read-only connection to the same file.
    auto db = sqlite::Connection::open(path_, kOpenReadOnly);
    EXPECT_TRUE(db.ok());
    return CacheReader(pipeline, algo, std::move(db).value());
  }

  TempDir dir_;
  std::string path_ = (dir_ / "rows.db");
  sqlite::Connection db_;
};

// The file as it reads now. The defaults equal RawRow's, so an untouched case is an exact hit.
struct FileState {
  std::optional<std::string> file_id = "7:1";
  uint64_t size = 100;
  int64_t mtime = 200;
};

// row and file edit the defaults. error and outdated are the expected message and
// outdated_file_id.
struct LookupCase {
  const char* name;
  std::function<void(RawRow&)> row;
  std::function<void(FileState&)> file;
  CacheLookup::Kind kind;
  std::string error = {};
  bool outdated = false;
};

TEST_F(RowTableTest, LookupTrustsOnlyRowsThatMatchTheFileAndVerify) {
  using K = CacheLookup::Kind;
  auto none = [](auto&) {};
  // Size, mtime or file id differences miss, while an absent id on either side still hits, except
  // for a file whose id begins 'mount-'. Schema, pipeline, algo, authoritative, the checksum and
  // the blob lengths must all be right, and the epoch is ignored. A file id of 'uuid-' or 'fsid-'
  // form matches a row stored as '7:1' when the part after the colon agrees, and that hit is
  // marked outdated.
  const LookupCase cases[] = {
      {"exact", none, none, K::Record},
      {"size differs", none, [](FileState& f) { f.size = 101; }, K::Miss},
      {"mtime differs", none, [](FileState& f) { f.mtime = 199; }, K::Miss},
      {"file id differs", none, [](FileState& f) { f.file_id = "7:2"; }, K::Miss},
      {"file without id", none, [](FileState& f) { f.file_id.reset(); }, K::Record},
      {"row without id", [](RawRow& r) { r.file_id.reset(); },
       [](FileState& f) { f.file_id = "9:9"; }, K::Record},
      {"schema 5", [](RawRow& r) { r.schema_version = 5; }, none, K::Miss},
      {"other pipeline", [](RawRow& r) { r.pipeline = "decode-test/0"; }, none, K::Miss},
      {"other algo", [](RawRow& r) { r.algo = "fp-test/0"; }, none, K::Miss},
      {"not authoritative", [](RawRow& r) { r.authoritative = 0; }, none, K::Miss},
      {"any earlier epoch", [](RawRow& r) { r.epoch = 12345; }, none, K::Record},
      {"no epoch", [](RawRow& r) { r.epoch.reset(); }, none, K::Record},
      {"tampered fingerprint byte",
       [](RawRow& r) { r.tamper_after_checksum = [](RawRow& t) { (*t.fp)[17] ^= 1; }; }, none,
       K::Miss},
      {"mtime changed with the file",
       [](RawRow& r) { r.tamper_after_checksum = [](RawRow& t) { t.mtime = 300; }; },
       [](FileState& f) { f.mtime = 300; }, K::Miss},
      {"texture of 7 bytes", [](RawRow& r) { r.texture = Bytes(7, 0); }, none, K::Miss},
      {"fingerprint of 65 bytes", [](RawRow& r) { r.fp = Bytes(65, 0); }, none, K::Miss},
      {"ok row without sharpness", [](RawRow& r) { r.sharpness.reset(); }, none, K::Miss},
      {"error row", [](RawRow& r) { r = RawRow::error_row("decode failure: truncated"); }, none,
       K::CachedError, "decode failure: truncated"},
      {"error row without text", [](RawRow& r) { r = RawRow::error_row(std::nullopt); }, none,
       K::CachedError, ""},
      {"error row of another size", [](RawRow& r) { r = RawRow::error_row("bad"); },
       [](FileState& f) { f.size = 1; }, K::Miss},
      // Rows written before volumes were named by their identity carry the device number.
      {"row under the device-number form of the id now", none,
       [](FileState& f) { f.file_id = "uuid-3f41df5f49994b3b98b50004fc34384b:1"; }, K::Record, "",
       true},
      {"error row under the device-number form", [](RawRow& r) { r = RawRow::error_row("x"); },
       [](FileState& f) { f.file_id = "fsid-0011223344556677:1"; }, K::CachedError, "x", true},
      {"device-number form of another inode", none,
       [](FileState& f) { f.file_id = "uuid-3f41df5f49994b3b98b50004fc34384b:2"; }, K::Miss},
      {"row under another volume's identity",
       [](RawRow& r) { r.file_id = "uuid-00000000000000000000000000000001:1"; },
       [](FileState& f) { f.file_id = "uuid-3f41df5f49994b3b98b50004fc34384b:1"; }, K::Miss},
      // A volume without a lasting name: only a row its mount wrote names the file; the cache of
      // its path is every disk's mounted there.
      {"row of another mount", [](RawRow& r) { r.file_id = "mount-8899aabbccddeeff:1"; },
       [](FileState& f) { f.file_id = "mount-0011223344556677:1"; }, K::Miss},
      {"row without id for a file of one mount", [](RawRow& r) { r.file_id.reset(); },
       [](FileState& f) { f.file_id = "mount-0011223344556677:1"; }, K::Miss},
      {"row under a device number for a file of one mount", none,
       [](FileState& f) { f.file_id = "mount-0011223344556677:1"; }, K::Miss},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty table that holds only its own row.
    exec(db_, "DELETE FROM files");
    RawRow row;
    c.row(row);
    insert(db_, row);
    FileState file;
    c.file(file);
    CacheReader r = reader();
    // A CachedError hit carries the stored text, with a NULL error reading as the empty string.
    auto got = lookup_file(r, "/lib/a.jpg", file.file_id, file.size, file.mtime);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->kind, c.kind);
    EXPECT_EQ(got->error, c.error);
    EXPECT_EQ(got->outdated_file_id, c.outdated);
    // Another path misses in every case here, including the ones whose id equals the row's.
    auto absent = lookup_file(r, "/lib/other.jpg", file.file_id, file.size, file.mtime);
    ASSERT_TRUE(absent.ok());
    EXPECT_EQ(absent->kind, K::Miss);
  }
  // The row its own mount wrote names the file there, at its path and renamed.
  exec(db_, "DELETE FROM files");
  RawRow own;
  own.file_id = "mount-0011223344556677:1";
  insert(db_, own);
  CacheReader r = reader();
  for (const char* path : {"/lib/a.jpg", "/lib/renamed.jpg"}) {
    // 100 and 200 are the size and mtime RawRow stores by default.
    auto got = lookup_file(r, path, own.file_id, 100, 200);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->kind, K::Record) << path;
  }
}

TEST_F(RowTableTest, LookupRecordCarriesTheStoredValues) {
  RawRow row;
  // NULL bit_mix and orientation, and featureless 1, to see how the record reads them.
  row.bit_mix.reset();
  row.orientation.reset();
  row.featureless = 1;
  Bytes fp(64);
  for (size_t i = 0; i < fp.size(); ++i) fp[i] = static_cast<uint8_t>(i);
  row.fp = fp;
  insert(db_, row);
  CacheReader r = reader();
  auto got = lookup_file(r, row.path, row.file_id, 100, 200);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->kind, CacheLookup::Kind::Record);
  const CachedFingerprint& fpr = got->record;
  EXPECT_TRUE(std::equal(fp.begin(), fp.end(), fpr.fp_rotations.begin()));
  EXPECT_EQ(fpr.texture, 2.5);
  EXPECT_EQ(fpr.sharpness, 1.5);
  EXPECT_EQ(fpr.texture_guard, 2.0);
  ColorSig threes;
  threes.fill(3);
  EXPECT_EQ(fpr.color_sig, threes);
  // A NULL bit_mix_guard reads as 0 and a NULL orientation reads as 1.
  EXPECT_EQ(fpr.bit_mix_guard, 0u);  // NULL
  EXPECT_EQ(fpr.orientation, 1);     // NULL
  EXPECT_TRUE(fpr.image_featureless);
  // RawRow stores icc as 1 by default.
  EXPECT_TRUE(fpr.icc_converted);
}

struct LoadCase {
  const char* name;
  std::function<void(RawRow&)> row;
  bool loaded;
  bool counted;  // selected but left out as invalid
};

TEST_F(RowTableTest, LoadKeepsOnlyVerifiedRowsOfTheEpoch) {
  auto none = [](RawRow&) {};
  // Another epoch, pipeline or algo, a non-authoritative row, or an error row is not selected and
  // not counted. A selected row that fails its checksum, has a 63-byte fingerprint or an 11-byte
  // signature, or has a width or height that is unpaired or not positive is counted in
  // skipped_invalid. A 7-byte texture loads here, though a lookup misses on it.
  const LoadCase cases[] = {
      {"plain", none, true, false},
      {"other epoch", [](RawRow& r) { r.epoch = 2; }, false, false},
      {"other pipeline", [](RawRow& r) { r.pipeline = "x"; }, false, false},
      {"other algo", [](RawRow& r) { r.algo = "x"; }, false, false},
      {"not authoritative", [](RawRow& r) { r.authoritative = 0; }, false, false},
      {"error row", [](RawRow& r) { r = RawRow::error_row("bad"); }, false, false},
      {"tampered fingerprint byte",
       [](RawRow& r) { r.tamper_after_checksum = [](RawRow& t) { (*t.fp)[0] ^= 0x80; }; }, false,
       true},
      {"tampered size", [](RawRow& r) { r.tamper_after_checksum = [](RawRow& t) { t.size = 1; }; },
       false, true},
      {"fingerprint of 63 bytes", [](RawRow& r) { r.fp = Bytes(63, 1); }, false, true},
      {"colour signature of 11 bytes", [](RawRow& r) { r.sig = Bytes(11, 1); }, false, true},
      {"texture of 7 bytes", [](RawRow& r) { r.texture = Bytes(7, 1); }, true, false},
      {"width without height", [](RawRow& r) { r.height.reset(); }, false, true},
      {"height without width", [](RawRow& r) { r.width.reset(); }, false, true},
      {"width 0", [](RawRow& r) { r.width = 0; }, false, true},
      {"negative height", [](RawRow& r) { r.height = -3; }, false, true},
      {"no dimensions", [](RawRow& r) { r.width.reset(), r.height.reset(); }, true, false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM files");
    RawRow row;
    c.row(row);
    insert(db_, row);
    // Epoch 1 is RawRow's default.
    auto rows = load_epoch_rows(db_, kPipeline, kAlgo, kSchemaVersion, 1);
    ASSERT_TRUE(rows.ok()) << rows.error().text();
    EXPECT_EQ(rows->size(), c.loaded ? 1u : 0u);
    EXPECT_EQ(rows->skipped_invalid, c.counted ? 1u : 0u);
  }
}

TEST_F(RowTableTest, LoadFillsEveryColumnInByteOrderOfPath) {
  // Order is by byte: 'B' (0x42) comes before 'a' (0x61), 'a' comes before 'a/b' as its prefix,
  // and the path starting 0xC3 sorts after every ASCII one.
  const char* paths[] = {"b", "\xC3\xA9", "a/b", "B", "a"};
  for (const char* p : paths) {
    RawRow row;
    row.path = p;
    // 'B' is stored without dimensions or id, and 'a' without captured_ns and with featureless 1.
    if (std::string(p) == "B") row.width.reset(), row.height.reset(), row.file_id.reset();
    if (std::string(p) == "a") row.captured.reset(), row.featureless = 1;
    insert(db_, row);
  }
  auto rows = load_epoch_rows(db_, kPipeline, kAlgo, kSchemaVersion, 1);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->paths, (std::vector<std::string>{"B", "a", "a/b", "b", "\xC3\xA9"}));
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ(rows->fingerprints.size(), 5u);
  EXPECT_EQ(rows->color_sigs.size(), 5u);
  // Index 1 is 'a', the only row stored with featureless 1.
  EXPECT_EQ(rows->featureless, (std::vector<bool>{false, true, false, false, false}));
  // Index 0 is 'B', which has no id and no dimensions.
  EXPECT_EQ(rows->file_ids[0], std::nullopt);
  EXPECT_EQ(rows->file_ids[1], "7:1");
  EXPECT_EQ(rows->sizes[2], 100u);
  EXPECT_EQ(rows->mtimes_ns[3], 200);
  EXPECT_EQ(rows->dimensions[0], std::nullopt);
  EXPECT_EQ(rows->dimensions[1], (std::pair<uint32_t, uint32_t>(4, 3)));
  // 'a' has no captured_ns, while 'a/b' keeps the default 99.
  EXPECT_EQ(rows->captured_ns[1], std::nullopt);
  EXPECT_EQ(rows->captured_ns[2], 99);
  EXPECT_EQ(rows->fingerprints[4][0], 0xAB);
}

// Outcomes written by a scan read back through lookup and load as they went in.
TEST(RowWriteTest, WrittenOutcomesRoundTrip) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  DecodedOutcome a = decoded("/lib/a.jpg", 3);
  a.captured_ns = 1'500'000'000'000'000'000LL;
  a.image_featureless = true;
  a.icc_converted = true;
  a.orientation = 6;
  DecodedOutcome shaky = decoded("/lib/shaky.jpg", 4);
  // Written but not trusted: lookup misses on it and the compare load leaves it out.
  shaky.authoritative = false;
  FailedOutcome bad = failed("/lib/bad.jpg", 5, "header: not an image");
  CompletionCapability cap;
  {
    ScanPhase phase = begin_scan(db);
    for (FileOutcome o : std::initializer_list<FileOutcome>{a, shaky, bad})
      ASSERT_TRUE(queue_outcome(phase, std::move(o)).ok());
    cap = phase.capability();
    ASSERT_TRUE(complete_scan(std::move(phase)).ok());
  }
  auto reader = open_cache_read_only(db, kPipeline, kAlgo);
  ASSERT_TRUE(reader.ok());
  auto hit = lookup_file(*reader, a.path, a.file_id, a.size_bytes, a.mtime_ns);
  ASSERT_TRUE(hit.ok());
  ASSERT_EQ(hit->kind, CacheLookup::Kind::Record);
  std::array<std::array<uint32_t, 4>, 4> bits{};
  for (size_t r = 0; r < 4; ++r) bits[r] = a.fingerprints[r].bits;
  // The stored fingerprint is the four rotations' bit words packed by encode_fp_rotations.
  EXPECT_EQ(hit->record.fp_rotations, encode_fp_rotations(bits));
  // Each rotation takes 16 bytes, so rotation r starts at byte 16*r, and each word's low byte
  // comes first.
  EXPECT_EQ(hit->record.fp_rotations[0], static_cast<uint8_t>(a.fingerprints[0].bits[0]));
  EXPECT_EQ(hit->record.fp_rotations[16], static_cast<uint8_t>(a.fingerprints[1].bits[0]));
  EXPECT_EQ(hit->record.texture, a.fingerprints[0].texture);
  EXPECT_EQ(hit->record.sharpness, a.fingerprints[0].sharpness);
  EXPECT_EQ(hit->record.texture_guard, a.texture_guard);
  EXPECT_EQ(hit->record.color_sig, a.fingerprints[0].color_sig);
  EXPECT_EQ(hit->record.bit_mix_guard, a.bit_mix_guard);
  EXPECT_EQ(hit->record.orientation, 6);
  EXPECT_TRUE(hit->record.image_featureless && hit->record.icc_converted);
  auto shaky_hit =
      lookup_file(*reader, shaky.path, shaky.file_id, shaky.size_bytes, shaky.mtime_ns);
  ASSERT_TRUE(shaky_hit.ok());
  EXPECT_EQ(shaky_hit->kind, CacheLookup::Kind::Miss);
  auto bad_hit = lookup_file(*reader, bad.path, bad.file_id, bad.size_bytes, bad.mtime_ns);
  ASSERT_TRUE(bad_hit.ok());
  EXPECT_EQ(bad_hit->kind, CacheLookup::Kind::CachedError);
  EXPECT_EQ(bad_hit->error, "header: not an image");

  // Only the decoded, authoritative row is selected. The failed and shaky rows are not, so
  // skipped_invalid stays 0.
  auto started = begin_compare_phase(db, kPipeline, kAlgo, cap);
  ASSERT_TRUE(started.ok()) << started.error().text();
  const EpochRows& rows = started->rows;
  ASSERT_EQ(rows.paths, std::vector<std::string>{a.path});
  EXPECT_TRUE(rows.featureless[0]);
  EXPECT_EQ(rows.file_ids[0], a.file_id);
  EXPECT_EQ(rows.sizes[0], a.size_bytes);
  EXPECT_EQ(rows.mtimes_ns[0], a.mtime_ns);
  EXPECT_EQ(rows.dimensions[0], (std::pair<uint32_t, uint32_t>(a.width, a.height)));
  EXPECT_EQ(rows.captured_ns[0], a.captured_ns);
  EXPECT_EQ(rows.skipped_invalid, 0u);
}

// Batches are written when full, counted, and followed by a passive checkpoint every 8.
TEST(RowWriteTest, BatchesAndCheckpointCounters) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  // Batch size 64, so outcomes stay pending until the 64th.
  ScanPhase phase = begin_scan(db, "s", 64);
  sqlite::Connection raw = raw_db(db);
  auto rows = [&] { return query(raw, "SELECT CAST(count(*) AS TEXT) FROM files").value_or(""); };
  for (uint32_t i = 0; i < 63; ++i)
    ASSERT_TRUE(queue_outcome(phase, decoded("/lib/" + std::to_string(i), i)).ok());
  EXPECT_EQ(phase.pending_count(), 63u);
  EXPECT_EQ(rows(), "0");
  ASSERT_TRUE(queue_outcome(phase, decoded("/lib/63", 63)).ok());
  EXPECT_EQ(phase.pending_count(), 0u);
  EXPECT_EQ(phase.committed_batches(), 1u);
  EXPECT_EQ(rows(), "64");

  // Batch size 1, so each outcome is its own batch. The eighth batch brings a passive checkpoint,
  // which sets the count back to 0.
  ScanPhase small = begin_scan((dir / "small.db"), "t", 1);
  for (uint32_t i = 0; i < 7; ++i)
    ASSERT_TRUE(queue_outcome(small, decoded("/x/" + std::to_string(i), i)).ok());
  EXPECT_EQ(small.batches_since_checkpoint(), 7u);
  ASSERT_TRUE(queue_outcome(small, decoded("/x/7", 7)).ok());
  EXPECT_EQ(small.committed_batches(), 8u);
  EXPECT_EQ(small.batches_since_checkpoint(), 0u);

  // A checkpoint with nothing pending writes its row but no batch.
  ASSERT_TRUE(commit_with_checkpoint(small, 8, "{\"committed_records\":8}").ok());
  EXPECT_EQ(small.committed_batches(), 8u);
  sqlite::Connection small_raw = raw_db((dir / "small.db"));
  // The checkpoint row holds the seq and payload the call was given.
  EXPECT_EQ(query(small_raw, "SELECT seq || ' ' || payload FROM checkpoints WHERE scan_id = 't'"),
            "8 {\"committed_records\":8}");
  ASSERT_TRUE(flush_batch(small).ok());  // nothing pending: no transaction, no count
  EXPECT_EQ(small.committed_batches(), 8u);
  ASSERT_TRUE(queue_outcome(small, decoded("/x/8", 8)).ok());
  EXPECT_EQ(small.batches_since_checkpoint(), 1u);
  // Checkpoint rows replace each other and never advance the passive-checkpoint count.
  ASSERT_TRUE(commit_with_checkpoint(small, 10, "{\"state\":\"draining\"}").ok());
  EXPECT_EQ(small.batches_since_checkpoint(), 1u);
  // One row remains: seq 10 replaced seq 8.
  EXPECT_EQ(query(small_raw, "SELECT seq || ' ' || payload FROM checkpoints"),
            "10 {\"state\":\"draining\"}");
}

TEST(RowWriteTest, CheckpointWritesPendingOutcomesAsOneBatch) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  ScanPhase phase = begin_scan(db, "s", 64);
  for (uint32_t i = 0; i < 5; ++i)
    ASSERT_TRUE(queue_outcome(phase, decoded("/lib/" + std::to_string(i), i)).ok());
  // The five pending outcomes go out as one batch with the checkpoint row.
  ASSERT_TRUE(commit_with_checkpoint(phase, 1, "{\"committed_records\":5}").ok());
  EXPECT_EQ(phase.pending_count(), 0u);
  EXPECT_EQ(phase.committed_batches(), 1u);
  // A batch written together with a checkpoint row does not add to the passive-checkpoint count.
  EXPECT_EQ(phase.batches_since_checkpoint(), 0u);
  sqlite::Connection raw = raw_db(db);
  EXPECT_EQ(query(raw, "SELECT CAST(count(*) AS TEXT) FROM files"), "5");
}

// A statement that fails stops its batch: nothing of it is written and its outcomes are gone.
TEST(RowWriteTest, FailedBatchIsRolledBackAndDiscarded) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  // Batch size 3, so the third outcome makes the batch that meets the trigger.
  ScanPhase phase = begin_scan(db, "s", 3);
  {
    sqlite::Connection raw = raw_db(db);
    // The trigger aborts the insert for one path only.
    exec(raw,
         "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.path = '/lib/bad.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  ASSERT_TRUE(queue_outcome(phase, decoded("/lib/a.jpg", 1)).ok());
  ASSERT_TRUE(queue_outcome(phase, failed("/lib/bad.jpg", 2, "read: gone")).ok());
  auto batch = queue_outcome(phase, decoded("/lib/c.jpg", 3));
  ASSERT_FALSE(batch.ok());
  // The error carries the message given to RAISE.
  EXPECT_EQ(batch.error().text(), "sqlite: refused by test");
  EXPECT_EQ(phase.pending_count(), 0u);
  EXPECT_EQ(phase.committed_batches(), 0u);
  sqlite::Connection raw = raw_db(db);
  EXPECT_EQ(query(raw, "SELECT CAST(count(*) AS TEXT) FROM files"), "0");
  // The phase is still usable and its lease intact.
  ASSERT_TRUE(queue_outcome(phase, decoded("/lib/d.jpg", 4)).ok());
  ASSERT_TRUE(flush_batch(phase).ok());
  // Only d is there: a, bad and c were not kept for another try.
  EXPECT_EQ(query(raw, "SELECT path FROM files"), "/lib/d.jpg");
}

// A cache hit only moves the row's epoch; a hit for a path without a row changes nothing.
TEST(RowWriteTest, CacheHitsConfirmRowsInTheNewEpoch) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  DecodedOutcome a = decoded("/lib/a.jpg", 1);
  {
    ScanPhase first = begin_scan(db, "s1");
    ASSERT_TRUE(queue_outcome(first, a).ok());
    ASSERT_TRUE(complete_scan(std::move(first)).ok());
  }
  ScanPhase second = begin_scan(db, "s2");
  CompletionCapability cap = second.capability();
  ASSERT_TRUE(queue_outcome(second, CacheHitOutcome{a.path}).ok());
  ASSERT_TRUE(queue_outcome(second, CacheHitOutcome{"/lib/gone.jpg"}).ok());
  ASSERT_TRUE(complete_scan(std::move(second)).ok());
  // The compare loads epoch 2, so the row appears only if the hit moved it there.
  auto started = begin_compare_phase(db, kPipeline, kAlgo, cap);
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(started->rows.paths, std::vector<std::string>{a.path});
  EXPECT_EQ(started->rows.skipped_invalid, 0u);  // the checksum survived the new epoch
}

// A hit on a row stored under the device-number form of the file's id gives the row the id of
// now, under a checksum that still verifies: the comparison reads the id of now.
TEST(RowWriteTest, AHitGivesARowStoredUnderTheDeviceNumberTheIdOfNow) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  DecodedOutcome a = decoded("/lib/a.jpg", 1);
  {
    ScanPhase first = begin_scan(db, "s1");
    ASSERT_TRUE(queue_outcome(first, a).ok());
    ASSERT_TRUE(complete_scan(std::move(first)).ok());
  }
  // The file's id as it reads now, in a form the stored row does not have.
  const std::string now = "uuid-3f41df5f49994b3b98b50004fc34384b:1";
  {
    auto reader = open_cache_read_only(db, kPipeline, kAlgo);
    ASSERT_TRUE(reader.ok());
    auto seen = lookup_file(*reader, a.path, now, a.size_bytes, a.mtime_ns);
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(seen->kind, CacheLookup::Kind::Record);
    EXPECT_TRUE(seen->outdated_file_id);
  }
  ScanPhase second = begin_scan(db, "s2");
  CompletionCapability cap = second.capability();
  // The hit carries the id of now, and that id is written into the row.
  ASSERT_TRUE(queue_outcome(second, CacheHitOutcome{a.path, now}).ok());
  ASSERT_TRUE(complete_scan(std::move(second)).ok());
  auto started = begin_compare_phase(db, kPipeline, kAlgo, cap);
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(started->rows.paths, std::vector<std::string>{a.path});
  // The loaded row now holds the id of now rather than the one it was stored with.
  EXPECT_EQ(started->rows.file_ids, std::vector<std::optional<std::string>>{now});
  EXPECT_EQ(started->rows.skipped_invalid, 0u);
}

// A volume back at another mount point: the file's path has no row, but the row of its stable id
// under the path it had is trusted (same size and time) and copied to the path of now; a
// device-number id, which another disk may have, finds nothing.
TEST(RowWriteTest, ARowFoundByTheFilesIdUnderAnotherPathIsCopiedToItsPathNow) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  // An id of this 'fsid-' form lets a lookup find the row under another path.
  const std::string id = "fsid-0011223344556677:12";
  DecodedOutcome a = decoded("/media/CARD/DCIM/a.jpg", 1);
  a.file_id = id;
  DecodedOutcome b = decoded("/media/OTHER/b.jpg", 2);
  {
    ScanPhase first = begin_scan(db, "s1");
    ASSERT_TRUE(queue_outcome(first, a).ok());
    ASSERT_TRUE(queue_outcome(first, b).ok());
    ASSERT_TRUE(complete_scan(std::move(first)).ok());
  }
  const std::string moved = "/media/CARD1/DCIM/a.jpg";
  {
    auto reader = open_cache_read_only(db, kPipeline, kAlgo);
    ASSERT_TRUE(reader.ok());
    const struct {
      const char* name;
      std::optional<std::string> file_id;
      uint64_t size;
      // found_at is the path where the trusted row was stored, reported when the hit came through
      // the id.
      std::optional<std::string> found_at;
    } cases[] = {
        {"the same file", id, a.size_bytes, a.path},
        {"another size", id, a.size_bytes + 1, std::nullopt},
        {"no id", std::nullopt, a.size_bytes, std::nullopt},
        {"a device-number id", std::string("7:2"), b.size_bytes, std::nullopt},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // moved has no row of its own, so only the id can lead to a.path's row.
      auto seen = lookup_file(*reader, moved, c.file_id, c.size, a.mtime_ns);
      ASSERT_TRUE(seen.ok());
      EXPECT_EQ(seen->kind, c.found_at ? CacheLookup::Kind::Record : CacheLookup::Kind::Miss);
      EXPECT_EQ(seen->found_at, c.found_at);
    }
  }
  ScanPhase second = begin_scan(db, "s2");
  CompletionCapability cap = second.capability();
  // The hit names the path of now, the id, and the path the row was found at, and the row is
  // copied to moved.
  ASSERT_TRUE(queue_outcome(second, CacheHitOutcome{moved, id, a.path}).ok());
  ASSERT_TRUE(complete_scan(std::move(second)).ok());
  auto started = begin_compare_phase(db, kPipeline, kAlgo, cap);
  ASSERT_TRUE(started.ok());
  // Only moved is loaded for epoch 2. b's row and the row at a.path stayed in epoch 1.
  EXPECT_EQ(started->rows.paths, std::vector<std::string>{moved});
  EXPECT_EQ(started->rows.file_ids, std::vector<std::optional<std::string>>{id});
  EXPECT_EQ(started->rows.skipped_invalid, 0u);
}

// Lookups leave no read open: with a reader still alive, completion empties the log at once
// (an open read would hold the truncating checkpoint for the 30-second busy timeout and leave
// the log full).
TEST(RowWriteTest, ReaderBetweenLookupsDoesNotHoldTheLog) {
  TempDir dir;
  std::string db = (dir / "cache.db");
  // Batch size 4, so outcomes 3, 7 and 11 each complete a batch.
  ScanPhase phase = begin_scan(db, "s", 4);
  auto reader = open_cache_read_only(db, kPipeline, kAlgo);
  ASSERT_TRUE(reader.ok());
  for (uint32_t i = 0; i < 12; ++i) {
    DecodedOutcome o = decoded("/lib/" + std::to_string(i), i);
    ASSERT_TRUE(queue_outcome(phase, o).ok());
    auto seen = lookup_file(*reader, o.path, o.file_id, o.size_bytes, o.mtime_ns);
    ASSERT_TRUE(seen.ok());
    // The walk sees committed batches only.
    EXPECT_EQ(seen->kind, (i % 4 == 3) ? CacheLookup::Kind::Record : CacheLookup::Kind::Miss);
  }
  // Three committed batches have written to the log before completion.
  ASSERT_GT(fs::file_size(db + "-wal"), 0u);
  auto done = complete_scan(std::move(phase));
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(fs::file_size(db + "-wal"), 0u);
}

}  // namespace
}  // namespace quendry::cache
