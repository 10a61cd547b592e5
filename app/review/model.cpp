// Lookups over the review's groups.
#include "app/review/model.h"

namespace quendry::review {

std::optional<size_t> member_index(const GroupRow& group, uint64_t item_id) {
  for (size_t i = 0; i < group.members.size(); ++i)
    if (group.members[i].item_id == item_id) return i;
  return std::nullopt;
}

}  // namespace quendry::review
