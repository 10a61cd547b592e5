// Test support: whether two folder tables hold the same values, field by field.
#pragma once

#include "app/review/group_view.h"

namespace quendry::review::testing {

inline bool same_folder_table(const FolderTable& a, const FolderTable& b) {
  return a.folders == b.folders && a.total_bytes == b.total_bytes && a.largest == b.largest &&
         a.folder_count == b.folder_count && a.first_member == b.first_member &&
         a.member_folder == b.member_folder && a.lowered == b.lowered &&
         a.lowered_begin == b.lowered_begin;
}

}  // namespace quendry::review::testing
