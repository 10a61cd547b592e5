// The recovery report over the journal layer.
#include "app/plan/recovery_report.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "app/plan/plan_runs.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/trash_call.h"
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
    items.push_back({row.run_id, row.group_id, row.path,
                     std::string(journal_state_debug_name(row.was)),
                     std::string(journal_state_debug_name(row.now)), row.detail});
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

// The photos that reached the trash: the trashed items of the runs this pass resolved rows of,
// and the unresolved photos it found in the trash again.
Result<std::vector<TrashedPhotoDto>, CommandError> photos_in_trash(
    mutate::Journal& journal, const std::vector<mutate::RecoveredRow>& rows,
    const std::vector<mutate::ResolutionRow>& found) {
  std::set<std::string> runs;
  for (const mutate::RecoveredRow& row : rows) runs.insert(row.run_id);
  auto trashed = mutate::trashed_items_of_runs(journal, runs);
  if (!trashed)
    return err(execution_failed(fmt::format("journal read failed: {}", trashed.error().text())));
  std::vector<TrashedPhotoDto> out;
  for (const mutate::TrashedItem& t : *trashed)
    out.push_back({t.run_id, t.group_id, utf8_lossy(t.path), utf8_lossy(t.detail)});
  for (const mutate::ResolutionRow& r : found)
    if (r.by == mutate::ResolvedBy::FoundInTrash)
      out.push_back({r.run_id, r.group_id, utf8_lossy(r.path), utf8_lossy(r.detail)});
  return out;
}

// The recovery pass under the run lease, then a second look at what stays unresolved, then the
// person's word for `checked` (none for a plain report), and the report of it all.
Result<RecoveryReport, CommandError> recover_and_report(const std::string& library_root,
                                                        const std::vector<std::string>* checked) {
  // A folder that does not exist has had nothing run in it (a run needs its files): there is
  // nothing to recover, and saying so lets the scan refuse the folder in its own words.
  if (auto st = sys::stat(library_root); !st.ok() && st.error().code == ENOENT)
    return RecoveryReport{};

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
  if (!lease)
    return err(execution_failed(
        fmt::format("recovery refused: {}", mutate::mutate_error_display(lease.error()))));

  auto rows = mutate::run_recovery(*journal, *lease);
  if (!rows) return err(execution_failed(fmt::format("recovery failed: {}", rows.error().text())));
  auto recheck = mutate::recheck_unresolved(*journal, *lease, PointHook());
  if (!recheck)
    return err(execution_failed(fmt::format("recovery failed: {}", recheck.error().text())));

  RecoveryReport report;
  report.items = recovery_items_from_rows(*rows);
  for (const mutate::ResolutionRow& r : recheck->found)
    report.resolved.push_back(resolution_dto(r));
  if (checked != nullptr) {
    auto marked = mutate::resolve_checked_by_person(*journal, *lease, *checked, PointHook());
    if (!marked)
      return err(execution_failed(fmt::format("resolution failed: {}", marked.error().text())));
    for (const mutate::ResolutionRow& r : *marked) report.resolved.push_back(resolution_dto(r));
  }

  auto unresolved = mutate::unresolved_items(*journal);
  if (!unresolved)
    return err(execution_failed(fmt::format("journal read failed: {}", unresolved.error().text())));
  report.unresolved = unresolved_files(*unresolved, recheck->unresolved);
  report.indeterminate = report.unresolved.size();
  QUENDRY_TRY_ASSIGN(report.in_trash, photos_in_trash(*journal, *rows, recheck->found));

  // The report stays useful without the copy list: say so on standard error instead of failing.
  auto copies = mutate::leftover_copies(*journal);
  if (!copies) {
    std::fputs(fmt::format("[recovery] could not list interrupted copies ({}); the report lists "
                           "none\n",
                           copies.error().text())
                   .c_str(),
               stderr);
  } else {
    for (const mutate::InterruptedCopy& c : *copies)
      report.interrupted_copies.push_back({utf8_lossy(c.source_path), utf8_lossy(c.destination)});
  }
  return report;
}

}  // namespace

Result<RecoveryReport, CommandError> build_recovery_report(const std::string& library_root) {
  return recover_and_report(library_root, nullptr);
}

Result<RecoveryReport, CommandError> resolve_unresolved(const std::string& library_root,
                                                        const std::vector<std::string>& paths) {
  return recover_and_report(library_root, &paths);
}

}  // namespace quendry::plan
