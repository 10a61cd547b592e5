// Proving that a file on disk is still the file that was reviewed.
#pragma once

#include <optional>
#include <string>

#include "engine/mutate/mutate_error.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// Nothing when the file at `reviewed.path` is still the reviewed file (same identity, size,
// modification time and content hash); otherwise the reason, as a short English text. Checks run
// in a fixed order and the first that fails answers.
std::optional<std::string> revalidate_member(const ReviewedFile& reviewed);

// The reviewed file with its live size and modification time, once its identity is shown to be
// unchanged. Does not hash: `content_hash` is the one given. Errors: MutateError::Io or
// MutateError::UnsafePlan.
Result<ReviewedFile, MutateError> revalidate_before_planning(const std::string& path,
                                                             const std::string& reviewed_file_id,
                                                             const std::string& content_hash);

}  // namespace quendry::mutate
