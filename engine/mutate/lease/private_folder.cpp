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

namespace {

std::string journal_name_for(const std::string& id) {
  return sha256_hex("brevalith-journal-v2:" + id).substr(0, 32) + ".db";
}

// The journal's file names: the first 32 hex digits of SHA-256 over the identity of the canonical
// library folder (the anchor path's parent); and the name it had before volumes were named by
// their identity, after the folder's device number.
struct JournalNames {
  std::string name;
  std::string old_name;  // the same as `name` where the volume has no identity of its own
};

Result<JournalNames, MutateError> journal_file_names(const std::string& anchor_path) {
  std::string folder = parent_folder(anchor_path);
  auto canonical = canonical_path(folder);
  if (!canonical) return err(MutateError::Io{canonical.error()});
  auto st = sys::stat(*canonical);
  if (!st)
    return err(MutateError::UntrustedLockDir{
        utf8_lossy(*canonical), "the library directory has no stable identity on this filesystem"});
  return JournalNames{journal_name_for(file_id_text(*st, *canonical)),
                      journal_name_for(device_number_file_id(*st))};
}

// The journal under its name; or, while none exists there, the one a library kept under its old
// name (an interrupted run it holds must not be orphaned). It is never moved: committed
// transactions may still sit in its log, which SQLite finds by the database's name.
Result<std::optional<std::string>, MutateError> existing_journal_in(const std::string& journals,
                                                                    const JournalNames& names) {
  for (const std::string* name : {&names.name, &names.old_name}) {
    std::string path = join_path(journals, *name);
    auto st = sys::lstat(path);
    if (st) return std::optional<std::string>(std::move(path));
    if (st.error().code != ENOENT) return err(MutateError::Io{st.error()});
  }
  return std::optional<std::string>();
}

}  // namespace

Result<std::string, MutateError> journal_path_for_library(const std::string& anchor_path) {
  QUENDRY_TRY_ASSIGN(JournalNames names, journal_file_names(anchor_path));
  auto journals = private_data_dir(kJournalsDir);
  if (!journals) return err(std::move(journals).error());
  QUENDRY_TRY_ASSIGN(auto existing, existing_journal_in(*journals, names));
  if (existing) return std::move(*existing);
  return join_path(*journals, names.name);
}

Result<std::optional<std::string>, MutateError> existing_journal_path_for_library(
    const std::string& anchor_path) {
  QUENDRY_TRY_ASSIGN(JournalNames names, journal_file_names(anchor_path));
  auto journals = resolve_private_dir(kJournalsDir, Missing::Report);
  if (!journals) return err(std::move(journals).error());
  if (!*journals) return std::optional<std::string>();
  return existing_journal_in(**journals, names);
}

}  // namespace quendry::mutate
