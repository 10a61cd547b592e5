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
Result<TrashCheckResult, std::string> verify_trash_sentinel(const std::string& settings_folder) {
  const std::string folder = settings_folder + "/trash-check";
  if (auto made = make_folders(folder, 0700); !made)
    return err(fmt::format(texts::kSentinelDirFailed, made.error().text()));

  const std::string sentinel =
      fmt::format("{}/brevalith-trash-check-{}.txt", folder, now_ns_since_epoch());
  struct stat created {};
  {
    auto fd = sys::open(sentinel, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd) return err(fmt::format(texts::kSentinelWriteFailed, fd.error().text()));
    std::string_view text = texts::kSentinelText;
    auto wrote = sys::write_all(fd->get(), text.data(), text.size());
    auto st = sys::fstat(fd->get());
    if (!wrote || !st) {
      (void)sys::unlinkat(AT_FDCWD, sentinel, 0);
      return err(
          fmt::format(texts::kSentinelWriteFailed, (!wrote ? wrote.error() : st.error()).text()));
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
