// Internal to the journal modules: the birth time of each photo a run began to move to the trash,
// in a table beside `items`, made by the first intent that records one. Journals written before
// it, and photos on file systems that keep no birth time, have none: such a photo is told from a
// file that took its inode number by the content hash its item row keeps.
#pragma once

#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate::detail {

extern const char* const kItemBirthsSchema;

// Whether the journal has its birth-time table yet.
Result<bool, sqlite::Failure> has_item_births_table(const sqlite::Connection& db);

// The birth time of item row `i` of `items` as a column (NULL where none was recorded), with and
// without the table.
inline const char* item_birth_column(bool with_table) {
  return with_table ? "(SELECT b.birth_ns FROM item_births b WHERE b.run_id = i.run_id AND "
                      "b.group_id = i.group_id AND b.path = i.path)"
                    : "NULL";
}

}  // namespace quendry::mutate::detail
