// The copy to a folder with read-back verification.
#include "engine/mutate/copy/copy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>

#include "engine/mutate/internal/copy_texts.h"
#include "engine/mutate/internal/not_found.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/mutate/journal/journal_run_places.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/revalidate.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/birth_time.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/unique_fd.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {
namespace {

// 64 KiB, like the hashing: measured about 10% faster end to end than 8 KiB chunks.
constexpr size_t kCopyChunkBytes = 65536;

// The Linux marks of a read-only folder: no write bit for anyone, the immutable attribute, or a
// read-only mount. Whether this process could write is deliberately not asked.
bool marked_read_only(const std::string& folder, const struct stat& st) {
  // A mode with no write bit for user, group or other counts as read-only, whoever runs the
  // process. When statvfs fails or the folder cannot be opened, that check is passed over rather
  // than refused.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  auto vfs = sys::statvfs(folder);
  if (vfs && (vfs->f_flag & ST_RDONLY) != 0) return true;
  auto fd = sys::open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!fd) return false;
  // The immutable attribute is read through a descriptor; if the flags cannot be read, the folder
  // is not called read-only.
  auto flags = sys::inode_flags(fd->get());
  return flags && (*flags & FS_IMMUTABLE_FL) != 0;
}

// The source's last name, trailing slashes ignored; none for "/", "." and "..".
std::optional<std::string> final_name(const std::string& path) {
  // A path with no usable last name has nothing to create at the destination. Otherwise the lossy
  // UTF-8 form of the name is used.
  const std::string name = split_path(path).name;
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return utf8_lossy(name);
}

// The open descriptor of the new file with its full path in the destination folder.
struct Created {
  UniqueFd fd;
  std::string path;
};

// Tries the candidate names in order, each created exclusively, so that nothing that exists is
// ever opened or overwritten.
Result<Created, std::string> create_free(int folder_fd, const std::string& folder,
                                         const std::string& name) {
  // EEXIST moves on to the next candidate (at most kMaxNameCandidates). Any other error stops at
  // once, since trying further names would not help. With O_EXCL even a symlink at the name counts
  // as taken.
  for (int k = 1; k <= kMaxNameCandidates; ++k) {
    std::string candidate = free_name_candidate(name, k);
    auto fd = sys::openat(folder_fd, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd) return Created{std::move(fd).value(), join_path(folder, candidate)};
    if (fd.error().code != EEXIST) return err(fd.error().text());
  }
  return err(std::string(texts::kNamesExhausted));
}

// The identity of the file just created, read from its own descriptor and the folder's: the copy
// makes its file at the destination name itself (no temporary name renamed over it), so this is
// the file a leftover of the copy names.
std::optional<CopyDestinationIdentity> identity_of_created(int fd, int folder_fd) {
  // Returns nothing only when fstat fails; a birth time or folder id that cannot be read is left
  // empty.
  auto st = sys::fstat(fd);
  if (!st) return std::nullopt;
  CopyDestinationIdentity identity{file_id_text(*st, fd, nullptr), std::nullopt, std::nullopt};
  identity.birth_ns = birth_ns_of(fd, "", st->st_ino);
  if (auto folder = file_id_of_fd(folder_fd)) identity.folder_id = std::move(folder).value();
  return identity;
}

// Copies in kCopyChunkBytes chunks. A read of 0 bytes, or one shorter than the chunk, is taken as
// the end of the source.
Result<void, OsError> copy_bytes(int from, int to) {
  std::vector<char> buf(kCopyChunkBytes);
  for (;;) {
    auto n = sys::read_full(from, buf.data(), buf.size());
    if (!n) return err(n.error());
    if (*n == 0) return {};
    QUENDRY_TRY(sys::write_all(to, buf.data(), *n));
    if (*n < buf.size()) return {};
  }
}

// Shorthand for a Failed outcome naming the source as it was passed in.
CopyOutcome failed(const ReviewedFile& source, std::string reason) {
  return CopyOutcome{source.path, CopyOutcome::Failed{std::move(reason)}};
}

// References only: the journal and the lease must outlive copy_all.
struct JournalContext {
  const Journal& journal;
  RunLease& lease;
};

// The destination is validated before anything is journaled or created, so a refused destination
// leaves no trace. Journal failures are only printed to stderr and never stop the copy. The report
// has one outcome per source, in order.
Result<CopyReport, DestinationError> copy_all(const std::vector<ReviewedFile>& sources,
                                              const std::string& destination,
                                              const std::vector<std::string>& roots,
                                              const std::optional<JournalContext>& journal,
                                              const PointHook& point) {
  // From here on, folder is the canonical destination path, not the one passed in.
  QUENDRY_TRY_ASSIGN(std::string folder, validate_destination(destination, roots));
  if (journal) {
    std::vector<std::string> texts_of_sources;
    for (const ReviewedFile& s : sources) texts_of_sources.push_back(utf8_lossy(s.path));
    auto intent =
        journal_copy_intent(journal->journal, journal->lease, utf8_lossy(folder), texts_of_sources);
    if (!intent)
      std::fputs(fmt::format(texts::kIntentNotJournaled, intent.error().text()).c_str(), stderr);
    // Where the library is, as a removal run records it: a card that comes back at another mount
    // point has its interrupted copies named where they are then. Without it the copy's paths
    // are shown as recorded.
    if (intent && !roots.empty()) {
      // Only the first library root is recorded. A root that cannot be canonicalized or has no
      // stable id records nothing, and no message is printed.
      auto root = canonical_path(roots.front());
      std::optional<std::string> root_id = root ? stable_file_id(*root) : std::nullopt;
      if (root_id) {
        if (auto placed = record_run_place(journal->journal, journal->lease, *root, *root_id);
            !placed)
          std::fputs(fmt::format(texts::kPlaceNotJournaled, placed.error().text()).c_str(), stderr);
      }
    }
  }
  CopyReport report;
  for (const ReviewedFile& source : sources) {
    const std::string key = utf8_lossy(source.path);
    // copy_one_verified calls this once the destination file exists and before any byte is
    // written. The row is marked "copying" before the crash point, so a process stopped there
    // leaves a row that names the new file and its identity.
    auto created = [&](const std::string& path,
                       const std::optional<CopyDestinationIdentity>& identity) {
      if (journal)
        set_copy_started(journal->journal, journal->lease, key, utf8_lossy(path), identity);
      point(crash_point::kAfterCopyDestinationCreated);
    };
    CopyOutcome outcome = copy_one_verified(source, folder, created);
    if (journal) {
      // Copied is the default; Skipped and Failed pass their reason on as the row's detail.
      CopyState state = CopyState::Copied;
      std::optional<std::string> detail;
      if (auto* s = std::get_if<CopyOutcome::Skipped>(&outcome.outcome)) {
        state = CopyState::Skipped;
        detail = s->reason;
      } else if (auto* f = std::get_if<CopyOutcome::Failed>(&outcome.outcome)) {
        state = CopyState::Failed;
        detail = f->reason;
      }
      // The final state's write result is not checked, so a journal failure here leaves the
      // outcome unchanged.
      set_copy_state(journal->journal, journal->lease, key, state, std::nullopt, detail);
    }
    report.outcomes.push_back(std::move(outcome));
  }
  return report;
}

// Counts the outcomes holding alternative T; an empty report gives 0.
template <class T>
uint64_t count_of(const CopyReport& report) {
  uint64_t n = 0;
  for (const CopyOutcome& o : report.outcomes)
    if (std::holds_alternative<T>(o.outcome)) ++n;
  return n;
}

}  // namespace

// std::visit needs one overload per alternative, so a new DestinationError kind will not compile
// until it has a message here.
std::string destination_error_display(const DestinationError& e) {
  struct Visitor {
    std::string operator()(const DestinationError::Missing&) const { return texts::kDestMissing; }
    std::string operator()(const DestinationError::NotAFolder&) const {
      return texts::kDestNotFolder;
    }
    std::string operator()(const DestinationError::NotWritable& v) const {
      return fmt::format(texts::kDestNotWritable, v.reason);
    }
    std::string operator()(const DestinationError::InsideLibrary& v) const {
      return fmt::format(texts::kDestInsideLibrary, v.library_root);
    }
    std::string operator()(const DestinationError::Unresolvable& v) const {
      return fmt::format(texts::kDestUnresolvable, v.reason);
    }
  };
  return std::visit(Visitor{}, e.value);
}

uint64_t copied_count(const CopyReport& r) {
  return count_of<CopyOutcome::Copied>(r);
}
uint64_t skipped_count(const CopyReport& r) {
  return count_of<CopyOutcome::Skipped>(r);
}
uint64_t failed_count(const CopyReport& r) {
  return count_of<CopyOutcome::Failed>(r);
}

std::string free_name_candidate(const std::string& name, int k) {
  if (k <= 1) return name;
  // A leading dot is part of the stem: ".hidden" has no extension.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{} ({})", name, k);
  return fmt::format("{} ({}).{}", name.substr(0, dot), k, name.substr(dot + 1));
}

// The checks run in order: exists, is a folder, is not marked read-only, canonicalizes, and is not
// at or below any canonical library root. A root that cannot be canonicalized refuses the whole
// destination as unresolvable.
Result<std::string, DestinationError> validate_destination(
    const std::string& destination, const std::vector<std::string>& library_roots) {
  auto st = sys::stat(destination);
  if (!st) {
    if (detail::is_not_found(st.error().code)) return err(DestinationError::Missing{});
    return err(DestinationError::Unresolvable{st.error().text()});
  }
  if (!S_ISDIR(st->st_mode)) return err(DestinationError::NotAFolder{});
  if (marked_read_only(destination, *st))
    return err(DestinationError::NotWritable{texts::kFolderReadOnly});
  auto canonical = canonical_path(destination);
  if (!canonical) return err(DestinationError::Unresolvable{canonical.error().text()});
  for (const std::string& root : library_roots) {
    auto canonical_root = canonical_path(root);
    if (!canonical_root) return err(DestinationError::Unresolvable{canonical_root.error().text()});
    if (path_at_or_below(*canonical, *canonical_root))
      return err(DestinationError::InsideLibrary{*canonical_root});
  }
  return std::move(canonical).value();
}

// A source that fails revalidation is Skipped before anything is created. After the destination
// exists, every failure goes through give_up, which closes the file and removes it only if its
// path still names the file created here.
CopyOutcome copy_one_verified(const ReviewedFile& source, const std::string& destination_folder,
                              const OnDestinationCreated& on_created) {
  if (auto reason = revalidate_member(source))
    return CopyOutcome{source.path, CopyOutcome::Skipped{fmt::format(texts::kNotCopied, *reason)}};
  std::optional<std::string> name = final_name(source.path);
  if (!name) return failed(source, texts::kNoFileName);

  // An O_PATH descriptor serves only as the base for openat and as the source of the folder's
  // identity.
  auto folder_fd = sys::open(destination_folder, O_PATH | O_DIRECTORY);
  if (!folder_fd)
    return failed(source, fmt::format(texts::kCannotCreate, folder_fd.error().text()));
  auto created = create_free(folder_fd->get(), destination_folder, *name);
  if (!created) return failed(source, fmt::format(texts::kCannotCreate, created.error()));
  UniqueFd out = std::move(created->fd);
  const std::string dest = created->path;
  const std::optional<CopyDestinationIdentity> created_as =
      identity_of_created(out.get(), folder_fd->get());
  // Only the file id guards removal; without it, remove_partial_copy leaves the partial file in
  // place.
  const std::optional<std::string> identity =
      created_as ? std::optional<std::string>(created_as->file_id) : std::nullopt;
  if (on_created) on_created(dest, created_as);

  auto give_up = [&](std::string reason) {
    // The descriptor is closed before the removal is attempted.
    out.reset();
    return failed(source, partial_copy_reason(reason, remove_partial_copy(dest, identity)));
  };
  // Non-blocking and checked to be a regular file: a FIFO put in the photo's place must not
  // hang a copy.
  auto in = sys::open(source.path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!in) return give_up(fmt::format(texts::kCannotOpenSource, in.error().text()));
  if (auto st = sys::fstat(in->get()); !st || !S_ISREG(st->st_mode))
    return give_up(
        fmt::format(texts::kCannotOpenSource,
                    st ? ReadError::not_regular(st->st_mode).text() : st.error().text()));
  // Read or write errors surface here, and the partial destination is removed by give_up.
  if (auto copied = copy_bytes(in->get(), out.get()); !copied)
    return give_up(fmt::format(texts::kCopyIncomplete, copied.error().text()));
  // The bytes are flushed while the descriptor is still open. It is then closed so the folder
  // flush and the read-back come after it.
  if (auto flushed = sys::fsync(out.get()); !flushed)
    return give_up(fmt::format(texts::kCopyNotFlushed, flushed.error().text()));
  out.reset();
  // The new name must reach the disk as well as the bytes.
  if (auto flushed = sys::fsync_dir(destination_folder); !flushed)
    return give_up(fmt::format(texts::kCopyNotFlushed, flushed.error().text()));
  // The copy is read back from disk by path and compared with the hash recorded at review, so a
  // mismatch is also removed as partial.
  auto digest = sha256_file(dest);
  if (!digest) return give_up(fmt::format(texts::kCopyNotReadBack, digest.error().text()));
  if (*digest != source.content_hash) return give_up(texts::kCopyMismatch);
  return CopyOutcome{source.path, CopyOutcome::Copied{dest}};
}

// Refuses without a recorded identity. lstat keeps a symlink placed at the path from being
// followed. The file is unlinked only when its live id equals the recorded one, so a file that
// took the path since is left alone.
std::optional<std::string> remove_partial_copy(const std::string& destination_path,
                                               const std::optional<std::string>& identity) {
  if (!identity) return std::string(texts::kNoIdentityRecorded);
  auto st = sys::lstat(destination_path);
  if (!st) return fmt::format(texts::kPartialCannotStat, st.error().text());
  if (S_ISLNK(st->st_mode)) return std::string(texts::kPartialIsSymlink);
  std::optional<std::string> live = stable_file_id(destination_path);
  if (!live) return std::string(texts::kPartialNoIdentity);
  if (*live != *identity) return std::string(texts::kPartialOtherFile);
  if (auto removed = sys::unlinkat(AT_FDCWD, destination_path, 0); !removed)
    return fmt::format(texts::kPartialNotRemoved, removed.error().text());
  return std::nullopt;
}

// Combines the failure with the removal result: "removed" when not_removed is empty, otherwise the
// reason the partial file stayed.
std::string partial_copy_reason(const std::string& reason,
                                const std::optional<std::string>& not_removed) {
  if (!not_removed) return fmt::format(texts::kPartialRemoved, reason);
  return fmt::format(texts::kPartialLeft, reason, *not_removed);
}

// Wraps the journal and the lease into the context that copy_all writes its rows through.
Result<CopyReport, DestinationError> copy_plan_run(const std::vector<ReviewedFile>& sources,
                                                   const std::string& destination,
                                                   const std::vector<std::string>& library_roots,
                                                   const Journal& journal, RunLease& lease,
                                                   const PointHook& point) {
  return copy_all(sources, destination, library_roots, JournalContext{journal, lease}, point);
}

// Passes no journal context, so copy_all writes no intent, place or per-file rows.
Result<CopyReport, DestinationError> copy_plan_unjournaled(
    const std::vector<ReviewedFile>& sources, const std::string& destination,
    const std::vector<std::string>& library_roots, const PointHook& point) {
  return copy_all(sources, destination, library_roots, std::nullopt, point);
}

}  // namespace quendry::mutate
