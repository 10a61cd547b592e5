// The ordered revalidation checks of a reviewed file.
#include "engine/mutate/removal/revalidate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "engine/mutate/internal/not_found.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {

namespace {

// The bool is changed_since_review: these reasons say the file differs from the reviewed one.
RevalidationFailure file_changed(std::string reason) {
  return {std::move(reason), true};
}
// These reasons only say it could not be checked, not that it changed.
RevalidationFailure not_readable(std::string reason) {
  return {std::move(reason), false};
}

}  // namespace

// Hashing reads the whole file, so it comes last, after the stat, type, size, modification time
// and identity checks have passed.
std::optional<RevalidationFailure> revalidation_failure(const ReviewedFile& reviewed) {
  auto first = sys::lstat(reviewed.path);
  if (!first) {
    // Only "not found" counts as changed; any other stat error leaves the file's state unknown.
    if (detail::is_not_found(first.error().code)) return file_changed("it is missing");
    return not_readable("it cannot be stat'd: " + first.error().text());
  }
  if (S_ISLNK(first->st_mode)) return file_changed("it is now a symlink");
  if (S_ISDIR(first->st_mode)) return file_changed("it is now a directory");
  // Size and modification time are taken from this second lstat, made after the type checks.
  auto live = sys::lstat(reviewed.path);
  if (!live) return not_readable("its live identity cannot be read: " + live.error().text());
  auto live_size = static_cast<uint64_t>(live->st_size);
  if (live_size != reviewed.size_bytes)
    return file_changed("its size changed (" + std::to_string(reviewed.size_bytes) + " → " +
                        std::to_string(live_size) + ")");
  // Compares at nanosecond precision, so any write that updates the time fails here even when the
  // size is unchanged.
  if (static_cast<uint64_t>(mtime_ns_of(*live)) != reviewed.mtime_ns)
    return file_changed("its modification time changed");
  auto live_id = stable_file_id(reviewed.path);
  if (!live_id)
    return not_readable(
        "the live file has no stable id, so it cannot be shown to be the reviewed file");
  // Compares the stored id with the live one, using the live stat as well; a mismatch counts as a
  // different file at the path.
  if (!stored_id_names(reviewed.file_id, *live_id, *live))
    return file_changed("the path now names a different file");
  auto digest = sha256_file(reviewed.path);
  if (!digest) return not_readable("it cannot be hashed: " + digest.error().text());
  if (*digest != reviewed.content_hash) return file_changed("its CONTENT changed since review");
  return std::nullopt;
}

// Drops changed_since_review and keeps only the reason text.
std::optional<std::string> revalidate_member(const ReviewedFile& reviewed) {
  auto failure = revalidation_failure(reviewed);
  if (!failure) return std::nullopt;
  return std::move(failure->reason);
}

Result<ReviewedFile, MutateError> revalidate_before_planning(const std::string& path,
                                                             const std::string& reviewed_file_id,
                                                             const std::string& content_hash) {
  // Non-blocking: a FIFO put in the photo's place must not stall the planner. Nothing is read.
  auto fd = sys::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return err(MutateError::Io{fd.error()});
  auto st = sys::fstat(fd->get());
  const std::string shown = utf8_lossy(path);
  // A failed fstat on the open descriptor is reported as a refusal to plan rather than as an I/O
  // error.
  if (!st)
    return err(MutateError::UnsafePlan{
        shown +
        " has no stable file id on this filesystem, so it cannot be revalidated before removal"});
  // The id comes from the descriptor's own stat, so identity, size and modification time all
  // describe the one file that was opened, not a fresh lookup of the name.
  std::string live_id = file_id_text(*st, fd->get(), nullptr);
  if (!stored_id_names(reviewed_file_id, live_id, *st))
    return err(MutateError::UnsafePlan{
        shown + " is no longer the file that was reviewed (reviewed " + reviewed_file_id +
        ", now " + live_id + "); refusing to plan against a substitute"});
  // Identity, size and time are live, but the hash is the caller's and unchecked, so a later
  // revalidation_failure is what proves the content.
  return ReviewedFile{path, live_id, content_hash, static_cast<uint64_t>(st->st_size),
                      static_cast<uint64_t>(mtime_ns_of(*st))};
}

}  // namespace quendry::mutate
