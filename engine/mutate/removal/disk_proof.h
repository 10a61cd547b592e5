// Whether a journal's photos are on the disk at hand: the proof that a journal an earlier version
// named after the library folder's device number belongs to the disk that now has that device
// number. Another disk given the same number and mount point has folders of the same inodes (a
// fresh file system numbers its first folders alike), never the same photos.
#pragma once

#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {

// Whether a photo some run of the journal recorded is found by its recorded inode, size and
// modification time: at its name, under one of its safety links, or in a trash this user owns on
// its volume. Reads the journal on `db` and the disk; changes nothing.
Result<bool, sqlite::Failure> journal_photo_on_disk(const sqlite::Connection& db);

}  // namespace quendry::mutate
