// Internal to the journal modules: the trash folder of each photo a run began to move to the
// trash, in a table beside `items`, made by the first record of one: the folder its call will use,
// recorded with the intent where that folder is made already, then the folder it went to, recorded
// with its arrival. A report then knows which trash to look in: one it reaches that no longer
// holds the photo means the photo left the trash, wherever another trash of its disk lies.
// Journals written before it, and calls whose trash was not made yet at their intent, have none:
// for them every trash a call could have used is still in question.
#pragma once

#include <optional>
#include <string>

#include "engine/mutate/removal/trash_folder_record.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate::detail {

extern const char* const kItemTrashesSchema;

// Whether the journal has its trash-folder table yet.
Result<bool, sqlite::Failure> has_item_trashes_table(const sqlite::Connection& db);

// The path and the file id of the trash folder of item row `i` of `items` as two columns (NULL
// where none was recorded), with and without the table.
inline const char* item_trash_columns(bool with_table) {
  return with_table ? "(SELECT t.trash_dir FROM item_trashes t WHERE t.run_id = i.run_id AND "
                      "t.group_id = i.group_id AND t.path = i.path), "
                      "(SELECT t.trash_dir_id FROM item_trashes t WHERE t.run_id = i.run_id AND "
                      "t.group_id = i.group_id AND t.path = i.path)"
                    : "NULL, NULL";
}

// The trash folder recorded for one item; none without a record or without the table.
Result<std::optional<TrashFolderRecord>, sqlite::Failure> read_item_trash(
    const sqlite::Connection& db, const std::string& run_id, const std::string& group_id,
    const std::string& path);

// Records the trash folder of one item in place of any recorded before, the table made first when
// missing; without a folder, removes the item's record. Runs inside the caller's transaction.
Result<void, sqlite::Failure> write_item_trash(sqlite::Connection& db, const std::string& run_id,
                                               const std::string& group_id, const std::string& path,
                                               const std::optional<TrashFolderRecord>& trash);

}  // namespace quendry::mutate::detail
