// File id text, canonical paths and modification times.
#include "engine/platform/file_id.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "engine/platform/syscalls.h"
#include "engine/platform/volume_id.h"
#include "engine/platform/volume_text.h"

namespace quendry {

namespace {

// An id beginning with this prefix is a mount id, and stored_id_names then refuses it the
// device-number match.
constexpr std::string_view kMountPrefix = "mount-";

// Nothing when the volume is unidentified. On a PathBelowRoot volume the path key replaces the
// inode, so the id is "<volume text>:<key>"; otherwise volume text "v" and inode 42 give "v:42".
std::optional<std::string> id_on(const VolumeId& volume, const struct stat& st, int dirfd,
                                 const char* name) {
  if (!volume.identified()) return std::nullopt;
  if (volume.file_key == FileKey::PathBelowRoot) {
    auto key = path_key_of(st, dirfd, name);
    if (!key) return std::nullopt;
    return volume.text + ":" + *key;
  }
  return volume.text + ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
}

}  // namespace

// An identified volume that is not lasting still gives nothing here.
std::optional<std::string> stable_file_id_text(const struct stat& st, int dirfd, const char* name) {
  const VolumeId volume = volume_id_of(st, dirfd, name);
  if (!volume.lasting()) return std::nullopt;
  return id_on(volume, st, dirfd, name);
}

// Unlike stable_file_id_text, a volume that is not lasting still yields an id.
std::optional<std::string> mounted_file_id_text(const struct stat& st, int dirfd,
                                                const char* name) {
  return id_on(volume_id_of(st, dirfd, name), st, dirfd, name);
}

bool is_mount_file_id(std::string_view id) {
  return id.starts_with(kMountPrefix);
}

// Nothing when the path cannot be stat'ed, its volume is unidentified, or the volume carries no
// not_lasting reason.
std::optional<NoLastingName> volume_not_lasting(const std::string& path) {
  auto st = sys::stat(path);
  if (!st) return std::nullopt;
  const VolumeId volume = volume_id_of(*st, AT_FDCWD, path.c_str());
  if (!volume.identified() || !volume.not_lasting) return std::nullopt;
  return NoLastingName{*volume.not_lasting, volume.mount_name_span};
}

// Never empty: with no volume id it falls back to the "<st_dev>:<st_ino>" form.
std::string file_id_text(const struct stat& st, int dirfd, const char* name) {
  if (auto id = mounted_file_id_text(st, dirfd, name)) return std::move(*id);
  return device_number_file_id(st);
}

std::string file_id_text(const struct stat& st, const std::string& path) {
  return file_id_text(st, AT_FDCWD, path.c_str());
}

// ENODATA here means the descriptor's volume gives no id, not that the fstat failed.
Result<std::string, OsError> file_id_of_fd(int fd) {
  auto st = sys::fstat(fd);
  if (!st) return err(st.error());
  auto id = mounted_file_id_text(*st, fd, nullptr);
  if (!id) return err(OsError{ENODATA});
  return std::move(*id);
}

Result<std::string, OsError> file_id_of_path(const std::string& path) {
  auto st = sys::stat(path);
  if (!st) return err(st.error());
  auto id = mounted_file_id_text(*st, AT_FDCWD, path.c_str());
  if (!id) return err(OsError{ENODATA});
  return std::move(*id);
}

// Keeps the last colon and what follows, then joins it to each earlier volume text: "v2:42" with
// earlier text "v1" gives "v1:42". Empty when the id has no colon.
std::vector<std::string> earlier_text_file_ids(const struct stat& st, int dirfd, const char* name,
                                               std::string_view id) {
  const size_t colon = id.rfind(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view file_part = id.substr(colon);
  std::vector<std::string> out;
  for (const std::string& text : volume_id_of(st, dirfd, name).earlier_texts)
    out.push_back(text + std::string(file_part));
  return out;
}

std::string device_number_file_id(const struct stat& st) {
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// Equal texts always match; otherwise the inodes must be equal and volume_text_names must accept
// the two volume parts.
bool id_text_names(std::string_view stored, std::string_view current) {
  if (stored == current) return true;
  auto was = split_file_id(stored);
  auto now = split_file_id(current);
  return was && now && was->inode == now->inode && volume_text_names(was->volume, now->volume);
}

// A stored device-number id still matches when it equals the id built from this stat's device and
// inode, unless the current id is a mount id.
bool stored_id_names(std::string_view stored, std::string_view current, const struct stat& st) {
  if (id_text_names(stored, current)) return true;
  if (is_mount_file_id(current)) return false;
  auto parts = split_file_id(stored);
  return parts && is_device_number_volume(parts->volume) && stored == device_number_file_id(st);
}

// Splits at the last colon, so a volume text may hold colons: "a:b:7" gives volume "a:b" and inode
// 7. An empty volume, an empty inode or trailing characters such as "v:7x" give nothing.
std::optional<FileIdParts> split_file_id(std::string_view id) {
  const size_t colon = id.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  FileIdParts parts;
  parts.volume = id.substr(0, colon);
  const char* begin = id.data() + colon + 1;
  const char* end = id.data() + id.size();
  auto [ptr, ec] = std::from_chars(begin, end, parts.inode);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return parts;
}

Result<std::string, OsError> canonical_path(const std::string& path) {
  return sys::realpath(path);
}

Result<std::string, OsError> path_of_fd(int fd) {
  return sys::readlink("/proc/self/fd/" + std::to_string(fd));
}

int64_t mtime_ns_of(const struct stat& st) {
  // Times before 1970 read as 0.
  if (st.st_mtim.tv_sec < 0) return 0;
  // Seconds beyond what 64-bit nanoseconds can hold saturate rather than wrap.
  constexpr int64_t kMaxSec = INT64_MAX / 1000000000LL;
  if (st.st_mtim.tv_sec >= kMaxSec) return INT64_MAX;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL +
         static_cast<int64_t>(st.st_mtim.tv_nsec);
}

}  // namespace quendry
