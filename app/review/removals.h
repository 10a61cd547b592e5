// Read-only summaries of a review: the removals view, the folder rollup, the decision summary
// and the report accounting, plus the order in which cache files are trimmed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/records/review_records.h"
#include "app/records/wire_enums.h"
#include "app/review/folder_roles.h"
#include "app/review/group_view.h"
#include "app/review/model.h"

namespace quendry::review {

// Never more rows than this in one answer, whatever count asks for.
inline constexpr uint32_t kMaxRemovalRows = 500;

// Every Remove mark of a live group beside the member its group keeps, sorted, windowed.
RemovalsViewDto removals_view_impl(const std::vector<GroupRow>& groups, uint64_t start,
                                   uint32_t count, RemovalsSortKey sort);

// Groups, members and bytes directly in each folder of the table; bytes descending, then id.
std::vector<FolderRollupRowDto> folder_rollup_impl(const std::vector<GroupRow>& groups,
                                                   const FolderTable& table);

// Groups, marks and removals of the groups that are not dismissed.
DecisionSummary decision_summary_impl(const std::vector<GroupRow>& groups,
                                      uint64_t skipped_invalid);

ReportAccounting report_accounting_impl(const std::vector<GroupRow>& groups,
                                        const FolderRoleTable& roles, uint64_t skipped_invalid);

struct CacheFileRecord {
  std::string path;
  uint64_t size = 0;
  int64_t last_write = 0;
  bool operator==(const CacheFileRecord&) const = default;
};
// Oldest first; equal times keep their listing order.
std::vector<CacheFileRecord> cache_file_order(std::vector<CacheFileRecord> records);

}  // namespace quendry::review
