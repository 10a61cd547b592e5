// The display texts of CacheError.
#include "engine/cache/cache_error.h"

namespace quendry::cache {

std::string CacheError::text() const {
  switch (kind) {
    case CacheErrorKind::Sqlite:
      return "sqlite: " + detail;
    case CacheErrorKind::Io:
      return "io: " + detail;
    case CacheErrorKind::NetworkStorage:
      return "refusing WAL database on network storage: " + detail;
    case CacheErrorKind::HardLinked:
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
  return detail;
}

}  // namespace quendry::cache
