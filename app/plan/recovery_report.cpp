// The recovery report over the journal layer.
#include "app/plan/recovery_report.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "app/plan/internal/plan_texts.h"
#include "app/plan/internal/trash_folders.h"
#include "app/plan/plan_runs.h"
#include "engine/mutate/journal/copy_leftovers.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/journal/journal_run_ends.h"
#include "engine/mutate/journal/journal_run_places.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/settle.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::plan {
namespace {

CommandError execution_failed(std::string message) {
  return command_error::ExecutionFailed{std::move(message)};
}

}  // namespace

std::string_view journal_state_debug_name(mutate::JournalItemState state) {
  using S = mutate::JournalItemState;
  switch (state) {
    case S::Planned:
      return "Planned";
    case S::Trashing:
      return "Trashing";
    case S::Trashed:
      return "Trashed";
    case S::Failed:
      return "Failed";
    case S::Skipped:
      return "Skipped";
    case S::Indeterminate:
      return "Indeterminate";
  }
  return "Indeterminate";
}

std::vector<RecoveryItem> recovery_items_from_rows(const std::vector<mutate::RecoveredRow>& rows) {
  std::vector<RecoveryItem> items;
  items.reserve(rows.size());
  for (const mutate::RecoveredRow& row : rows) {
    std::optional<std::string> new_name;
    if (row.new_name) new_name = utf8_lossy(*row.new_name);
    items.push_back(
        {row.run_id, row.group_id, row.path, std::string(journal_state_debug_name(row.was)),
         std::string(journal_state_debug_name(row.now)), row.detail, std::move(new_name)});
  }
  return items;
}

namespace {

// The unresolved paths in byte order, one each, with the reason the pass found (the first item's
// on a path that several runs left unresolved).
std::vector<UnresolvedFileDto> unresolved_files(const std::vector<mutate::UnresolvedItem>& items,
                                                const std::vector<mutate::StillUnresolved>& seen) {
  std::map<std::string, std::string> by_path;
  for (const mutate::UnresolvedItem& item : items) by_path.emplace(item.path, item.detail);
  for (const mutate::StillUnresolved& s : seen) {
    auto it = by_path.find(s.path);
    if (it != by_path.end() && !s.reason.empty()) it->second = s.reason;
  }
  std::vector<UnresolvedFileDto> out;
  out.reserve(by_path.size());
  for (auto& [path, reason] : by_path) out.push_back({utf8_lossy(path), utf8_lossy(reason)});
  return out;
}

ResolutionDto resolution_dto(const mutate::ResolutionRow& row) {
  return {row.run_id, row.group_id, utf8_lossy(row.path),
          std::string(mutate::resolved_by_text(row.by)), utf8_lossy(row.detail)};
}

// The runs this report covers: every removal run whose end was never recorded, and (in a journal
// written before runs recorded their end) every run whose rows this pass resolved, but for a run
// that handed its report: a row it left behind (an intent it could not write) is no sign that its
// result went unseen. In run id order.
Result<std::vector<std::string>, CommandError> stopped_run_ids(
    mutate::Journal& journal, mutate::RunLease& lease,
    const std::vector<mutate::RecoveredRow>& rows) {
  auto unended = mutate::runs_without_end(journal, lease);
  if (!unended)
    return err(execution_failed(fmt::format("journal read failed: {}", unended.error().text())));
  std::set<std::string> resolved;
  for (const mutate::RecoveredRow& row : rows) resolved.insert(row.run_id);
  auto handed = mutate::runs_that_handed_their_report(
      journal, lease, std::vector<std::string>(resolved.begin(), resolved.end()));
  if (!handed)
    return err(execution_failed(fmt::format("journal read failed: {}", handed.error().text())));
  for (const std::string& run_id : *handed) resolved.erase(run_id);
  std::set<std::string> runs(unended->begin(), unended->end());
  runs.insert(resolved.begin(), resolved.end());
  return std::vector<std::string>(runs.begin(), runs.end());
}

TrashedPhotoDto trashed_photo_dto(const mutate::TrashedItem& t) {
  return {t.run_id, t.group_id, utf8_lossy(t.path), utf8_lossy(t.detail)};
}

// The photos of the stopped runs that reached the trash, each looked for by its recorded identity
// in the trashes that could hold it: in a trash now, gone from it, or, where a trash of its disk
// lies beyond what this pass reaches, out of reach. Then the unresolved photos this pass found in
// the trash again. Answers the runs that have a photo out of reach.
CommandResult<std::set<std::string>> place_trashed_photos(
    mutate::Journal& journal, mutate::DiskLook& look, const std::vector<std::string>& runs,
    const std::vector<mutate::ResolutionRow>& found, RecoveryReport& report) {
  auto trashed = mutate::trashed_items_of_runs(journal, {runs.begin(), runs.end()});
  if (!trashed)
    return err(execution_failed(fmt::format("journal read failed: {}", trashed.error().text())));
  // A photo in a trash that the GLib desktops' Trash does not list is found only in that folder:
  // the report names it.
  UnlistedTrashOfEntries unlisted;
  std::set<std::string> out_of_reach;
  for (const mutate::TrashedItem& t : *trashed) {
    const mutate::RecordedPhoto photo{t.path,         t.file_id,  t.size_bytes, t.mtime_ns,
                                      t.content_hash, t.birth_ns, t.trash};
    const mutate::TrashedPhotoNow now = mutate::trashed_photo_now(photo, look);
    TrashedPhotoDto dto = trashed_photo_dto(t);
    if (now.entry) {
      dto.unlisted_trash_folder = unlisted.folder_of(*now.entry);
      report.in_trash.push_back(std::move(dto));
    } else if (!now.out_of_reach.empty()) {
      // Never "gone": the run's trash may hold it still, above the place the library is reached
      // through now.
      dto.detail = fmt::format(texts::kTrashedOutOfReach, utf8_lossy(now.out_of_reach),
                               now.out_of_reach_place);
      report.out_of_reach.push_back(std::move(dto));
      out_of_reach.insert(t.run_id);
    } else {
      report.left_trash.push_back(std::move(dto));
    }
  }
  for (const mutate::ResolutionRow& r : found)
    if (r.by == mutate::ResolvedBy::FoundInTrash)
      report.in_trash.push_back(
          {r.run_id, r.group_id, utf8_lossy(r.path), utf8_lossy(r.detail),
           r.trash_entry.empty() ? std::string() : unlisted.folder_of(r.trash_entry)});
  return out_of_reach;
}

// The library folders the journal's runs recorded that are the library folder now under another
// path: its disk came back at another mount point, or is reached at a second place of its device
// (a bind mount, a mount point that lingers). None when it is where its runs left it. The runs of
// another copy of the library that is there too (a disk image beside its original, on another
// device) are set aside on the journal: this pass leaves them to that copy.
Result<std::vector<mutate::LibraryMove>, CommandError> library_moves_to(
    mutate::Journal& journal, const std::string& library_root) {
  auto places = mutate::run_places(journal);
  if (!places)
    return err(execution_failed(fmt::format("journal read failed: {}", places.error().text())));
  auto canonical = canonical_path(library_root);
  if (!canonical) return std::vector<mutate::LibraryMove>();
  auto st = sys::stat(*canonical);
  if (!st) return std::vector<mutate::LibraryMove>();
  const std::string id = file_id_text(*st, *canonical);
  mutate::PlacesNow now = mutate::places_now(*places, *canonical, id, *st);
  journal.set_runs_elsewhere(std::move(now.runs_of_another_copy));
  return std::move(now.moves);
}

// A path the journal recorded as the report shows it: where it is now, and the detail says where
// the run recorded it.
struct Shown {
  std::string path;
  std::string detail;
};
Shown shown(const mutate::DiskLook& look, const std::string& recorded, const std::string& detail) {
  const std::string now = look.path_now(recorded);
  if (now == recorded) return {utf8_lossy(recorded), utf8_lossy(detail)};
  return {utf8_lossy(now),
          utf8_lossy(detail) + fmt::format(texts::kRecordedAtNote, utf8_lossy(recorded))};
}

// Every path of the report where it is now.
void show_paths_where_they_are(const mutate::DiskLook& look, RecoveryReport& report) {
  auto place = [&](std::string& path, std::string& detail) {
    Shown s = shown(look, path, detail);
    path = std::move(s.path);
    detail = std::move(s.detail);
  };
  for (RecoveryItem& i : report.items) place(i.path, i.detail);
  for (UnresolvedFileDto& u : report.unresolved) place(u.path, u.reason);
  for (ResolutionDto& r : report.resolved) place(r.path, r.detail);
  for (TrashedPhotoDto& t : report.in_trash) place(t.path, t.detail);
  for (TrashedPhotoDto& t : report.left_trash) place(t.path, t.detail);
  for (TrashedPhotoDto& t : report.out_of_reach) place(t.path, t.detail);
}

// An interrupted copy as the report shows it: where its paths are now, and what the copy
// recorded where its disk came back at another mount point.
InterruptedCopyDto interrupted_copy_dto(const mutate::InterruptedCopy& c) {
  InterruptedCopyDto dto{utf8_lossy(c.source_path), utf8_lossy(c.destination)};
  if (c.recorded_source)
    dto.detail = fmt::format(texts::kCopyRecordedFromNote,
                             utf8_lossy(c.recorded_destination.value_or(c.destination)),
                             utf8_lossy(*c.recorded_source));
  else if (c.recorded_destination)
    dto.detail = fmt::format(texts::kCopyRecordedAtNote, utf8_lossy(*c.recorded_destination));
  return dto;
}

// What this report records as said: each stopped run is named once. The gate, which shows the
// person nothing but its refusal, names none.
enum class Naming { RecordNamed, RecordNothing };

// The recovery pass under the run lease, then a second look at what stays unresolved, then the
// person's word for `checked` (none for a plain report), and the report of it all. One look at
// the disk serves the whole pass.
Result<RecoveryReport, CommandError> recover_and_report(const std::string& library_root,
                                                        const std::vector<std::string>* checked,
                                                        Naming naming) {
  // A folder that does not exist has had nothing run in it (a run needs its files): there is
  // nothing to recover, and saying so lets the scan refuse the folder in its own words. The
  // person's word about files in it is refused: nothing there can have been checked.
  if (auto st = sys::stat(library_root); !st.ok() && st.error().code == ENOENT) {
    if (checked != nullptr)
      return err(execution_failed(fmt::format(texts::kLibraryNotThere, utf8_lossy(library_root))));
    return RecoveryReport{};
  }

  const std::string anchor = journal_anchor_of(library_root);
  const std::string run_id = fmt::format("recovery-{}", mutate::now_ns_since_epoch());

  // Only a journal file that is missing from the trusted private folder means "never executed";
  // an untrusted folder or an unreadable journal must not pass for an empty report, or the
  // recovery gate would let a scan start over items nobody resolved.
  auto located = mutate::existing_journal_path_for_library(anchor);
  if (!located)
    return err(execution_failed(
        fmt::format("journal open failed: {}", mutate::mutate_error_display(located.error()))));
  if (!*located) return RecoveryReport{};

  auto journal = mutate::open_journal(anchor, run_id);
  if (!journal)
    return err(execution_failed(fmt::format("journal open failed: {}", journal.error().text())));

  auto lease = mutate::acquire_run_lease(anchor);
  if (!lease) {
    // The lease's own words for a full disk end "nothing was moved", which is true of the run
    // that did not start; here it would read as if no earlier run had moved anything.
    if (const auto* io = lease.error().get<mutate::MutateError::Io>();
        io != nullptr && !io->folder.empty() && io->error.out_of_room())
      return err(execution_failed(
          fmt::format(texts::kRecoveryDiskFull, utf8_lossy(io->folder), io->error.text())));
    return err(execution_failed(
        fmt::format("recovery refused: {}", mutate::mutate_error_display(lease.error()))));
  }

  QUENDRY_TRY_ASSIGN(std::vector<mutate::LibraryMove> moves,
                     library_moves_to(*journal, library_root));
  mutate::DiskLook look(moves);
  auto rows = mutate::run_recovery(*journal, *lease, look);
  if (!rows) return err(execution_failed(fmt::format("recovery failed: {}", rows.error().text())));
  auto recheck = mutate::recheck_unresolved(*journal, *lease, PointHook(), look);
  if (!recheck)
    return err(execution_failed(fmt::format("recovery failed: {}", recheck.error().text())));

  RecoveryReport report;
  report.items = recovery_items_from_rows(*rows);
  for (const mutate::ResolutionRow& r : recheck->found)
    report.resolved.push_back(resolution_dto(r));
  if (checked != nullptr) {
    // The person names the paths the report showed, where the photos are now.
    std::vector<std::string> named;
    for (const std::string& path : *checked)
      for (std::string& recorded : mutate::recorded_paths(moves, path))
        named.push_back(std::move(recorded));
    auto marked = mutate::resolve_checked_by_person(*journal, *lease, named, PointHook());
    if (!marked)
      return err(execution_failed(fmt::format("resolution failed: {}", marked.error().text())));
    for (const mutate::ResolutionRow& r : *marked) report.resolved.push_back(resolution_dto(r));
  }

  auto unresolved = mutate::unresolved_items(*journal);
  if (!unresolved)
    return err(execution_failed(fmt::format("journal read failed: {}", unresolved.error().text())));
  report.unresolved = unresolved_files(*unresolved, recheck->unresolved);
  report.indeterminate = report.unresolved.size();

  QUENDRY_TRY_ASSIGN(std::vector<std::string> runs, stopped_run_ids(*journal, *lease, *rows));
  QUENDRY_TRY_ASSIGN(std::set<std::string> kept_open,
                     place_trashed_photos(*journal, look, runs, recheck->found, report));
  auto counts = mutate::run_counts(*journal, *lease, runs);
  if (!counts)
    return err(execution_failed(fmt::format("journal read failed: {}", counts.error().text())));
  for (const mutate::RunCounts& c : *counts)
    report.stopped_runs.push_back({c.run_id, c.trashed, c.skipped, c.failed, c.indeterminate});
  // The pass is committed and the report is whole: a record that cannot be written costs only a
  // second mention of these runs by the next report, so it is said on standard error instead.
  // A run with a photo out of reach stays unnamed: once named, no report would look for that
  // photo again, and the report of the library opened where the disk's top is mounted would not
  // find it in the trash.
  if (naming == Naming::RecordNamed) {
    std::vector<std::string> named_now;
    for (const std::string& run : runs)
      if (!kept_open.contains(run)) named_now.push_back(run);
    if (auto named = mutate::record_runs_reported(*journal, *lease, named_now); !named)
      std::fputs(fmt::format(texts::kRunsNamedNotRecorded, named.error().text()).c_str(), stderr);
  }

  // A copy whose file was removed or replaced since is no longer anyone's leftover; recorded so,
  // it is not looked at again. Unrecorded, the list below still leaves it out, and the next report
  // records it.
  if (auto settled = mutate::settle_copy_leftovers(*journal, *lease, moves); !settled)
    std::fputs(fmt::format(texts::kCopiesNotSettled, settled.error().text()).c_str(), stderr);
  // The report stays useful without the copy list: say so on standard error instead of failing.
  auto copies = mutate::leftover_copies(*journal, moves);
  if (!copies) {
    std::fputs(fmt::format("[recovery] could not list interrupted copies ({}); the report lists "
                           "none\n",
                           copies.error().text())
                   .c_str(),
               stderr);
  } else {
    for (const mutate::InterruptedCopy& c : *copies)
      report.interrupted_copies.push_back(interrupted_copy_dto(c));
  }
  show_paths_where_they_are(look, report);
  return report;
}

}  // namespace

Result<RecoveryReport, CommandError> build_recovery_report(const std::string& library_root) {
  return recover_and_report(library_root, nullptr, Naming::RecordNamed);
}

Result<RecoveryReport, CommandError> recovery_pass_for_gate(const std::string& library_root) {
  return recover_and_report(library_root, nullptr, Naming::RecordNothing);
}

Result<RecoveryReport, CommandError> resolve_unresolved(const std::string& library_root,
                                                        const std::vector<std::string>& paths) {
  return recover_and_report(library_root, &paths, Naming::RecordNamed);
}

}  // namespace quendry::plan
