// Stored texts of the journal's item and copy states.
#include "engine/mutate/journal/journal_states.h"

#include <array>
#include <cstddef>

namespace quendry::mutate {
namespace {

// Indexed by the enum's value, so the order must match JournalItemState's: Failed is 3 and is
// stored as "failed".
constexpr std::array<std::string_view, 6> kItemTexts = {"planned", "trashing", "trashed",
                                                        "failed",  "skipped",  "indeterminate"};
// Indexed by CopyState; here "skipped" is 3 and "failed" is 4, the reverse of their order in the
// item table.
constexpr std::array<std::string_view, 5> kCopyTexts = {"planned", "copying", "copied", "skipped",
                                                        "failed"};

}  // namespace

std::string_view item_state_text(JournalItemState state) {
  return kItemTexts[static_cast<size_t>(state)];
}

std::optional<JournalItemState> parse_item_state(std::string_view text) {
  // The position of the exact match is the enum value, so "skipped" gives Skipped (4); an unknown
  // or differently cased text gives nothing.
  for (size_t i = 0; i < kItemTexts.size(); ++i)
    if (kItemTexts[i] == text) return static_cast<JournalItemState>(i);
  return std::nullopt;
}

bool item_state_is_terminal(JournalItemState state) {
  // Every state after Trashing is terminal: Trashed, Failed, Skipped and Indeterminate.
  return state != JournalItemState::Planned && state != JournalItemState::Trashing;
}

std::string_view copy_state_text(CopyState state) {
  return kCopyTexts[static_cast<size_t>(state)];
}

std::optional<CopyState> parse_copy_state(std::string_view text) {
  for (size_t i = 0; i < kCopyTexts.size(); ++i)
    if (kCopyTexts[i] == text) return static_cast<CopyState>(i);
  return std::nullopt;
}

}  // namespace quendry::mutate
