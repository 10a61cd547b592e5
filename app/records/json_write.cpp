// Record-by-record JSON forms. Member order here is the wire order; each function lists the
// record's fields exactly once, in declaration order.
#include "app/records/json_write.h"

#include <optional>
#include <string_view>

#include "app/records/internal/json_forms.h"

namespace quendry {
namespace {

// Gives the value's wire name as a JSON string; wire_name answers a view, so it is copied into a
// std::string before the JSON value is built from it.
template <class E>
OrderedJson enum_json(E value) {
  return std::string(wire_name(value));
}

template <class E>
OrderedJson optional_enum_json(const std::optional<E>& value) {
  // An absent value gives null rather than leaving the member out, so a record's key set stays the
  // same whether or not the enumeration is set.
  return value ? enum_json(*value) : OrderedJson(nullptr);
}

// Lists always come out as arrays, an empty one included (never null).
template <class T>
OrderedJson array_json(const std::vector<T>& items) {
  // Starting from an empty array is what makes an empty vector come out as [] rather than null;
  // each item goes through its own to_json or the library's conversion.
  OrderedJson a = OrderedJson::array();
  for (const T& item : items) a.push_back(OrderedJson(item));
  return a;
}

// Writes the member's keys into j without resetting it, so MemberDto and SeriesMemberDto share one
// key list; the caller must have made j an object first.
void member_fields(OrderedJson& j, const MemberDto& v) {
  j["item_id"] = v.item_id;
  j["path"] = v.path;
  j["size_bytes"] = v.size_bytes;
  j["mtime_unix"] = v.mtime_unix;
  // An unset mark or mark origin is written as null, and the same holds for every optional below,
  // so each key is always present.
  j["mark"] = optional_enum_json(v.mark);
  j["mark_origin"] = optional_enum_json(v.mark_origin);
  j["pinned"] = v.pinned;
  j["folder_role"] = optional_json(v.folder_role);
  j["keep_reason"] = optional_json(v.keep_reason);
  j["has_file_id"] = v.has_file_id;
  j["verified"] = optional_json(v.verified);
  j["unverified_reason"] = optional_json(v.unverified_reason);
  j["width"] = optional_json(v.width);
  j["height"] = optional_json(v.height);
  j["captured_unix"] = optional_json(v.captured_unix);
}

}  // namespace

// ---- JSON string literals ----

namespace {

// The escape of each byte below 0x20 (where JSON has a short form, that one), empty for none.
constexpr std::string_view kControlEscapes[0x20] = {
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
    "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
    "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
};

// Answers the escape a byte needs inside a JSON string, or an empty view when the byte goes in
// unchanged, as every byte from 0x20 up other than quote and backslash does.
std::string_view escape_of(char c) {
  // Casting to unsigned char keeps bytes at or above 0x80 from reading as negative, so they fail
  // the < 0x20 test and are copied through unchanged.
  const auto byte = static_cast<unsigned char>(c);
  // The table is indexed only after this check, so byte always falls within its 32 entries; 0x0A,
  // for example, gives the two characters backslash and n.
  if (byte < 0x20) return kControlEscapes[byte];
  if (c == '"') return "\\\"";
  if (c == '\\') return "\\\\";
  return {};
}

}  // namespace

// Appends text as a quoted JSON string literal; for example a"b becomes "a\"b": the run a is
// appended at i = 1, then the escape, run moves to 2, and the tail b goes in after the loop.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Each run of bytes that needs no escape goes in with one append.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view escape = escape_of(text[i]);
    if (escape.empty()) continue;
    // When two escaped bytes are adjacent, i equals run and this appends nothing.
    out.append(text.substr(run, i - run));
    out += escape;
    run = i + 1;
  }
  // Appends the trailing unescaped bytes; when the last byte was escaped, run equals text.size()
  // and substr gives an empty view rather than throwing.
  out.append(text.substr(run));
  out += '"';
}

// ---- review records ----

void to_json(OrderedJson& j, const MemberFolderRole& v) {
  j = OrderedJson::object();
  j["kind"] = enum_json(v.kind);
  j["role_id"] = v.role_id;
  j["display_path"] = v.display_path;
  // rank is written only for a Preferred role; for any other kind the key is left out entirely,
  // not written as null.
  if (v.kind == FolderRole::Preferred) j["rank"] = v.rank;
}

void to_json(OrderedJson& j, const MemberDto& v) {
  j = OrderedJson::object();
  // The reset is needed here because member_fields only adds keys to an object it is given.
  member_fields(j, v);
}

void to_json(OrderedJson& j, const EdgeDto& v) {
  j = OrderedJson::object();
  j["a_item_id"] = v.a_item_id;
  j["b_item_id"] = v.b_item_id;
  j["tier"] = enum_json(v.tier);
  j["hamming"] = v.hamming;
  j["rotation"] = v.rotation;
}

// members and edges always come out as arrays, empty ones included, through array_json; the two
// tiers go out as wire names.
void to_json(OrderedJson& j, const GroupDetailDto& v) {
  j = OrderedJson::object();
  j["group_id"] = v.group_id;
  j["perceptual_tier"] = enum_json(v.perceptual_tier);
  j["contract_tier"] = enum_json(v.contract_tier);
  j["promoted"] = v.promoted;
  j["dismissed"] = v.dismissed;
  j["members"] = array_json(v.members);
  j["edges"] = array_json(v.edges);
}

void to_json(OrderedJson& j, const DismissalChangeDto& v) {
  // The group detail's to_json resets j to the detail object, so save_error must be added after
  // it; written first, it would be wiped. The result is the detail's keys followed by save_error.
  to_json(j, v.detail);
  j["save_error"] = optional_json(v.save_error);
}

void to_json(OrderedJson& j, const MarkChangeDto& v) {
  j = OrderedJson::object();
  j["group_id"] = v.group_id;
  j["item_id"] = v.item_id;
  // A cleared mark is written as null.
  j["mark"] = optional_enum_json(v.mark);
  j["undo_depth"] = v.undo_depth;
  j["redo_depth"] = v.redo_depth;
}

void to_json(OrderedJson& j, const DecisionSummary& v) {
  j = OrderedJson::object();
  j["groups_total"] = v.groups_total;
  j["groups_with_marks"] = v.groups_with_marks;
  j["removals_marked"] = v.removals_marked;
  j["removal_bytes"] = v.removal_bytes;
  j["skipped_invalid"] = v.skipped_invalid;
}

void to_json(OrderedJson& j, const DismissalSummaryDto& v) {
  j = OrderedJson::object();
  j["active"] = v.active;
  j["stale_records"] = v.stale_records;
  j["unsaved"] = v.unsaved;
  j["dismissed_before_rescan"] = v.dismissed_before_rescan;
  j["dismissed_before_rescan_group_ids"] = v.dismissed_before_rescan_group_ids;
}

void to_json(OrderedJson& j, const UnsavedDismissalDto& v) {
  j = OrderedJson::object();
  j["group_id"] = v.group_id;
  j["dismissed"] = v.dismissed;
  j["cause"] = v.cause;
}

void to_json(OrderedJson& j, const GroupViewResultDto& v) {
  j = OrderedJson::object();
  j["visible_groups"] = v.visible_groups;
  j["view_revision"] = v.view_revision;
}

void to_json(OrderedJson& j, const BulkRuleSummary& v) {
  j = OrderedJson::object();
  j["groups_touched"] = v.groups_touched;
  j["marks_set"] = v.marks_set;
  j["groups_skipped_leave_one"] = v.groups_skipped_leave_one;
  j["groups_skipped_pinned_conflict"] = v.groups_skipped_pinned_conflict;
  j["groups_skipped_dismissed"] = v.groups_skipped_dismissed;
  j["groups_skipped_scope"] = v.groups_skipped_scope;
  j["groups_skipped_protected"] = v.groups_skipped_protected;
  j["groups_skipped_missing_dimensions"] = v.groups_skipped_missing_dimensions;
  j["survivors_pinned_respected"] = v.survivors_pinned_respected;
  j["members_spared_series_leave_one"] = v.members_spared_series_leave_one;
  j["dry_run"] = v.dry_run;
  j["auto_premarks_taken"] = v.auto_premarks_taken;
}

// Unlike MemberFolderRole, this record writes rank for every role kind.
void to_json(OrderedJson& j, const FolderRoleDto& v) {
  j = OrderedJson::object();
  j["role_id"] = v.role_id;
  j["role"] = enum_json(v.role);
  j["display_path"] = v.display_path;
  j["rank"] = v.rank;
}

// The same four keys as FolderRoleDto, followed by the two counts.
void to_json(OrderedJson& j, const FolderRoleRowDto& v) {
  j = OrderedJson::object();
  j["role_id"] = v.role_id;
  j["role"] = enum_json(v.role);
  j["display_path"] = v.display_path;
  j["rank"] = v.rank;
  j["member_count"] = v.member_count;
  j["group_count"] = v.group_count;
}

void to_json(OrderedJson& j, const FolderRollupRowDto& v) {
  j = OrderedJson::object();
  j["folder_id"] = v.folder_id;
  j["display_path"] = v.display_path;
  j["group_count"] = v.group_count;
  j["member_count"] = v.member_count;
  j["bytes"] = v.bytes;
}

void to_json(OrderedJson& j, const RemovalRowDto& v) {
  j = OrderedJson::object();
  j["group_id"] = v.group_id;
  j["item_id"] = v.item_id;
  j["path"] = v.path;
  j["size_bytes"] = v.size_bytes;
  j["mtime_ns"] = v.mtime_ns;
  j["keeper_path"] = v.keeper_path;
  j["keeper_size_bytes"] = v.keeper_size_bytes;
  j["delta_bytes"] = v.delta_bytes;
}

void to_json(OrderedJson& j, const RemovalsViewDto& v) {
  j = OrderedJson::object();
  j["total_rows"] = v.total_rows;
  // rows always comes out as an array; total_rows is written from its own field and is not derived
  // from rows here.
  j["rows"] = array_json(v.rows);
}

void to_json(OrderedJson& j, const SeriesMemberDto& v) {
  j = OrderedJson::object();
  // The member's keys come first, flattened into this object rather than nested, then the two
  // series timing fields.
  member_fields(j, v.member);
  j["captured_ns"] = v.captured_ns;
  j["delta_from_lead_ms"] = v.delta_from_lead_ms;
}

void to_json(OrderedJson& j, const SeriesDto& v) {
  j = OrderedJson::object();
  j["series_key"] = v.series_key;
  j["group_id"] = v.group_id;
  j["lead_item_id"] = v.lead_item_id;
  j["collapsed"] = v.collapsed;
  j["raw_jpeg_excluded"] = v.raw_jpeg_excluded;
  // members is an array of SeriesMemberDto, each written through the to_json above.
  j["members"] = array_json(v.members);
}

void to_json(OrderedJson& j, const SeriesListDto& v) {
  j = OrderedJson::object();
  j["algo_version"] = v.algo_version;
  j["window_ns"] = v.window_ns;
  j["min_size"] = v.min_size;
  j["raw_jpeg_mode"] = v.raw_jpeg_mode;
  j["series"] = array_json(v.series);
  j["stale_records"] = v.stale_records;
}

void to_json(OrderedJson& j, const ReportAccounting& v) {
  j = OrderedJson::object();
  j["reclaimable_bytes"] = v.reclaimable_bytes;
  j["reclaimable_files"] = v.reclaimable_files;
  j["needs_verification_bytes"] = v.needs_verification_bytes;
  j["needs_verification_files"] = v.needs_verification_files;
  j["dismissed_bytes"] = v.dismissed_bytes;
  j["dismissed_groups"] = v.dismissed_groups;
  j["protected_bytes"] = v.protected_bytes;
  j["protected_files"] = v.protected_files;
  j["skipped_invalid"] = v.skipped_invalid;
  j["plan_ineligible_groups"] = v.plan_ineligible_groups;
}

// ---- plan and run records ----

void to_json(OrderedJson& j, const SkipReasonCountsDto& v) {
  j = OrderedJson::object();
  // Writes one key per SkipReason, named by its wire name, in the order enum_values gives; every
  // reason is written, so the key set does not depend on which reasons occurred.
  for (SkipReason reason : enum_values<SkipReason>()) {
    j[std::string(wire_name(reason))] = v.count_of(reason);
  }
}

void to_json(OrderedJson& j, const SkipEntryDto& v) {
  j = OrderedJson::object();
  j["group_id"] = v.group_id;
  j["reason"] = enum_json(v.reason);
  j["files"] = v.files;
  j["bytes"] = v.bytes;
}

void to_json(OrderedJson& j, const SkipLedgerDto& v) {
  j = OrderedJson::object();
  j["entries"] = array_json(v.entries);
  j["groups"] = v.groups;
  j["files"] = v.files;
  j["bytes"] = v.bytes;
  // per_reason goes through the SkipReasonCountsDto form above and is nested as an object.
  j["per_reason"] = OrderedJson(v.per_reason);
  j["included_groups"] = v.included_groups;
  j["marked_groups_total"] = v.marked_groups_total;
}

void to_json(OrderedJson& j, const PlanRemovalDto& v) {
  j = OrderedJson::object();
  j["path"] = v.path;
  j["size_bytes"] = v.size_bytes;
  j["decision"] = v.decision;
}

void to_json(OrderedJson& j, const PlanGroupDto& v) {
  j = OrderedJson::object();
  j["group_id"] = v.group_id;
  j["tier"] = v.tier;
  j["survivor_path"] = v.survivor_path;
  j["survivor_reason"] = v.survivor_reason;
  j["removals"] = array_json(v.removals);
}

void to_json(OrderedJson& j, const UnlistedTrashDto& v) {
  j = OrderedJson::object();
  j["folder"] = v.folder;
  j["removals"] = v.removals;
}

void to_json(OrderedJson& j, const PlanPreview& v) {
  j = OrderedJson::object();
  j["digest"] = v.digest;
  j["plan_scope"] = enum_json(v.plan_scope);
  j["groups"] = array_json(v.groups);
  j["total_removals"] = v.total_removals;
  j["total_bytes"] = v.total_bytes;
  // skipped is converted through its own record's to_json and nested as one value.
  j["skipped"] = OrderedJson(v.skipped);
  j["unlisted_trash_folders"] = array_json(v.unlisted_trash_folders);
}

void to_json(OrderedJson& j, const RunItemDto& v) {
  j = OrderedJson::object();
  j["group_id"] = v.group_id;
  j["path"] = v.path;
  j["outcome"] = v.outcome;
  j["detail"] = v.detail;
  j["changed_since_review"] = v.changed_since_review;
  j["unlisted_trash_folder"] = v.unlisted_trash_folder;
}

// items is always an array; the four counts follow it.
void to_json(OrderedJson& j, const RunReportDto& v) {
  j = OrderedJson::object();
  j["items"] = array_json(v.items);
  j["trashed"] = v.trashed;
  j["skipped"] = v.skipped;
  j["failed"] = v.failed;
  j["cancelled"] = v.cancelled;
}

void to_json(OrderedJson& j, const CopyResultDto& v) {
  j = OrderedJson::object();
  j["source"] = v.source;
  j["outcome"] = v.outcome;
  // An absent destination or reason is written as null; the key stays.
  j["destination"] = optional_json(v.destination);
  j["reason"] = optional_json(v.reason);
}

void to_json(OrderedJson& j, const CopyReportDto& v) {
  j = OrderedJson::object();
  j["destination"] = v.destination;
  j["copied"] = v.copied;
  j["skipped"] = v.skipped;
  j["failed"] = v.failed;
  j["results"] = array_json(v.results);
}

void to_json(OrderedJson& j, const RecoveryItem& v) {
  j = OrderedJson::object();
  j["run_id"] = v.run_id;
  j["group_id"] = v.group_id;
  j["path"] = v.path;
  j["was"] = v.was;
  j["now"] = v.now;
  j["detail"] = v.detail;
  j["new_name"] = optional_json(v.new_name);
}

void to_json(OrderedJson& j, const InterruptedCopyDto& v) {
  j = OrderedJson::object();
  j["source"] = v.source;
  j["destination"] = v.destination;
  j["detail"] = v.detail;
}

void to_json(OrderedJson& j, const UnresolvedFileDto& v) {
  j = OrderedJson::object();
  j["path"] = v.path;
  j["reason"] = v.reason;
}

void to_json(OrderedJson& j, const TrashedPhotoDto& v) {
  j = OrderedJson::object();
  j["run_id"] = v.run_id;
  j["group_id"] = v.group_id;
  j["path"] = v.path;
  j["detail"] = v.detail;
  j["unlisted_trash_folder"] = v.unlisted_trash_folder;
}

void to_json(OrderedJson& j, const ResolutionDto& v) {
  j = OrderedJson::object();
  j["run_id"] = v.run_id;
  j["group_id"] = v.group_id;
  j["path"] = v.path;
  j["by"] = v.by;
  j["detail"] = v.detail;
}

void to_json(OrderedJson& j, const StoppedRunDto& v) {
  j = OrderedJson::object();
  j["run_id"] = v.run_id;
  j["trashed"] = v.trashed;
  j["skipped"] = v.skipped;
  j["failed"] = v.failed;
  j["indeterminate"] = v.indeterminate;
  j["result_shown"] = v.result_shown;
}

// Every list here, eight in all, is written as an array even when it is empty.
void to_json(OrderedJson& j, const RecoveryReport& v) {
  j = OrderedJson::object();
  j["items"] = array_json(v.items);
  j["indeterminate"] = v.indeterminate;
  j["interrupted_copies"] = array_json(v.interrupted_copies);
  j["unresolved"] = array_json(v.unresolved);
  j["in_trash"] = array_json(v.in_trash);
  j["resolved"] = array_json(v.resolved);
  j["left_trash"] = array_json(v.left_trash);
  j["out_of_reach"] = array_json(v.out_of_reach);
  j["stopped_runs"] = array_json(v.stopped_runs);
}

void to_json(OrderedJson& j, const PromoteAllSummary& v) {
  j = OrderedJson::object();
  j["groups_promoted"] = v.groups_promoted;
  j["groups_verified"] = v.groups_verified;
  j["members_verified"] = v.members_verified;
  j["members_unverified"] = v.members_unverified;
  j["groups_promoted_before"] = v.groups_promoted_before;
  j["members_unreadable"] = v.members_unreadable;
  j["members_unreadable_before"] = v.members_unreadable_before;
  j["groups_dismissed"] = v.groups_dismissed;
}

// ---- library and application records ----

void to_json(OrderedJson& j, const LibraryDto& v) {
  j = OrderedJson::object();
  j["root"] = v.root;
  j["library_id"] = v.library_id;
  j["network_volume"] = v.network_volume;
  j["no_recycle_bin"] = optional_json(v.no_recycle_bin);
  // no_recycle_bin_kind goes out as its wire name or null; the two optionals beside it go out as
  // their own values or null.
  j["no_recycle_bin_kind"] = optional_enum_json(v.no_recycle_bin_kind);
  j["not_remembered"] = optional_json(v.not_remembered);
}

void to_json(OrderedJson& j, const RememberedLibrary& v) {
  j = OrderedJson::object();
  j["root"] = v.root;
  j["last_opened_unix"] = v.last_opened_unix;
}

void to_json(OrderedJson& j, const AppVersionDto& v) {
  j = OrderedJson::object();
  j["version"] = v.version;
  j["identifier"] = v.identifier;
}

void to_json(OrderedJson& j, const TrashCheckDto& v) {
  j = OrderedJson::object();
  j["ok"] = v.ok;
  j["detail"] = v.detail;
}

void to_json(OrderedJson& j, const CapabilitiesDto& v) {
  j = OrderedJson::object();
  // Both extension lists are always arrays.
  j["accepted_extensions"] = array_json(v.accepted_extensions);
  j["known_unsupported"] = array_json(v.known_unsupported);
}

// ---- the error record ----

namespace {

namespace ce = command_error;

// A field's JSON value. The ledger is written in its ordered form first; converting that to the
// generic form re-sorts every nested object's members.
template <class T>
Json error_field_json(const T& value) {
  // Any field other than the ledger converts straight to the generic Json value.
  return Json(value);
}
// Overload resolution picks this non-template overload for an exact SkipLedgerDto, so the ledger
// alone takes the ordered-form route.
Json error_field_json(const SkipLedgerDto& ledger) {
  return Json(OrderedJson(ledger));
}

// Each kind's fields by name; the generic object orders them, so insertion order is irrelevant.
#define QUENDRY_ERROR_FIELD_JSON(type, name) j[#name] = error_field_json(k.name);
// Defines one error_fields overload per kind; GroupNotFound, for example, expands to a body of
// j["group_id"] = error_field_json(k.group_id);.
#define QUENDRY_ERROR_FIELDS(Kind, fields)        \
  void error_fields(Json& j, const ce::Kind& k) { \
    fields                                        \
  }
// The expansion gives an overload for every kind in the list, which the visit in
// command_error_json needs for each variant alternative to compile.
QUENDRY_COMMAND_ERROR_KINDS(QUENDRY_ERROR_FIELDS, QUENDRY_ERROR_FIELD_JSON)
#undef QUENDRY_ERROR_FIELDS
#undef QUENDRY_ERROR_FIELD_JSON

}  // namespace

// Puts the kind name and the kind's fields in one object; since the generic object orders its keys
// by name, GroupNotFound{7} comes out with group_id 7 before kind, not kind first.
Json command_error_json(const CommandError& error) {
  Json j = Json::object();
  j["kind"] = std::string(error.kind_name());
  // The visit calls the error_fields overload of whichever kind the error holds, adding that
  // kind's fields next to kind.
  std::visit([&j](const auto& k) { error_fields(j, k); }, error.variant());
  return j;
}

std::string command_error_text(const CommandError& error) {
  // Gives the text form of the same object that command_error_json builds.
  return json_dump(command_error_json(error));
}

}  // namespace quendry
