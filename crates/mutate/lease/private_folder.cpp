// The private data folder, stable file identities and the journal location.
#include "crates/mutate/lease/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "crates/mutate/journal/digest.h"
#include "crates/platform/file_id.h"
#include "crates/platform/folders.h"
#include "crates/platform/private_root.h"
#include "crates/platform/syscalls.h"
#include "crates/platform/trusted_dir.h"
#include "crates/platform/utf8.h"

namespace quendry::mutate {
// Builds and checks a folder under the private state root and returns its canonical path, not the
// spelled one. Every failure after folder creation is reported with the canonical path.
Result<std::string, MutateError> private_data_dir(std::string_view sub) {
  std::optional<std::string> root = private_state_root();
  // With no root there is no folder to name, so the untrusted-folder error carries an empty path
  // and a reason instead.
  if (!root) return err(MutateError::UntrustedLockDir{"", "no home directory in the environment"});
  std::string folder = *root + "/brevalith/" + std::string(sub);
  // Existing folders keep their modes: the trust walk below judges them. Something other than a
  // folder in the way is left to the checks below too, which refuse it by name.
  if (auto made = make_folders(folder, 0700); !made && made.error().code != ENOTDIR)
    return err(MutateError::Io{made.error()});
  auto canonical = canonical_path(folder);
  if (!canonical) return err(MutateError::Io{canonical.error()});
  auto st = sys::lstat(*canonical);
  if (!st) return err(MutateError::Io{st.error()});
  if (S_ISLNK(st->st_mode))
    return err(MutateError::UntrustedLockDir{utf8_lossy(*canonical), "it is a symlink"});
  if (!S_ISDIR(st->st_mode))
    return err(MutateError::UntrustedLockDir{utf8_lossy(*canonical), "it is not a directory"});
  // The trust walk's own path and reason are passed through, so the error names whichever folder
  // the walk blamed, not necessarily *canonical.
  if (auto trusted = validate_trusted_dir(*canonical); !trusted)
    return err(MutateError::UntrustedLockDir{utf8_lossy(trusted.error().path),
                                             std::move(trusted.error().reason)});
  return std::move(canonical).value();
}

// stat follows symlinks, so this is the identity of the target. handle_file_id gives the same for
// an open descriptor. Both yield nothing when the call fails.
std::optional<std::string> stable_file_id(const std::string& path) {
  auto st = sys::stat(path);
  if (!st) return std::nullopt;
  return file_id_text(*st);
}

std::optional<std::string> handle_file_id(int fd) {
  auto st = sys::fstat(fd);
  if (!st) return std::nullopt;
  return file_id_text(*st);
}

// Names the journal after the stable id of the library's folder rather than its path text.
// Re-spelling the path reaches the same journal, while another folder at the same path gets a
// different one.
Result<std::string, MutateError> journal_path_for_library(const std::string& anchor_path) {
  std::string folder = std::filesystem::path(anchor_path).parent_path().string();
  // A bare file name has an empty parent, and '.' makes that the current folder before it is
  // canonicalised.
  if (folder.empty()) folder = ".";
  auto canonical = canonical_path(folder);
  if (!canonical) return err(MutateError::Io{canonical.error()});
  std::optional<std::string> id = stable_file_id(*canonical);
  if (!id)
    return err(MutateError::UntrustedLockDir{
        utf8_lossy(*canonical), "the library directory has no stable identity on this filesystem"});
  // The prefix keeps this hash apart from any other hash of the same id. Only 32 of the 64 hex
  // digits are kept, so the name is 35 characters with '.db'.
  std::string name = sha256_hex("brevalith-journal-v2:" + *id).substr(0, 32) + ".db";
  auto journals = private_data_dir(kJournalsDir);
  if (!journals) return err(std::move(journals).error());
  return *journals + "/" + name;
}

}  // namespace quendry::mutate
