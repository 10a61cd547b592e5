// The per-library dismissal file: where it lives, loading it (a damaged file is moved aside,
// never overwritten), saving it atomically, and dismissing or undismissing a group with a save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/review/dismiss.h"

namespace quendry::review {

// The file the last release kept a library's dismissals in, named after the root folder's device
// number: another disk given that number shares it, so only the records whose members are among
// this library's files are this library's, and a disk with files of the same inodes, sizes and
// times (a backup made with cp -a) may claim them too: they are copied, never taken from it.
struct DeviceNumberDismissals {
  std::string path;
  std::string device;  // the device number its fingerprints carry
  bool operator==(const DeviceNumberDismissals&) const = default;
};

// The library a dismissal file was named after: its root, and the root's id the name was made
// from, read when the scan began.
struct LibraryName {
  std::string root;
  std::string root_id;
  bool operator==(const LibraryName&) const = default;
};

// A library's dismissal file, and the name it was made from.
struct LibraryDismissalFile {
  std::string path;
  LibraryName library;
};

struct DismissalStore {
  std::vector<DismissalRecord> records;
  std::optional<std::string> path;
  // The library the file is named after; nothing where the store is not a library's (the demo's).
  // On a volume without a lasting name the root's id is one of its mount, which on some kernels
  // changes with any mount or unmount: the next scan then reads the file of the new name, and
  // matches fingerprints of the new name, so a dismissal made after the change would not last.
  std::optional<LibraryName> named_after;
  // Set when an unreadable file could not be moved aside: saving would destroy it, so saves
  // are refused with this text for the life of the store.
  std::optional<std::string> save_blocked;
  // The last release's file to copy this library's records from, once its files are known.
  std::optional<DeviceNumberDismissals> kept_by_device_number;
  // The dismissals and undismissals whose save failed, by group index: the file does not hold
  // them, so they hold only until the next scan or until the program closes. A later save that
  // succeeds writes them all.
  std::vector<UnsavedDismissalDto> unsaved;

  bool operator==(const DismissalStore&) const = default;
};

// Files larger than this are treated as unreadable rather than parsed.
inline constexpr uint64_t kMaxDismissalFileBytes = 64ull << 20;

// <settings>/dismissals/<first 16 hex digits of SHA-256(key)>.json
std::string dismissals_path(std::string_view settings_folder, std::string_view library_key);
// Keyed by the root folder's stable file id, or on a volume without a lasting name by its id of
// this mount alone (the file then belongs to that mount); "cannot stat library root {}: {}" on
// failure. A file kept under another text of the root's volume (volume_text.h) is moved there
// first.
Result<LibraryDismissalFile, std::string> library_dismissal_file(std::string_view settings_folder,
                                                                 std::string_view library_root);
// The path of library_dismissal_file.
Result<std::string, std::string> library_dismissals_path(std::string_view settings_folder,
                                                         std::string_view library_root);

// The last release's file of the library's root, when there is one under a name that is not the
// root's id now and the library has not copied its records from it yet.
std::optional<DeviceNumberDismissals> device_number_dismissals(std::string_view settings_folder,
                                                               std::string_view library_root);

// Copies into the store, from the last release's file it names, the records whose every member
// is one of `library_files` (the library's files as scanned, by inode, size and modification
// time), each fingerprint named as that file is now; saves the store, then marks the old file as
// copied for this library, so that no later scan copies again (a record the person undismissed
// meanwhile stays undismissed). The old file is left as it is, for any other disk that may claim
// its records. Answers how many were copied; a store without such a file copies none.
size_t adopt_device_number_dismissals(DismissalStore& store,
                                      const std::vector<MemberFingerprint>& library_files);

// A missing file gives an empty store. A file that exists but cannot be read or parsed is moved
// aside ("<name>.unreadable-<unix time>") with a line on standard error, and the store starts
// empty; its original bytes are never overwritten.
DismissalStore load_dismissal_records(const std::string& path);
// The same for a library's file, the store knowing the name it was made from.
DismissalStore load_dismissal_records(const LibraryDismissalFile& file);

// Replaces the file atomically (temporary file beside it, fsync, rename, fsync of the folder).
// Answers the error text on failure; the previous file is then left as it was.
Result<void, std::string> save_dismissals(const DismissalStore& store);

// dismiss_group_in / undismiss_group_in, then a save when the records changed. A failed save is
// reported on standard error, in the answer's save_error and in the store's unsaved list, and the
// change stands for this session.
//
// Where the library's name changed since its file was named (named_after), no later scan reads
// the file or matches its fingerprints, so nothing is saved: a dismissal is reported as a failed
// save with that cause, and an undismissal holds as it is (no later scan dismisses the group
// again), so it is not reported.
Result<DismissalChangeDto, CommandError> dismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles,
    uint64_t now_unix);

Result<DismissalChangeDto, CommandError> undismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles);

}  // namespace quendry::review
