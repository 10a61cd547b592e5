// The private data folder, stable file identities and the journal location.
#include "engine/mutate/lease/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/platform/file_id.h"
#include "engine/platform/folders.h"
#include "engine/platform/path_components.h"
#include "engine/platform/private_root.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/trusted_dir.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {
namespace {

enum class Missing { Create, Report };

// The private folder <root>/brevalith/<sub>, proven trustworthy. With Missing::Report nothing is
// created and a folder that does not exist is nothing rather than an error.
Result<std::optional<std::string>, MutateError> resolve_private_dir(std::string_view sub,
                                                                    Missing missing) {
  std::optional<std::string> root = private_state_root();
  if (!root) return err(MutateError::UntrustedLockDir{"", "no home directory in the environment"});
  std::string folder = *root + "/brevalith/" + std::string(sub);
  if (missing == Missing::Create) {
    // Existing folders keep their modes: the trust walk below judges them. Something other than
    // a folder in the way is left to the checks below too, which refuse it by name.
    if (auto made = make_folders(folder, 0700); !made && made.error().code != ENOTDIR)
      return err(MutateError::Io{made.error(), utf8_lossy(folder)});
  } else if (auto st = sys::stat(folder); !st) {
    if (st.error().code == ENOENT || st.error().code == ENOTDIR)
      return std::optional<std::string>();
    return err(MutateError::Io{st.error()});
  }
  auto canonical = canonical_path(folder);
  if (!canonical) return err(MutateError::Io{canonical.error()});
  auto st = sys::lstat(*canonical);
  if (!st) return err(MutateError::Io{st.error()});
  if (S_ISLNK(st->st_mode))
    return err(MutateError::UntrustedLockDir{utf8_lossy(*canonical), "it is a symlink"});
  if (!S_ISDIR(st->st_mode))
    return err(MutateError::UntrustedLockDir{utf8_lossy(*canonical), "it is not a directory"});
  if (auto trusted = validate_trusted_dir(*canonical); !trusted)
    return err(MutateError::UntrustedLockDir{utf8_lossy(trusted.error().path),
                                             std::move(trusted.error().reason)});
  return std::optional<std::string>(std::move(canonical).value());
}

}  // namespace

Result<std::string, MutateError> private_data_dir(std::string_view sub) {
  auto folder = resolve_private_dir(sub, Missing::Create);
  if (!folder) return err(std::move(folder).error());
  if (!*folder) return err(MutateError::Io{OsError{ENOENT}});  // made above; cannot happen
  return std::string(**folder);
}

Result<std::optional<std::string>, MutateError> existing_private_data_dir(std::string_view sub) {
  return resolve_private_dir(sub, Missing::Report);
}

std::optional<std::string> stable_file_id(const std::string& path) {
  auto id = file_id_of_path(path);
  if (!id) return std::nullopt;
  return std::move(id).value();
}

std::optional<std::string> handle_file_id(int fd) {
  auto id = file_id_of_fd(fd);
  if (!id) return std::nullopt;
  return std::move(id).value();
}

}  // namespace quendry::mutate
