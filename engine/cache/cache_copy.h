// A copy of a library's fingerprint cache for the same library known under another name: the
// cache an earlier version kept under another text of the library folder's volume, or under its
// device number (which another disk may share: its rows are checked one by one when used, against
// the file's path, id, size and time, so another disk's rows are never taken for this one's).
#pragma once

#include <string>

#include "engine/cache/cache_error.h"
#include "engine/platform/result.h"

namespace quendry::cache {

// Makes `to` (which must not exist) a consistent snapshot of the cache at `from`, read without
// its lease and without changing it, under an incarnation of its own and with no completion
// record: no scan of the original vouches for the copy. A temporary file beside `to` is used and
// removed; `to` appears whole or not at all.
Result<void, CacheError> copy_cache(const std::string& from, const std::string& to);

}  // namespace quendry::cache
