// The execution checks, the removal run and the copy run.
#include "app/plan/plan_runs.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/plan/internal/inside_library.h"
#include "app/plan/internal/page_records.h"
#include "app/plan/internal/plan_texts.h"
#include "app/plan/library_memory.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/start_removal.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/utf8.h"

namespace quendry::plan {
namespace {

// Every refusal by the execution checks is a PlanRefused with this message.
CommandError refused(std::string message) {
  return command_error::PlanRefused{std::move(message)};
}

// One write(2) of the whole line, so that it is never interleaved with another thread's.
void diagnostic(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  // A write may be partial, so the loop continues from where it stopped. EINTR retries, and any
  // other error or a zero-byte write ends it silently.
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// What would let the photos be cleaned up, by why their volume takes nothing into a trash: a
// read-only volume only needs remounting; elsewhere the photos have to move first.
std::string_view clean_up_advice(mutate::NoTrashKind kind) {
  // NoUsableTrash, NoSafetyLink and Unidentified all break out to the advice to copy to another
  // disk.
  switch (kind) {
    case mutate::NoTrashKind::ReadOnly:
      return texts::kRemountToCleanUp;
    case mutate::NoTrashKind::NotLocal:
      return texts::kCopyToLocalDisk;
    case mutate::NoTrashKind::NoUsableTrash:
    case mutate::NoTrashKind::NoSafetyLink:
    case mutate::NoTrashKind::Unidentified:
      break;
  }
  return texts::kCopyToAnotherDisk;
}

}  // namespace

// A plain join, with nothing resolved; copy runs and recovery passes both find the journal through
// this anchor.
std::string journal_anchor_of(const std::string& library_root) {
  return join_path(library_root, mutate::kJournalAnchorName);
}

CommandResult<std::string> check_execution_target(const backends::ReviewBackend& backend,
                                                  const PlanForRun& plan) {
  // A review that is not bound to a folder refuses at once, before the plan's folder is looked at.
  std::optional<std::string> bound = backend.library_root();
  if (!bound) return err(refused(std::string(texts::kNotBound)));
  // Only the plan's folder is canonicalized; the bound folder is compared as the back end gives
  // it.
  auto resolved = canonical_path(plan.library_root);
  if (!resolved)
    return err(refused(fmt::format(texts::kLibraryUnresolvedAtRun, utf8_lossy(plan.library_root),
                                   resolved.error().text())));
  // Compared name by name, so a plan folder that now resolves elsewhere refuses with the recorded,
  // resolved and bound paths.
  if (path_components(*resolved) != path_components(*bound))
    return err(refused(fmt::format(texts::kLibraryMovedAtRun, utf8_lossy(plan.library_root),
                                   utf8_lossy(*resolved), utf8_lossy(*bound))));
  // Any removal outside the bound folder ends the checks here with that check's error.
  QUENDRY_TRY(check_plan_inside_library(plan.groups, *bound));
  // A volume that takes nothing into a trash refuses with its reason and, from clean_up_advice,
  // what would let the photos be cleaned up.
  if (std::optional<mutate::NoTrash> no_trash = mutate::volume_trash_capability(*bound))
    return err(refused(
        fmt::format(texts::kNoTrashHere, no_trash->reason, clean_up_advice(no_trash->kind))));
  // A disk without a name that lasts across mounts refuses with the text from library_memory.
  if (std::optional<std::string> unremembered = no_removal_without_lasting_name(*bound))
    return err(refused(std::move(*unremembered)));
  // Answers the bound folder, not the plan's recorded one or its resolved form.
  return std::move(*bound);
}

Result<mutate::RunReport, mutate::MutateError> execute_plan_blocking(
    const std::vector<mutate::PlanGroup>& groups, const std::string& anchor,
    const std::string& library_root, const std::string& run_id, const PointHook& points) {
  // A fresh cancel token is made for each run and kept nowhere else, so nothing can cancel it.
  return mutate::start_removal(groups, anchor, library_root, run_id, new_cancel_token(), points);
}

// Only removals are collected, group by group in plan order; survivors are never copied.
std::vector<mutate::ReviewedFile> copy_sources_of(const std::vector<mutate::PlanGroup>& groups) {
  std::vector<mutate::ReviewedFile> sources;
  for (const mutate::PlanGroup& g : groups)
    for (const mutate::PlanRemoval& r : g.removals) sources.push_back(r.reviewed());
  return sources;
}

Result<mutate::CopyReport, mutate::DestinationError> copy_plan_blocking(
    const std::string& library_root, const std::vector<mutate::ReviewedFile>& sources,
    const std::string& destination, const PointHook& point) {
  const std::string anchor = journal_anchor_of(library_root);
  // The run id is "copy-" followed by the current time in nanoseconds.
  const std::string run_id = fmt::format("copy-{}", mutate::now_ns_since_epoch());
  auto lease = mutate::acquire_run_lease(anchor);
  // Without the lease, the copy still runs unjournaled after one line on standard error.
  if (!lease) {
    diagnostic(fmt::format("[copy] run lease unavailable ({}); copying unjournaled",
                           mutate::mutate_error_display(lease.error())));
    return mutate::copy_plan_unjournaled(sources, destination, {library_root}, point);
  }
  // The journal is opened only once the lease is held; if it cannot be opened, the copy runs
  // unjournaled.
  auto journal = mutate::open_journal(anchor, run_id);
  if (!journal) {
    diagnostic(fmt::format("[copy] journal unavailable ({}); copying unjournaled",
                           journal.error().text()));
    return mutate::copy_plan_unjournaled(sources, destination, {library_root}, point);
  }
  // The lease and the journal both still live here; the scope below closes the journal first.
  auto report =
      mutate::copy_plan_run(sources, destination, {library_root}, *journal, *lease, point);
  // The journal closes here, before the lease goes with `lease` at the end of the scope.
  { auto closing = std::move(journal); }
  return report;
}

// The counts are taken from the report as it stands and are not worked out again from the
// outcomes.
RunReportDto run_report_for_page(const mutate::RunReport& report) {
  return RunReportDto{run_items_from_outcomes(report.outcomes), report.trashed, report.skipped,
                      report.failed, report.cancelled};
}

CopyReportDto copy_report_for_page(const mutate::CopyReport& report, std::string destination) {
  return CopyReportDto{std::move(destination), mutate::copied_count(report),
                       mutate::skipped_count(report), mutate::failed_count(report),
                       copy_results_for_page(report.outcomes)};
}

}  // namespace quendry::plan
