// The fingerprint cache store: the database file, its schema and `meta` keys, and opening it
// (health check, quarantine, recreation) for writing or for lookups.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cache/cache_error.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::cache {

inline constexpr int64_t kSchemaVersion = 6;

// Executed as one batch when a cache is created (1,193 characters, beginning with a newline).
extern const char* const kSchemaScript;

// Side files: each is the resolved database path followed by its suffix.
inline constexpr const char kArbiterSuffix[] = ".arbiter";
inline constexpr const char kHolderSuffix[] = ".holder";
inline constexpr const char kQuarantineSuffix[] = ".corrupt";

// The cache as opened by open_cache: the main connection (WAL, synchronous FULL, foreign keys,
// 30-second busy timeout) and the descriptors it was opened with.
struct FingerprintCache {
  std::string pipeline_id;
  std::string algo_version;
  std::string path;  // resolved
  sqlite::Connection connection;
};

enum class OpenOutcome : uint8_t {
  Created = 0,
  Opened = 1,
  Quarantined = 2,
  SchemaReset = 3,
  IncarnationReset = 4,
};

struct OpenedCache {
  FingerprintCache cache;
  OpenOutcome outcome = OpenOutcome::Created;
};

// A read-only connection for lookups; holds no lock and no lease. Its lookup statement is kept
// and reset after every lookup, so it never pins a WAL snapshot between lookups.
class CacheReader {
 public:
  CacheReader(std::string pipeline_id, std::string algo_version, sqlite::Connection connection)
      : pipeline_id_(std::move(pipeline_id)),
        algo_version_(std::move(algo_version)),
        connection_(std::move(connection)) {}
  CacheReader(CacheReader&&) noexcept = default;
  CacheReader& operator=(CacheReader&&) noexcept = default;
  ~CacheReader() = default;

  const std::string& pipeline_id() const { return pipeline_id_; }
  const std::string& algo_version() const { return algo_version_; }
  sqlite::Connection& connection() { return connection_; }
  sqlite::Statement& lookup_statement() { return lookup_; }
  sqlite::Statement& lookup_by_id_statement() { return lookup_by_id_; }

 private:
  std::string pipeline_id_;
  std::string algo_version_;
  sqlite::Connection connection_;
  // Declared after the connection: finalized before it closes.
  sqlite::Statement lookup_;
  sqlite::Statement lookup_by_id_;
};

Result<OpenedCache, CacheError> open_cache(const std::string& path, const std::string& pipeline_id,
                                           const std::string& algo_version);

Result<CacheReader, CacheError> open_cache_read_only(const std::string& path,
                                                     const std::string& pipeline_id,
                                                     const std::string& algo_version);

}  // namespace quendry::cache
