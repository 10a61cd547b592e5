// The display texts of CacheError.
#include "engine/cache/cache_error.h"

#include "engine/platform/path_components.h"
#include "engine/platform/utf8.h"

namespace quendry::cache {
namespace {

// Inside "sqlite: {}" when the disk is full: SQLite's own text would say "disk I/O error" for
// some of these, which reads as a failing disk.
constexpr const char* kCachesDiskFullBefore = "the disk holding the caches folder ";
constexpr const char* kCachesDiskFullAfter = " is full";
constexpr const char* kCachesDiskFullNoPath = "the disk holding the caches folder is full";

// Keeps SQLite's message unless the disk is full; then it names the folder that holds the
// database, made printable with utf8_lossy, or gives the fixed text when the failure carries no
// database path.
std::string sqlite_cause(const sqlite::Failure& f) {
  if (!f.disk_full()) return f.message;
  if (f.database.empty()) return kCachesDiskFullNoPath;
  return kCachesDiskFullBefore + utf8_lossy(parent_folder(f.database)) + kCachesDiskFullAfter;
}

}  // namespace

// `links` stays 0. `detail` is either the full-disk text or SQLite's message, so text() gives
// "sqlite: " followed by that text.
CacheError::CacheError(const sqlite::Failure& f)
    : kind(CacheErrorKind::Sqlite), detail(sqlite_cause(f)) {}

std::string CacheError::text() const {
  switch (kind) {
    case CacheErrorKind::Sqlite:
      return "sqlite: " + detail;
    case CacheErrorKind::Io:
      return "io: " + detail;
    case CacheErrorKind::NetworkStorage:
      return "refusing WAL database on network storage: " + detail;
    case CacheErrorKind::HardLinked:
      // For example, detail "/c/x.db" with 2 links reads "refusing hard-linked cache /c/x.db (2
      // links): the path is not a unique database identity".
      return "refusing hard-linked cache " + detail + " (" + std::to_string(links) +
             " links): the path is not a unique database identity";
    case CacheErrorKind::PhaseRefused:
      return "phase refused: lease held (" + detail + ")";
    case CacheErrorKind::HeldByLiveWriter:
      return "cache already held by a live writer (lease " + detail + ")";
    case CacheErrorKind::CompletionRejected:
      return "completion capability rejected: " + detail;
    case CacheErrorKind::WriterLeaseLost:
      return "writer lease lost (was " + detail + "); mutation refused";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; the bare
  // detail is returned.
  return detail;
}

}  // namespace quendry::cache
