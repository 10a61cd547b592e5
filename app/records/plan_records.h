// Records the page receives about plans and runs: the plan preview, the skip ledger, the run,
// copy and recovery reports and the promote-all summary.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/wire_enums.h"

namespace quendry {

// Entries per reason, indexed by the reason's value; every count is written, zeros included.
struct SkipReasonCountsDto {
  std::array<std::uint64_t, enum_count<SkipReason>> counts{};

  std::uint64_t& count_of(SkipReason reason) { return counts[static_cast<std::size_t>(reason)]; }
  std::uint64_t count_of(SkipReason reason) const {
    return counts[static_cast<std::size_t>(reason)];
  }
  bool operator==(const SkipReasonCountsDto&) const = default;
};

// One marked group left out of a plan. `group_id` is the review's group id as a number, not the
// plan group's id text.
struct SkipEntryDto {
  std::uint64_t group_id = 0;
  SkipReason reason = SkipReason::NotPromoted;
  std::uint64_t files = 0;  // the group's removal marks
  std::uint64_t bytes = 0;  // their total size
  bool operator==(const SkipEntryDto&) const = default;
};

struct SkipLedgerDto {
  std::vector<SkipEntryDto> entries;  // review order
  std::uint64_t groups = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  SkipReasonCountsDto per_reason;
  std::uint64_t included_groups = 0;
  std::uint64_t marked_groups_total = 0;

  // Appends an entry and keeps groups, files, bytes and per_reason in step with the entries.
  void add(SkipEntryDto entry);
  bool operator==(const SkipLedgerDto&) const = default;
};

struct PlanRemovalDto {
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string decision;  // "human" or "auto"
  bool operator==(const PlanRemovalDto&) const = default;
};

struct PlanGroupDto {
  std::string group_id;  // "{incarnation}:{epoch}:g{group id}"
  std::string tier;      // "verified", "high" or "similar"
  std::string survivor_path;
  std::string survivor_reason;
  std::vector<PlanRemovalDto> removals;
  bool operator==(const PlanGroupDto&) const = default;
};

// A trash folder a plan's removals go to that the GLib desktops' Trash does not list (a btrfs
// subvolume's own, one at the root of a bind mount of a folder, one on a disk mounted at a system
// place such as /srv), with how many go there.
struct UnlistedTrashDto {
  std::string folder;
  std::uint64_t removals = 0;
  bool operator==(const UnlistedTrashDto&) const = default;
};

struct PlanPreview {
  std::string digest;  // 64 lower-case hexadecimal digits
  PlanScope plan_scope = PlanScope::FullReview;
  std::vector<PlanGroupDto> groups;
  std::uint64_t total_removals = 0;
  std::uint64_t total_bytes = 0;
  SkipLedgerDto skipped;  // always written as an object
  // The trash folders the removals would go to that the GLib desktops' Trash does not list, in the
  // order the plan first reaches them; empty where every trash is listed. Not part of the digest:
  // it says where files go, not which.
  std::vector<UnlistedTrashDto> unlisted_trash_folders = {};
  bool operator==(const PlanPreview&) const = default;
};

struct RunItemDto {
  std::string group_id;  // the plan group's id text
  std::string path;
  std::string outcome;  // "trashed", "skipped" or "failed"
  std::string detail;
  // Skipped because a file the review knew (this photo or its group's survivor) changed since
  // review: the review no longer matches the files there.
  bool changed_since_review = false;
  // Trashed into a trash folder the GLib desktops' Trash does not list: that folder; else empty.
  std::string unlisted_trash_folder = std::string();
  bool operator==(const RunItemDto&) const = default;
};

struct RunReportDto {
  std::vector<RunItemDto> items;
  std::uint64_t trashed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  bool cancelled = false;
  bool operator==(const RunReportDto&) const = default;
};

struct CopyResultDto {
  std::string source;
  std::string outcome;                     // "copied", "skipped" or "failed"
  std::optional<std::string> destination;  // only for "copied"
  std::optional<std::string> reason;       // only for "skipped" and "failed"
  bool operator==(const CopyResultDto&) const = default;
};

struct CopyReportDto {
  std::string destination;  // exactly as the page sent it
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::vector<CopyResultDto> results;
  bool operator==(const CopyReportDto&) const = default;
};

struct RecoveryItem {
  std::string run_id;
  std::string group_id;
  std::string path;
  std::string was;  // journal state before the recovery pass
  std::string now;  // and after it
  std::string detail;
  // Where the photo is now when the pass gave it a new name beside another file that holds its
  // own; absent when it was not renamed.
  std::optional<std::string> new_name = std::nullopt;
  bool operator==(const RecoveryItem&) const = default;
};

struct InterruptedCopyDto {
  std::string source;       // where it is now
  std::string destination;  // where it is now
  // What the copy recorded, where the disk came back at another mount point: "(the copy recorded
  // it as …)"; empty where the paths are as recorded.
  std::string detail = std::string();
  bool operator==(const InterruptedCopyDto&) const = default;
};

// A path whose outcome the disk still cannot show, with what the pass found there.
struct UnresolvedFileDto {
  std::string path;
  std::string reason;
  bool operator==(const UnresolvedFileDto&) const = default;
};

// A photo of an interrupted run that reached the trash (in `in_trash` while a trash holds it, in
// `left_trash` once none does).
struct TrashedPhotoDto {
  std::string run_id;
  std::string group_id;
  std::string path;
  std::string detail;
  // In `in_trash`: the trash folder that holds it now, where the GLib desktops' Trash does not list
  // that folder; else empty.
  std::string unlisted_trash_folder = std::string();
  bool operator==(const TrashedPhotoDto&) const = default;
};

// An unresolved item settled without a change of its journal state: the person checked it
// ("person"), or the pass found the photo again ("found_at_name", "found_in_trash", or
// "found_under_safety_link": given a name of its own beside the file that has its name, which
// the detail names).
struct ResolutionDto {
  std::string run_id;
  std::string group_id;
  std::string path;
  std::string by;
  std::string detail;
  bool operator==(const ResolutionDto&) const = default;
};

// A removal run whose result the person never saw (it was cut off, or the program stopped after
// its last item and before its report was shown), with its items counted by what became of them.
struct StoppedRunDto {
  std::string run_id;
  std::uint64_t trashed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::uint64_t indeterminate = 0;  // what became of the photo is not known
  // This program answered the run's end to the page (its report, or the error that stopped it),
  // but the journal holds no record of that: its disk was full, or the run stopped writing to it.
  bool result_shown = false;
  bool operator==(const StoppedRunDto&) const = default;
};

struct RecoveryReport {
  std::vector<RecoveryItem> items;
  std::uint64_t indeterminate = 0;
  std::vector<InterruptedCopyDto> interrupted_copies;
  // Every path still unresolved after the pass, of every run, in byte order, each with the
  // reason this pass found: on every report, not only the one whose pass left it so.
  std::vector<UnresolvedFileDto> unresolved;
  // The photos of the stopped runs that a trash holds now (found by their recorded identity), and
  // the unresolved photos this pass found in the trash again.
  std::vector<TrashedPhotoDto> in_trash;
  // What this call settled without changing a state.
  std::vector<ResolutionDto> resolved;
  // The photos of the stopped runs that reached the trash and that no trash holds any more (the
  // trash was emptied, or they were restored from it).
  std::vector<TrashedPhotoDto> left_trash;
  // The runs this report names for the first time: every run whose end the journal has no record
  // of, whether or not this program showed its result (`result_shown`).
  std::vector<StoppedRunDto> stopped_runs;
  bool operator==(const RecoveryReport&) const = default;
};

struct PromoteAllSummary {
  std::uint64_t groups_promoted = 0;
  std::uint64_t groups_verified = 0;
  std::uint64_t members_verified = 0;
  std::uint64_t members_unverified = 0;
  // Groups that look identical, are not dismissed, and were promoted before this run began: with
  // nothing promoted now, they tell "all checked already" from "none could be checked".
  std::uint64_t groups_promoted_before = 0;
  // Files of the groups promoted now that could not be opened or read.
  std::uint64_t members_unreadable = 0;
  // Files of the groups in groups_promoted_before that could not be opened or read when promoted.
  // A group is promoted once a review, so only a new scan reads them again: with nothing promoted
  // now, they tell "scan again" from "all checked already".
  std::uint64_t members_unreadable_before = 0;
  // Groups that look identical and are dismissed, promoted or not: no run promotes them.
  std::uint64_t groups_dismissed = 0;
  bool operator==(const PromoteAllSummary&) const = default;
};

}  // namespace quendry
