// Shared fixtures of the cache tests: synthetic outcomes and raw SQL access (the scratch folder is
// the shared one).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/cache/cache.h"
#include "engine/cache/internal/sql.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::cache::testing {

namespace fs = std::filesystem;

// Pipeline and algorithm identifiers that begin_scan passes to open_cache for every cache it
// opens.
inline constexpr const char kPipeline[] = "decode-test/1";
inline constexpr const char kAlgo[] = "fp-test/1";

using TempDir = quendry::testing::Scratch;

// A decoded outcome whose fingerprint words and measures derive from `seed`.
inline DecodedOutcome decoded(const std::string& path, uint32_t seed) {
  // Every derived field differs between seeds. For example, seed 5 gives file_id "7:5", size 1005
  // and an mtime 5 ns past the base.
  DecodedOutcome o;
  o.path = path;
  o.file_id = "7:" + std::to_string(seed);
  o.size_bytes = 1000 + seed;
  o.mtime_ns = 1'600'000'000'000'000'000LL + seed;
  for (size_t r = 0; r < 4; ++r) {
    for (size_t w = 0; w < 4; ++w)
      o.fingerprints[r].bits[w] = seed * 2654435761u + static_cast<uint32_t>(r * 4 + w);
    o.fingerprints[r].texture = 10.0 + seed + static_cast<double>(r);
    o.fingerprints[r].sharpness = 0.5 * seed;
    for (size_t k = 0; k < 12; ++k)
      o.fingerprints[r].color_sig[k] = static_cast<uint8_t>(seed + k + r);
  }
  o.texture_guard = 10.0 + seed;
  // A bit-mix guard of 30 and a texture guard of at least 10 stay clear of the featureless limits
  // in fingerprint.cpp (bit mix below 12 or texture below 4.0).
  o.bit_mix_guard = 30;
  o.width = 640;
  o.height = 480;
  o.authoritative = true;
  o.orientation = 1;
  return o;
}

// The identity fields are derived exactly as in decoded, so a failed and a decoded outcome with
// the same seed share file_id, size and mtime.
inline FailedOutcome failed(const std::string& path, uint32_t seed, std::string message) {
  FailedOutcome o;
  o.path = path;
  o.file_id = "7:" + std::to_string(seed);
  o.size_bytes = 1000 + seed;
  o.mtime_ns = 1'600'000'000'000'000'000LL + seed;
  o.message = std::move(message);
  return o;
}

// A plain read-write connection for inspecting and tampering with a cache behind its back.
inline sqlite::Connection raw_db(const std::string& path) {
  // A failed open is recorded as a non-fatal expectation, and a default-constructed Connection is
  // returned so the test can go on to report more.
  auto db = sqlite::Connection::open(path, kOpenWriteOnly);
  EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().text());
  if (db.ok()) {
    // Lets raw statements wait for a lock held by the cache under test instead of failing as busy
    // straight away.
    EXPECT_TRUE(db->set_busy_timeout(5000).ok());
  }
  return db.ok() ? std::move(db).value() : sqlite::Connection();
}

inline void exec(sqlite::Connection& db, const std::string& sql) {
  auto r = db.exec(sql.c_str());
  // An ASSERT inside a void helper returns only from exec. The calling test keeps running unless
  // it checks for a fatal failure itself.
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text();
}

inline std::optional<std::string> query(sqlite::Connection& db, const std::string& sql) {
  auto r = query_text(db, sql.c_str());
  EXPECT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error().text());
  // A failed query is recorded as a test failure and also yields nullopt.
  return r.ok() ? *r : std::nullopt;
}

inline std::optional<std::string> meta(const std::string& db_path, const std::string& key) {
  sqlite::Connection db = raw_db(db_path);
  // The key is spliced into the SQL as a quoted literal, so it must not contain a single quote.
  return query(db, "SELECT value FROM meta WHERE key = '" + key + "'");
}

inline ScanPhase begin_scan(const std::string& db_path, const std::string& scan_id = "scan-1",
                            uint64_t batch = 64) {
  auto opened = open_cache(db_path, kPipeline, kAlgo);
  EXPECT_TRUE(opened.ok()) << opened.error().text();
  // The opened cache is moved into the phase; `batch` becomes the phase's batch size, 64 unless
  // given.
  auto phase = begin_scan_phase(std::move(opened->cache), batch, scan_id);
  EXPECT_TRUE(phase.ok()) << phase.error().text();
  return std::move(phase).value();
}

}  // namespace quendry::cache::testing
