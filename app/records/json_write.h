// The JSON form of every reply record and of CommandError.
//
// Replies are written in declaration order (OrderedJson), every member present, absent optional
// values as null. CommandError is a generic Json value, so its members, and those of the ledger
// inside it, come out in ascending byte order of their names. Writing never throws: invalid
// UTF-8 in a path becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "app/records/command_error.h"
#include "app/records/event_records.h"
#include "app/records/library_records.h"
#include "app/records/plan_records.h"
#include "app/records/review_records.h"
#include "engine/platform/json_text.h"

namespace quendry {

// Found by nlohmann through argument-dependent lookup, so `OrderedJson j = record;` and
// vectors of records convert directly.
void to_json(OrderedJson& j, const MemberFolderRole& v);
void to_json(OrderedJson& j, const MemberDto& v);
void to_json(OrderedJson& j, const EdgeDto& v);
void to_json(OrderedJson& j, const GroupDetailDto& v);
void to_json(OrderedJson& j, const DismissalChangeDto& v);
void to_json(OrderedJson& j, const MarkChangeDto& v);
void to_json(OrderedJson& j, const DecisionSummary& v);
void to_json(OrderedJson& j, const UnsavedDismissalDto& v);
void to_json(OrderedJson& j, const DismissalSummaryDto& v);
void to_json(OrderedJson& j, const GroupViewResultDto& v);
void to_json(OrderedJson& j, const BulkRuleSummary& v);
void to_json(OrderedJson& j, const FolderRoleDto& v);
void to_json(OrderedJson& j, const FolderRoleRowDto& v);
void to_json(OrderedJson& j, const FolderRollupRowDto& v);
void to_json(OrderedJson& j, const RemovalRowDto& v);
void to_json(OrderedJson& j, const RemovalsViewDto& v);
void to_json(OrderedJson& j, const SeriesMemberDto& v);
void to_json(OrderedJson& j, const SeriesDto& v);
void to_json(OrderedJson& j, const SeriesListDto& v);
void to_json(OrderedJson& j, const ReportAccounting& v);

void to_json(OrderedJson& j, const SkipReasonCountsDto& v);
void to_json(OrderedJson& j, const SkipEntryDto& v);
void to_json(OrderedJson& j, const SkipLedgerDto& v);
void to_json(OrderedJson& j, const PlanRemovalDto& v);
void to_json(OrderedJson& j, const PlanGroupDto& v);
void to_json(OrderedJson& j, const UnlistedTrashDto& v);
void to_json(OrderedJson& j, const PlanPreview& v);
void to_json(OrderedJson& j, const RunItemDto& v);
void to_json(OrderedJson& j, const RunReportDto& v);
void to_json(OrderedJson& j, const CopyResultDto& v);
void to_json(OrderedJson& j, const CopyReportDto& v);
void to_json(OrderedJson& j, const RecoveryItem& v);
void to_json(OrderedJson& j, const InterruptedCopyDto& v);
void to_json(OrderedJson& j, const UnresolvedFileDto& v);
void to_json(OrderedJson& j, const TrashedPhotoDto& v);
void to_json(OrderedJson& j, const ResolutionDto& v);
void to_json(OrderedJson& j, const StoppedRunDto& v);
void to_json(OrderedJson& j, const RecoveryReport& v);
void to_json(OrderedJson& j, const PromoteAllSummary& v);

void to_json(OrderedJson& j, const LibraryDto& v);
void to_json(OrderedJson& j, const RememberedLibrary& v);
void to_json(OrderedJson& j, const AppVersionDto& v);
void to_json(OrderedJson& j, const TrashCheckDto& v);
void to_json(OrderedJson& j, const CapabilitiesDto& v);

void to_json(OrderedJson& j, const ScanProgressDto& v);
void to_json(OrderedJson& j, const ScanCompleteDto& v);
void to_json(OrderedJson& j, const ScanFailedDto& v);
void to_json(OrderedJson& j, const ThumbsWarmedDto& v);

// Appends `text` as a JSON string literal, as json_dump writes one: quotes, backslashes and
// control characters escaped, everything else (multi-byte UTF-8 included) as it is. `text` must
// be valid UTF-8 already.
void append_json_string(std::string& out, std::string_view text);

// A record, or a vector of records, as the compact reply text.
template <class T>
std::string reply_text(const T& record) {
  OrderedJson j = record;
  return json_dump(j);
}

// The error as the generic JSON object the page receives as the rejection.
Json command_error_json(const CommandError& error);
// Its compact text.
std::string command_error_text(const CommandError& error);

}  // namespace quendry
