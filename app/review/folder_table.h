// Building a review's folder table one group at a time, so that a back end generating or
// converting its groups can add each while its members are still in the processor's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/review/group_view.h"
#include "app/review/model.h"

namespace quendry::review {

// Add every group of the review in review order, then take the table: it equals
// build_folder_table over the same groups. Keeps no reference to the groups it is given.
class FolderTableBuilder {
 public:
  // The expected numbers of groups and members; only for reserving memory.
  FolderTableBuilder(size_t groups, size_t members);

  void add_group(const GroupRow& group);
  FolderTable finish() &&;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  FolderTable table_;
  // Folders by first-seen number; the map's nodes own the texts, so views of them stay valid.
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> seen_;
  std::vector<const std::string*> first_seen_;
  std::vector<size_t> counted_in_;  // per first-seen folder: the last group (from 1) counting it
  std::string_view last_folder_;
  uint32_t last_id_ = 0;
  bool has_last_ = false;
};

}  // namespace quendry::review
