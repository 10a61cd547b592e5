// Readers of command arguments: plain values and the structured records, each answering the
// decoded value or a refusal in the JSON reader's own wording.
//
// The values come from parse_json_text, which keeps repeated object members; a value from any
// other parse has already lost one of two equal keys, and the duplicate can no longer be refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/arg_error.h"
#include "app/records/argument_records.h"
#include "app/records/json_parse.h"
#include "app/records/wire_enums.h"
#include "engine/platform/json_text.h"

namespace quendry {

// "missing field `key`"
ArgError missing_field(std::string_view key);

// Plain values. Numbers must be JSON integers within the type's range: a fraction, an exponent
// (1e2), a negative value for an unsigned type or a value out of range is refused.
ArgResult<std::uint64_t> read_u64(const OrderedJson& value);
ArgResult<std::uint32_t> read_u32(const OrderedJson& value);
ArgResult<std::int64_t> read_i64(const OrderedJson& value);
ArgResult<bool> read_bool(const OrderedJson& value);
ArgResult<std::string> read_text(const OrderedJson& value);
// A text that becomes a file-system path: a NUL character is refused, since the path the system
// call would see ends there.
ArgResult<std::string> read_path_text(const OrderedJson& value);
// A sequence of such texts.
ArgResult<std::vector<std::string>> read_path_list(const OrderedJson& value);

// Optional plain values: nullptr (absent) or JSON null gives none.
ArgResult<std::optional<bool>> read_optional_bool(const OrderedJson* value);
ArgResult<std::optional<std::string>> read_optional_text(const OrderedJson* value);

// Any of the wire enumerations: a JSON string naming a value exactly, or an object with exactly
// one member whose name is a value and whose value is null.
template <class E>
ArgResult<E> read_enum(const OrderedJson& value);

ArgResult<FolderRole> read_folder_role(const OrderedJson& value);
ArgResult<ReportFormat> read_report_format(const OrderedJson& value);
// Optional enumerations: null gives none.
ArgResult<std::optional<TierFilter>> read_tier_filter(const OrderedJson& value);
ArgResult<std::optional<MarkFilter>> read_mark_filter(const OrderedJson& value);
// The `sort` of removals_view: nullptr (absent) or null gives none; the command uses SizeDesc.
ArgResult<std::optional<RemovalsSortKey>> read_removals_sort_key(const OrderedJson* value);

ArgResult<SortPair> read_sort_pair(const OrderedJson& value);
ArgResult<std::vector<SortPair>> read_sort_list(const OrderedJson& value);
ArgResult<GroupViewDto> read_group_view(const OrderedJson& value);
ArgResult<BulkRuleDto> read_bulk_rule(const OrderedJson& value);

}  // namespace quendry
