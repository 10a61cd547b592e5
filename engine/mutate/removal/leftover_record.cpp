// Deciding on, and deleting, a trash record a stopped call left without its file.
#include "engine/mutate/removal/leftover_record.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "engine/mutate/internal/leftover_record_texts.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/trash.h"
#include "engine/platform/unique_fd.h"

namespace quendry::mutate {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::string_view kInfoHeader = "[Trash Info]\n";
// A record this program writes is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxRecordBytes = 64 * 1024;
// A file's times come from the kernel's coarse clock, which lags the clock a run's start is read
// from by up to one timer tick (10 ms at the slowest tick Linux has).
constexpr int64_t kFileClockLagNs = 10'000'000;

// lstat relative to a folder, through the swappable table.
Result<struct stat, OsError> stat_at(int dirfd, const std::string& name) {
  struct stat st {};
  for (;;) {
    if (sys::table().fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    if (errno != EINTR) return err(last_os_error());
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder this user owns, that no one else may write to, on the photo's device.
bool private_folder_on(const struct stat& st, dev_t device) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_dev == device;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes a Path= value names (each %XX one byte); nothing for a value that is not well formed.
std::optional<std::string> percent_decoded(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int hi = hex_digit(value[i + 1]), lo = hex_digit(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The Path= value of a record's text, decoded: the only Path= key of its [Trash Info] group,
// which opens the text. Nothing for any other text.
std::optional<std::string> recorded_path_value(std::string_view text) {
  if (text.substr(0, kInfoHeader.size()) != kInfoHeader) return std::nullopt;
  text.remove_prefix(kInfoHeader.size());
  std::optional<std::string_view> value;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.front() == '[') break;  // the next group
    if (line.substr(0, 5) != "Path=") continue;
    if (value) return std::nullopt;  // two of them: which the desktop reads is not ours to guess
    value = line.substr(5);
  }
  if (!value || value->empty()) return std::nullopt;
  return percent_decoded(*value);
}

// A trash as a call from a folder would use it, opened without following links.
struct CallTrash {
  std::string info_path;  // its info/ folder
  std::string top;        // what its records' relative Path= values start from; "" for the home
                          // trash, whose values are absolute
  UniqueFd info, files;   // files: not open when the trash has no files/ folder
};

// The trash a call for a file in `folder` would use, when it is this user's and on `device`.
std::optional<CallTrash> trash_of_call(const std::string& folder, dev_t device) {
  auto place = trash_place_for_folder(folder);
  if (!place) return std::nullopt;
  const std::string& dir = place->trash_dir;
  CallTrash t;
  const PathSplit at = split_path(dir);
  if (dir == home_trash_path()) {
    t.top = "";
  } else if (at.name.rfind(".Trash-", 0) == 0) {
    t.top = at.folder;
  } else if (split_path(at.folder).name == ".Trash") {
    t.top = split_path(at.folder).folder;
  } else {
    return std::nullopt;
  }
  auto trash = sys::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!trash) return std::nullopt;
  auto held = sys::fstat(trash->get());
  if (!held || !private_folder_on(*held, device)) return std::nullopt;
  auto info = sys::openat(trash->get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!info) return std::nullopt;
  auto info_st = sys::fstat(info->get());
  if (!info_st || !S_ISDIR(info_st->st_mode) || info_st->st_uid != ::geteuid() ||
      info_st->st_dev != device)
    return std::nullopt;
  t.info = std::move(info).value();
  t.info_path = join_path(dir, "info");
  auto files = sys::openat(trash->get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (files) {
    t.files = std::move(files).value();
  } else if (files.error().code != ENOENT) {
    return std::nullopt;  // whether an entry is there cannot be told
  }
  return t;
}

// Whether the trash holds no entry of that name.
bool no_entry(const CallTrash& t, const std::string& entry) {
  if (!t.files.valid()) return true;
  auto st = stat_at(t.files.get(), entry);
  return !st && st.error().code == ENOENT;
}

// Whether the record `info_name` in the trash is the one the stopped call wrote for the photo at
// `own_path`, with no file beside it; on a yes, its name still names the file that was read.
bool is_leftover(const CallTrash& t, const std::string& info_name, const std::string& entry,
                 const std::string& own_path, const RecordWindow& window) {
  // O_NOFOLLOW: a link is refused here, whatever it leads to.
  auto fd = sys::openat(t.info.get(), info_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return false;
  auto st = sys::fstat(fd->get());
  if (!st || !S_ISREG(st->st_mode) || st->st_uid != ::geteuid() || (st->st_mode & 07777) != 0600)
    return false;
  const int64_t mtime = mtime_ns_of(*st);
  if (mtime < window.from_ns || mtime > window.to_ns) return false;
  if (st->st_size < 0 || static_cast<uint64_t>(st->st_size) > kMaxRecordBytes) return false;
  std::string text(static_cast<size_t>(st->st_size), '\0');
  auto read = sys::read_full(fd->get(), text.data(), text.size());
  if (!read || *read != text.size()) return false;
  auto value = recorded_path_value(text);
  if (!value) return false;
  std::string names;
  if (value->front() == '/')
    names = *value;
  else if (!t.top.empty())
    names = join_path(t.top, *value);
  else
    return false;  // the home trash's records name absolute paths
  if (names != own_path || !no_entry(t, entry)) return false;
  auto now = stat_at(t.info.get(), info_name);
  return now && same_file(*now, *st);
}

}  // namespace

std::vector<std::string> delete_leftover_records(const std::string& photo_path,
                                                 const std::string& recorded_folder,
                                                 const RecordWindow& window) {
  std::vector<std::string> deleted;
  const PathSplit split = split_path(photo_path);
  const std::string& name = split.name;
  if (name.empty() || name == "." || name == ".." || split.folder.empty()) return deleted;
  auto photo = sys::lstat(photo_path);
  if (!photo || !S_ISREG(photo->st_mode)) return deleted;
  // The call went through the recorded folder; where that is not there now (the library's disk
  // came back at another place), through the folder the photo is in now.
  std::string folder = split.folder;
  if (auto there = sys::lstat(join_path(recorded_folder, name)); there && same_file(*there, *photo))
    folder = recorded_folder;
  auto resolved = sys::realpath(folder);
  if (!resolved) return deleted;
  // The path the call wrote into Path=: the photo's folder resolved, and its name.
  const std::string own_path = join_path(*resolved, name);
  auto trash = trash_of_call(folder, photo->st_dev);
  if (!trash) return deleted;

  for (int attempt = 0; attempt < kTrashEntryNameAttempts; ++attempt) {
    const std::string entry = candidate_name(name, attempt);
    const std::string info_name = entry + std::string(kInfoSuffix);
    if (!stat_at(trash->info.get(), info_name)) continue;
    if (!is_leftover(*trash, info_name, entry, own_path, window)) continue;
    if (sys::unlinkat(trash->info.get(), info_name, 0))
      deleted.push_back(join_path(trash->info_path, info_name));
  }
  if (!deleted.empty()) (void)sys::fsync(trash->info.get());
  return deleted;
}

LeftoverRecords::LeftoverRecords(const sqlite::Connection& db, int64_t lease_taken_ns)
    : db_(db), lease_taken_ns_(lease_taken_ns) {}

std::optional<RecordWindow> LeftoverRecords::window_of(const std::string& run_id) {
  auto it = windows_.find(run_id);
  if (it != windows_.end()) return it->second;
  std::optional<RecordWindow> window;
  // started_at is UTC to the second: its second is at or before the start.
  auto st = sqlite::Statement::prepare(
      db_, "SELECT CAST(strftime('%s', started_at) AS INTEGER) FROM runs WHERE run_id = ?1");
  if (st && st->bind_text(1, run_id)) {
    auto row = st->step();
    if (row && *row && !st->column_is_null(0))
      window = RecordWindow{st->column_int64(0) * 1'000'000'000 - kFileClockLagNs, lease_taken_ns_};
  }
  windows_.emplace(run_id, window);
  return window;
}

std::string LeftoverRecords::settled_at_own_name(const std::string& run_id,
                                                 const std::string& recorded_path,
                                                 const std::string& path_now) {
  const std::optional<RecordWindow> window = window_of(run_id);
  if (!window) return "";
  std::string notes;
  for (const std::string& record :
       delete_leftover_records(path_now, split_path(recorded_path).folder, *window))
    notes += fmt::format(texts::kLeftoverRecordDeletedNote, record);
  return notes;
}

}  // namespace quendry::mutate
