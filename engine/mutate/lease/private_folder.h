// The private data folder ("locks" and "journals"), proven trustworthy on every call; a file's
// stable identity as this subsystem reads it; and where a library's journal lives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/mutate/mutate_error.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

inline constexpr std::string_view kLocksDir = "locks";
inline constexpr std::string_view kJournalsDir = "journals";
// The file name a caller joins to the library root to form the anchor path.
inline constexpr std::string_view kJournalAnchorName = "brevalith-journal-anchor";

// Creates (0700) if missing, resolves and validates <private root>/brevalith/<sub>; answers its
// canonical path. Nothing is cached: the proof is repeated on every call.
Result<std::string, MutateError> private_data_dir(std::string_view sub);

// The same folder when it exists, proven the same way, without creating anything; nothing when it
// does not exist.
Result<std::optional<std::string>, MutateError> existing_private_data_dir(std::string_view sub);

// The stable file id (file_id.h) of what the path names now (following links); nothing when
// unreadable.
std::optional<std::string> stable_file_id(const std::string& path);
// The same for an open descriptor, without opening or closing anything.
std::optional<std::string> handle_file_id(int fd);

}  // namespace quendry::mutate
