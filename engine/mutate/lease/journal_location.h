// Where a library's journal lives: a name of the library folder's identity in the private
// "journals" folder. A journal kept under another name of the same folder is moved there: one
// kept under another text of the folder's volume (volume_text.h), and one the last release kept
// under the folder's device number once a photo of its runs shows it is this disk's (another disk
// given that number, with a folder of the same inode at the same place, would find the same name).
#pragma once

#include <optional>
#include <string>

#include "engine/mutate/mutate_error.h"
#include "engine/mutate/removal/disk_proof.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

// <journals>/<first 32 hex digits of SHA-256("brevalith-journal-v2:" + id of the canonical
// library folder)>.db, the library folder being the anchor path's parent. A journal kept under
// another name of the same folder is moved there first (journal_location.h). A library folder on a
// volume without a name that lasts across mounts has none (UntrustedLockDir): one named for its
// mount could not be found again once the disk is put back.
Result<std::string, MutateError> journal_path_for_library(const std::string& anchor_path);

// Where the library's journal is, when one exists: the same name, found without creating any
// folder (a journal kept under another name of the folder is moved there first). Nothing when the
// private folder or the journal file does not exist, or the folder's volume has no lasting name;
// an error when the folder exists but cannot be trusted or the library cannot be identified.
Result<std::optional<std::string>, MutateError> existing_journal_path_for_library(
    const std::string& anchor_path);

// What the journal the last release kept under the library folder's device number finds on the
// disk at hand (disk_proof.h): where it is, or where its disk took it (OnThisDisk when that is
// this library's own journal); nothing when there never was one, or where it went is not known.
// The last release kept its other stores of the folder under the same number, so a disk that the
// journal finds only lookalikes of its photos on (a `cp -a` backup of its disk) is no more theirs
// than the journal's. Changes nothing.
Result<std::optional<JournalPhotos>, MutateError> last_release_journal_photos(
    const std::string& anchor_path);

}  // namespace quendry::mutate
