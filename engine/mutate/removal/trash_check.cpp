// The trash self-check.
#include "engine/mutate/removal/trash_check.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/mutate/internal/trash_check_texts.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/platform/folders.h"
#include "engine/platform/json_text.h"
#include "engine/platform/syscalls.h"

namespace quendry::mutate {
namespace {

// The system's text, or on a full disk which folder's disk is full: "No space left on device"
// names no disk.
std::string cause_in(const std::string& folder, const OsError& e) {
  return e.out_of_room() ? fmt::format(texts::kSentinelDiskFull, folder) : e.text();
}

}  // namespace

Result<TrashCheckResult, std::string> verify_trash_sentinel(const std::string& settings_folder) {
  const std::string folder = settings_folder + "/trash-check";
  if (auto made = make_folders(folder, 0700); !made)
    return err(fmt::format(texts::kSentinelDirFailed, cause_in(folder, made.error())));

  const std::string sentinel =
      fmt::format("{}/brevalith-trash-check-{}.txt", folder, now_ns_since_epoch());
  struct stat created {};
  {
    auto fd = sys::open(sentinel, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd) return err(fmt::format(texts::kSentinelWriteFailed, cause_in(folder, fd.error())));
    std::string_view text = texts::kSentinelText;
    auto wrote = sys::write_all(fd->get(), text.data(), text.size());
    auto st = sys::fstat(fd->get());
    if (!wrote || !st) {
      (void)sys::unlinkat(AT_FDCWD, sentinel, 0);
      return err(fmt::format(texts::kSentinelWriteFailed,
                             cause_in(folder, !wrote ? wrote.error() : st.error())));
    }
    created = *st;
  }

  auto trashed = trash_with_safety_link(sentinel);
  if (trashed) {
    if (!sys::lstat(sentinel)) return TrashCheckResult{true, texts::kCheckOk};
    return TrashCheckResult{false, texts::kCheckStillPresent};
  }
  // Only the sentinel this check wrote is ever deleted, and only when it is still that file.
  auto now = sys::lstat(sentinel);
  if (now && now->st_dev == created.st_dev && now->st_ino == created.st_ino)
    (void)sys::unlinkat(AT_FDCWD, sentinel, 0);
  return TrashCheckResult{false, fmt::format(texts::kCheckRefused, trashed.error())};
}

std::string trash_check_result_serialize(const TrashCheckResult& result) {
  OrderedJson j;
  j["ok"] = result.ok;
  j["detail"] = result.detail;
  return json_dump(j);
}

}  // namespace quendry::mutate
