// The recovery report over the journal layer.
#include "app/plan/recovery_report.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "app/plan/plan_runs.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_copies.h"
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

Result<RecoveryReport, CommandError> build_recovery_report(const std::string& library_root) {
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

  RecoveryReport report;
  report.items = recovery_items_from_rows(*rows);

  auto unresolved = mutate::unresolved_paths(*journal);
  if (!unresolved)
    return err(execution_failed(fmt::format("journal read failed: {}", unresolved.error().text())));
  report.indeterminate = unresolved->size();
  for (const std::string& path : *unresolved) report.unresolved_paths.push_back(utf8_lossy(path));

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

}  // namespace quendry::plan
