// Byte verification for promotion: proves that the members of a group are the files that were
// reviewed and that their bytes are equal, through the same open descriptors throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/verify/read_error.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

struct PromotionInput {
  std::string path;
  std::string file_id;  // recorded at scan, the stable file id (file_id.h)
};

// One record per input. The four optional values are present exactly when the member was hashed;
// `detail` absent means verified, otherwise it is the reason why not.
struct PromotionRecord {
  std::string path;
  std::optional<uint64_t> size_bytes;
  std::optional<int64_t> mtime_ns;     // since 1970, negative before
  std::optional<std::string> file_id;  // read from the open descriptor
  std::optional<std::string> content_hash;
  std::optional<std::string> detail;
  // The system answered an error while the file was opened or read (no permission, not there,
  // an I/O error): nothing was learnt about its bytes, and a later check may succeed. False for
  // what a check found about a file it could read (another file at the path, no identical
  // partner) and for our own refusals (a link, a FIFO where the photo was).
  bool read_failed = false;
};

struct PromotionOutcome {
  std::vector<PromotionRecord> records;  // in input order, one per input
  // Byte-identical classes of at least two input positions, ascending; ordered by digest text,
  // then by the order in which classes were started.
  std::vector<std::vector<size_t>> classes;
};

// Digest of an open file from its current position to its end.
using MemberHasher = std::function<Result<std::string, ReadError>(int fd)>;

// Never fails as a whole: every problem is the `detail` of the member it concerns.
PromotionOutcome promote_group_verified(const std::vector<PromotionInput>& inputs,
                                        const MemberHasher& hasher);

// promote_group_verified with SHA-256 (sha256_open_file).
PromotionOutcome verify_members_for_promotion(const std::vector<PromotionInput>& inputs);

}  // namespace quendry::mutate
