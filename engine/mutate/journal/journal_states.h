// The states a journal row moves through: removal items and copy rows, with their stored texts.
#pragma once

#include <optional>
#include <string_view>

namespace quendry::mutate {

// Stored in `items.state`. "planned" and "trashing" are the non-terminal states; the order is
// part of the contract (error texts print the target by it).
enum class JournalItemState { Planned, Trashing, Trashed, Failed, Skipped, Indeterminate };

std::string_view item_state_text(JournalItemState state);
// The state of a stored text; nothing for any other text.
std::optional<JournalItemState> parse_item_state(std::string_view text);
bool item_state_is_terminal(JournalItemState state);

// Stored in `copies.state`.
enum class CopyState { Planned, Copying, Copied, Skipped, Failed };

std::string_view copy_state_text(CopyState state);
std::optional<CopyState> parse_copy_state(std::string_view text);

}  // namespace quendry::mutate
