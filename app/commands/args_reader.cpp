// Args: one call's arguments, each failure worded with the command and the key.
#include <string>

#include "app/commands/internal/command_call.h"

namespace quendry::commands {

// Prefixes each message with the command and the key. For example, command `c`, key `k` and
// message `m` give "command c: argument k: m".
std::string Args::plain(std::string_view key, const std::string& message) const {
  return "command " + std::string(command_) + ": argument " + std::string(key) + ": " + message;
}

// A non-object argument value yields nullptr, the same as an absent key. Every member is visited
// rather than stopping at the first match, so that a second member with the same name becomes an
// error instead of being silently ignored.
Args::Read<const OrderedJson*> Args::member(std::string_view key) const {
  const OrderedJson* found = nullptr;
  if (!object_.is_object()) return found;
  for (const auto& [name, value] : object_.get_ref<const OrderedJson::object_t&>()) {
    if (name != key) continue;
    if (found != nullptr) return err(plain(key, "duplicate field `" + std::string(key) + "`"));
    found = &value;
  }
  return found;
}

template <class T, class Reader>
Args::Read<T> Args::required(std::string_view key, Reader reader) const {
  QUENDRY_TRY_ASSIGN(const OrderedJson* value, member(key));
  if (value == nullptr) return err(plain(key, missing_field(key).message));
  auto read = reader(*value);
  if (!read) return err(plain(key, read.error().message));
  return std::move(read).value();
}

template <class T, class Reader>
Args::Read<T> Args::optional(std::string_view key, Reader reader) const {
  QUENDRY_TRY_ASSIGN(const OrderedJson* value, member(key));
  auto read = reader(value);
  if (!read) return err(plain(key, read.error().message));
  return std::move(read).value();
}

Args::Read<std::uint64_t> Args::u64(std::string_view key) const {
  // Each required getter binds one value reader to required. That reader sees only a present
  // member, so a missing key fails before the reader runs.
  return required<std::uint64_t>(key, [](const OrderedJson& v) { return read_u64(v); });
}
Args::Read<std::uint32_t> Args::u32(std::string_view key) const {
  return required<std::uint32_t>(key, [](const OrderedJson& v) { return read_u32(v); });
}
Args::Read<std::int64_t> Args::i64(std::string_view key) const {
  return required<std::int64_t>(key, [](const OrderedJson& v) { return read_i64(v); });
}
Args::Read<bool> Args::boolean(std::string_view key) const {
  return required<bool>(key, [](const OrderedJson& v) { return read_bool(v); });
}
Args::Read<std::string> Args::text(std::string_view key) const {
  return required<std::string>(key, [](const OrderedJson& v) { return read_text(v); });
}
// path and paths use their own path readers rather than read_text.
Args::Read<std::string> Args::path(std::string_view key) const {
  return required<std::string>(key, [](const OrderedJson& v) { return read_path_text(v); });
}
Args::Read<std::vector<std::string>> Args::paths(std::string_view key) const {
  return required<std::vector<std::string>>(key,
                                            [](const OrderedJson& v) { return read_path_list(v); });
}
Args::Read<std::optional<bool>> Args::optional_bool(std::string_view key) const {
  // The optional getters pass the pointer through, so for these keys absence is not an error in
  // itself.
  return optional<std::optional<bool>>(key,
                                       [](const OrderedJson* v) { return read_optional_bool(v); });
}
Args::Read<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  return optional<std::optional<std::string>>(
      key, [](const OrderedJson* v) { return read_optional_text(v); });
}
// The structured readers, read_group_view and read_bulk_rule, get the whole member value. Their
// errors are prefixed with the key just as scalar errors are.
Args::Read<GroupViewDto> Args::group_view(std::string_view key) const {
  return required<GroupViewDto>(key, [](const OrderedJson& v) { return read_group_view(v); });
}
Args::Read<BulkRuleDto> Args::bulk_rule(std::string_view key) const {
  return required<BulkRuleDto>(key, [](const OrderedJson& v) { return read_bulk_rule(v); });
}
Args::Read<FolderRole> Args::folder_role(std::string_view key) const {
  return required<FolderRole>(key, [](const OrderedJson& v) { return read_folder_role(v); });
}
Args::Read<ReportFormat> Args::report_format(std::string_view key) const {
  return required<ReportFormat>(key, [](const OrderedJson& v) { return read_report_format(v); });
}
Args::Read<std::optional<RemovalsSortKey>> Args::removals_sort(std::string_view key) const {
  // The sort key is optional, so the reader also handles a null pointer when the key is absent.
  return optional<std::optional<RemovalsSortKey>>(
      key, [](const OrderedJson* v) { return read_removals_sort_key(v); });
}

}  // namespace quendry::commands
