// Internal to the journal modules: the trash folder each photo a run moved to the trash went to,
// in a table beside `items`, made by the first record of one. A report then knows which trash to
// look in: one it reaches that no longer holds the photo means the photo left the trash, wherever
// another trash of its disk lies. Journals written before it, and photos a recovery pass found in
// a trash, have none: for them every trash a call could have used is still in question.
#pragma once

#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate::detail {

extern const char* const kItemTrashesSchema;

// Whether the journal has its trash-folder table yet.
Result<bool, sqlite::Failure> has_item_trashes_table(const sqlite::Connection& db);

// The file id of the trash folder of item row `i` of `items` as a column (NULL where none was
// recorded), with and without the table.
inline const char* item_trash_dir_id_column(bool with_table) {
  return with_table ? "(SELECT t.trash_dir_id FROM item_trashes t WHERE t.run_id = i.run_id AND "
                      "t.group_id = i.group_id AND t.path = i.path)"
                    : "NULL";
}

}  // namespace quendry::mutate::detail
