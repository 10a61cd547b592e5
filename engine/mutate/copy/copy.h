// Copying a plan's files to a folder instead of removing them: the destination is refused when
// it is missing, not a folder, marked read-only, unresolvable or inside the library; each source
// is proven to be the reviewed file, copied under a free name (never overwriting anything),
// flushed, read back and compared with the reviewed hash. A copy that cannot be proven is removed
// again, but only while its path still names the file this copy created.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/fault_points.h"
#include "engine/platform/result.h"

namespace quendry::mutate {

struct DestinationError {
  struct Missing {};
  struct NotAFolder {};
  struct NotWritable {
    std::string reason;
  };
  struct InsideLibrary {
    std::string library_root;  // canonical
  };
  struct Unresolvable {
    std::string reason;
  };
  using Variant = std::variant<Missing, NotAFolder, NotWritable, InsideLibrary, Unresolvable>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&>>>
  DestinationError(T&& alternative) : value(std::forward<T>(alternative)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  Variant value;
};

std::string destination_error_display(const DestinationError& e);

struct CopyOutcome {
  struct Copied {
    std::string destination;
  };
  struct Skipped {
    std::string reason;
  };
  struct Failed {
    std::string reason;
  };

  std::string source;  // as passed in
  std::variant<Copied, Skipped, Failed> outcome;
};

struct CopyReport {
  std::vector<CopyOutcome> outcomes;  // one per source, in the sources' order
};

uint64_t copied_count(const CopyReport& report);
uint64_t skipped_count(const CopyReport& report);
uint64_t failed_count(const CopyReport& report);

// The journaled copy: the caller holds the library's run lease and its journal ("copy-<ns>").
// Journal writes never stop the copy. `point` is called at
// crash_point::kAfterCopyDestinationCreated.
Result<CopyReport, DestinationError> copy_plan_run(const std::vector<ReviewedFile>& sources,
                                                   const std::string& destination,
                                                   const std::vector<std::string>& library_roots,
                                                   const Journal& journal, RunLease& lease,
                                                   const PointHook& point = {});

// The same copy without any journal write (when the lease or the journal is not available).
Result<CopyReport, DestinationError> copy_plan_unjournaled(
    const std::vector<ReviewedFile>& sources, const std::string& destination,
    const std::vector<std::string>& library_roots, const PointHook& point = {});

// The steps, exposed for their tests.
Result<std::string, DestinationError> validate_destination(
    const std::string& destination, const std::vector<std::string>& library_roots);
// `on_created` is called once the destination file exists, before any byte is written to it, with
// its path and its identity (none when it cannot be read).
using OnDestinationCreated = std::function<void(
    const std::string& path, const std::optional<CopyDestinationIdentity>& identity)>;
CopyOutcome copy_one_verified(const ReviewedFile& source, const std::string& destination_folder,
                              const OnDestinationCreated& on_created);
// Nothing when removed; else why the file was left in place.
std::optional<std::string> remove_partial_copy(const std::string& destination_path,
                                               const std::optional<std::string>& identity);
std::string partial_copy_reason(const std::string& reason,
                                const std::optional<std::string>& not_removed);

// The k-th candidate name (k from 1) for a file name: the name itself, then "stem (k).ext".
std::string free_name_candidate(const std::string& name, int k);

inline constexpr int kMaxNameCandidates = 10000;

}  // namespace quendry::mutate
