// Proving that a file on disk is still the file that was reviewed.
#pragma once

#include <optional>
#include <string>

#include "engine/mutate/mutate_error.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// Why a file is not shown to be the reviewed file: the reason, as a short English text, and
// whether the file changed since review (it is gone, another file or no file is at its path, or
// its size, modification time or content differ). A file that could only not be read (or has no
// stable id to tell it by) is not known to have changed.
struct RevalidationFailure {
  std::string reason;
  bool changed_since_review = false;
  bool operator==(const RevalidationFailure&) const = default;
};

// Nothing when the file at `reviewed.path` is still the reviewed file (same identity, size,
// modification time and content hash); otherwise why not. Checks run in a fixed order and the
// first that fails answers.
std::optional<RevalidationFailure> revalidation_failure(const ReviewedFile& reviewed);
// The reason of revalidation_failure alone.
std::optional<std::string> revalidate_member(const ReviewedFile& reviewed);

// The reviewed file with its live size and modification time, once its identity is shown to be
// unchanged. Does not hash: `content_hash` is the one given. Errors: MutateError::Io or
// MutateError::UnsafePlan.
Result<ReviewedFile, MutateError> revalidate_before_planning(const std::string& path,
                                                             const std::string& reviewed_file_id,
                                                             const std::string& content_hash);

}  // namespace quendry::mutate
