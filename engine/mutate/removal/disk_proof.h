// Whether a journal's photos are on the disk at hand: the proof that a journal an earlier version
// named after the library folder's device number belongs to the disk that now has that device
// number. Another disk given the same number and mount point has folders of the same inodes (a
// fresh file system numbers its first folders alike), and a backup of the disk made with `cp -a`
// has files of the same inodes, sizes and times too; only the photo itself was born when the run
// saw it, and only it (or a copy) holds its bytes. So a photo is asked for what settling asks of
// it: its birth time where the run recorded one, else its bytes; and the photos with a birth time
// are asked first, since a copy holds the others' bytes as well.
#pragma once

#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate {

enum class JournalPhotos {
  // A photo some run recorded is here, as settling tells it (at its name, under one of its safety
  // links, or in a trash this user owns on its volume): the journal is this disk's.
  OnThisDisk,
  // None is, but files with a recorded photo's inode, size and time are here, born at another
  // time (or holding other bytes): this disk holds copies of the journal's disk's files (a
  // `cp -a` backup), not the photos.
  OnlyLookalikes,
  // Nothing here has a recorded photo's inode, size and time.
  NotHere,
};

// Where the journal's photos are, from the journal on `db` and the disk. Changes nothing.
Result<JournalPhotos, sqlite::Failure> journal_photos_on_disk(const sqlite::Connection& db);

}  // namespace quendry::mutate
