// Where a cache database really is: symbolic links followed (at most 39), a hard-linked file
// refused, and whether a path lies on network storage (where WAL cannot be trusted).
#pragma once

#include <string>

#include "engine/cache/cache_error.h"
#include "engine/platform/result.h"

namespace quendry::cache {

inline constexpr int kMaxSymlinkHops = 40;

// The canonical path of the database (or of its parent joined with its name when it does not
// exist yet). Never opens the file: a descriptor opened and closed on a database that SQLite
// holds in this process would drop SQLite's POSIX locks on it.
Result<std::string, CacheError> resolve_cache_path(const std::string& path);

// Whether `path`, or its nearest existing ancestor, lies on a network file system.
Result<bool, CacheError> refuse_network_storage(const std::string& path);

}  // namespace quendry::cache
