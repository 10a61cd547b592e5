// Argument readers. Refusal texts follow one wording throughout: "invalid type: <what was
// given>, expected <what was wanted>", "invalid value: ...", "invalid length N, expected ...",
// "unknown variant `x`, expected ...", "missing field `k`", "duplicate field `k`".
#include "app/records/args.h"

#include <limits>
#include <set>
#include <string>

namespace quendry {
namespace {

using value_t = nlohmann::detail::value_t;

// How a refusal names the value it was given.
std::string describe(const OrderedJson& v) {
  // Each JSON kind gets its own wording: a boolean as boolean `true`, an integer of either kind as
  // integer `5`, a string as json_dump prints it after the word string, while a sequence or map is
  // named by kind only, so its contents never appear in the message.
  switch (v.type()) {
    case value_t::null:
      return "null";
    case value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case value_t::number_integer:
    case value_t::number_unsigned:
      return "integer `" + json_dump(v) + "`";
    case value_t::number_float:
      return "floating point `" + json_dump(v) + "`";
    case value_t::string:
      return "string " + json_dump(v);
    case value_t::array:
      return "sequence";
    case value_t::object:
      return "map";
    default:
      return "unsupported value";
  }
}

// Used when the value is of the wrong JSON kind, for example a string where u32 is wanted gives
// "invalid type: string ..., expected u32".
ArgError invalid_type(const OrderedJson& v, std::string_view expected) {
  return ArgError{"invalid type: " + describe(v) + ", expected " + std::string(expected)};
}

// Used when the kind is right but the value is refused, for example read_u32 of -1 gives "invalid
// value: integer `-1`, expected u32".
ArgError invalid_value(const OrderedJson& v, std::string_view expected) {
  return ArgError{"invalid value: " + describe(v) + ", expected " + std::string(expected)};
}

// Takes the element count, not the value, so only the length of the refused array appears.
ArgError invalid_length(std::size_t n, std::string_view expected) {
  return ArgError{"invalid length " + std::to_string(n) + ", expected " + std::string(expected)};
}

ArgError duplicate_field(std::string_view key) {
  return ArgError{"duplicate field `" + std::string(key) + "`"};
}

// The expected text for an array that is too long, giving for example "invalid length 4, expected
// fewer elements in array".
constexpr std::string_view kFewerElements = "fewer elements in array";

template <class E>
ArgError unknown_variant(std::string_view given) {
  // The accepted names come from wire_names<E>(), and the wording follows their count: one gives
  // `a`, two give `a` or `b`, three or more give one of `a`, `b`, `c`.
  const auto names = wire_names<E>();
  std::string expected;
  if (names.size() == 1) {
    expected = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    expected = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += "`" + std::string(names[i]) + "`";
    }
  }
  return ArgError{"unknown variant `" + std::string(given) + "`, expected " + expected};
}

// Integers of either JSON integer kind, as the widest signed and unsigned views.
struct IntegerView {
  bool negative = false;
  std::uint64_t magnitude = 0;  // value when not negative
  // Set only from the signed JSON kind, and left 0 for the unsigned kind even when the value would
  // fit, so readers use magnitude unless negative is set.
  std::int64_t signed_value = 0;
};

// Floats are not integers here: 3.0 gives nullopt and becomes an invalid type, not a conversion.
std::optional<IntegerView> integer_of(const OrderedJson& v) {
  if (v.is_number_unsigned()) {
    return IntegerView{false, v.get<std::uint64_t>(), 0};
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    // A non-negative signed value fills both views, so it is treated the same as the same number
    // of the unsigned kind.
    if (s >= 0) return IntegerView{false, static_cast<std::uint64_t>(s), s};
    return IntegerView{true, 0, s};
  }
  return std::nullopt;
}

template <class U>
ArgResult<U> read_unsigned(const OrderedJson& v, std::string_view expected) {
  const auto n = integer_of(v);
  if (!n) return err(invalid_type(v, expected));
  // Negative values and values above U's maximum are invalid values, not invalid types; for U =
  // uint32_t, 4294967296 exceeds 4294967295 and is refused.
  if (n->negative || n->magnitude > std::numeric_limits<U>::max()) {
    return err(invalid_value(v, expected));
  }
  return static_cast<U>(n->magnitude);
}

// Reads one member of a record object, refusing a name seen before.
class FieldTracker {
 public:
  // Returns false the first time a key is given, because the insert succeeds, and true on every
  // later call with the same key.
  bool seen(const std::string& key) { return !seen_.insert(key).second; }

 private:
  std::set<std::string> seen_;
};

template <class T, class Reader>
ArgResult<std::optional<T>> read_nullable(const OrderedJson& v, Reader reader) {
  // Null yields an empty optional without calling the reader; any other value goes to the reader,
  // and its error is passed on unchanged.
  if (v.is_null()) return std::optional<T>();
  auto r = reader(v);
  if (!r) return err(std::move(r).error());
  return std::optional<T>(std::move(r).value());
}

ArgResult<std::optional<std::string>> read_nullable_text(const OrderedJson& v) {
  return read_nullable<std::string>(v, [](const OrderedJson& x) { return read_text(x); });
}

ArgResult<std::optional<std::uint64_t>> read_nullable_u64(const OrderedJson& v) {
  return read_nullable<std::uint64_t>(v, [](const OrderedJson& x) { return read_u64(x); });
}

// Reading stops at the first element that is not a KeepPreference; an empty array gives an empty
// list.
ArgResult<std::vector<KeepPreference>> read_keep_list(const OrderedJson& v) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<KeepPreference> keep;
  for (const OrderedJson& element : v) {
    auto p = read_enum<KeepPreference>(element);
    if (!p) return err(std::move(p).error());
    keep.push_back(*p);
  }
  return keep;
}

// The GroupViewDto fields by position, shared by the object and the array forms.
ArgResult<bool> read_view_field(GroupViewDto& view, std::size_t index, const OrderedJson& v) {
  // The cases are positions in kViewKeys, so the two must stay in the same order; any index of 5
  // or above sets folder_id.
  switch (index) {
    case 0: {
      QUENDRY_TRY_ASSIGN(view.sort, read_sort_list(v));
      break;
    }
    case 1: {
      QUENDRY_TRY_ASSIGN(view.tier_filter, read_tier_filter(v));
      break;
    }
    case 2: {
      QUENDRY_TRY_ASSIGN(view.mark_filter, read_mark_filter(v));
      break;
    }
    case 3: {
      QUENDRY_TRY_ASSIGN(view.path_query, read_nullable_text(v));
      break;
    }
    case 4: {
      QUENDRY_TRY_ASSIGN(view.min_group_bytes, read_nullable_u64(v));
      break;
    }
    default: {
      QUENDRY_TRY_ASSIGN(view.folder_id, read_nullable_u64(v));
      break;
    }
  }
  return true;
}

// Index i here is case i in read_view_field, and the array's size of six also bounds the array
// form in read_group_view.
constexpr std::string_view kViewKeys[] = {"sort",       "tier_filter",     "mark_filter",
                                          "path_query", "min_group_bytes", "folder_id"};

ArgResult<bool> read_rule_field(BulkRuleDto& rule, std::size_t index, const OrderedJson& v) {
  // Cases follow kRuleKeys by position; any index of 2 or above sets dry_run.
  switch (index) {
    case 0: {
      QUENDRY_TRY_ASSIGN(rule.keep, read_keep_list(v));
      break;
    }
    case 1: {
      QUENDRY_TRY_ASSIGN(rule.scope, read_enum<RuleScope>(v));
      break;
    }
    default: {
      QUENDRY_TRY_ASSIGN(rule.dry_run, read_bool(v));
      break;
    }
  }
  return true;
}

constexpr std::string_view kRuleKeys[] = {"keep", "scope", "dry_run"};

template <std::size_t N>
std::optional<std::size_t> key_index(const std::string_view (&keys)[N], std::string_view name) {
  // A linear search; an unknown name gives nullopt, which the object readers skip instead of
  // refusing.
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

ArgError missing_field(std::string_view key) {
  return ArgError{"missing field `" + std::string(key) + "`"};
}

ArgResult<std::uint64_t> read_u64(const OrderedJson& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

ArgResult<std::uint32_t> read_u32(const OrderedJson& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

ArgResult<std::int64_t> read_i64(const OrderedJson& value) {
  // Negative values come straight from signed_value. Non-negative values above INT64_MAX, which
  // only the unsigned kind can carry, for example 9223372036854775808, are refused as invalid
  // values.
  const auto n = integer_of(value);
  if (!n) return err(invalid_type(value, "i64"));
  if (n->negative) return n->signed_value;
  if (n->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return err(invalid_value(value, "i64"));
  }
  return static_cast<std::int64_t>(n->magnitude);
}

ArgResult<bool> read_bool(const OrderedJson& value) {
  if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

ArgResult<std::string> read_text(const OrderedJson& value) {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

ArgResult<std::string> read_path_text(const OrderedJson& value) {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  // A NUL byte anywhere refuses the string, with a fixed message that does not repeat the text.
  if (text.find('\0') != std::string::npos) {
    return err(ArgError{"invalid value: string containing a NUL character, expected a path"});
  }
  return text;
}

ArgResult<std::optional<bool>> read_optional_bool(const OrderedJson* value) {
  // A null pointer means the key is absent. It and a JSON null both give an empty optional, so the
  // caller cannot tell them apart.
  if (value == nullptr) return std::optional<bool>();
  return read_nullable<bool>(*value, [](const OrderedJson& x) { return read_bool(x); });
}

ArgResult<std::optional<std::string>> read_optional_text(const OrderedJson* value) {
  if (value == nullptr) return std::optional<std::string>();
  return read_nullable_text(*value);
}

template <class E>
ArgResult<E> read_enum(const OrderedJson& value) {
  // Two spellings are accepted: a bare name string, and the general form checked next.
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (auto e = from_wire_name<E>(name)) return *e;
    return err(unknown_variant<E>(name));
  }
  if (value.is_object()) {
    // The general form of an enumeration value: {"Name": null}.
    const auto& members = value.get_ref<const OrderedJson::object_t&>();
    // {} and maps with two or more members are both refused with the same message before any name
    // is looked at.
    if (members.size() != 1) return err(invalid_value(value, "map with a single key"));
    const auto& [name, payload] = members.front();
    const auto e = from_wire_name<E>(name);
    if (!e) return err(unknown_variant<E>(name));
    // The name must carry no data: {"Name": 1} gives "invalid type: integer `1`, expected unit
    // variant".
    if (!payload.is_null()) return err(invalid_type(payload, "unit variant"));
    return *e;
  }
  return err(invalid_type(value, "string or map"));
}

// The body of read_enum is in this file, so only these enumerations are instantiated here for use
// by other files; reading a new enumeration elsewhere needs a line added here.
template ArgResult<Mark> read_enum<Mark>(const OrderedJson&);
template ArgResult<MarkOrigin> read_enum<MarkOrigin>(const OrderedJson&);
template ArgResult<PerceptualTier> read_enum<PerceptualTier>(const OrderedJson&);
template ArgResult<ContractTier> read_enum<ContractTier>(const OrderedJson&);
template ArgResult<FolderRole> read_enum<FolderRole>(const OrderedJson&);
template ArgResult<PlanScope> read_enum<PlanScope>(const OrderedJson&);
template ArgResult<SkipReason> read_enum<SkipReason>(const OrderedJson&);
template ArgResult<GroupSortKey> read_enum<GroupSortKey>(const OrderedJson&);
template ArgResult<SortDirection> read_enum<SortDirection>(const OrderedJson&);
template ArgResult<TierFilter> read_enum<TierFilter>(const OrderedJson&);
template ArgResult<MarkFilter> read_enum<MarkFilter>(const OrderedJson&);
template ArgResult<RemovalsSortKey> read_enum<RemovalsSortKey>(const OrderedJson&);
template ArgResult<KeepPreference> read_enum<KeepPreference>(const OrderedJson&);
template ArgResult<RuleScope> read_enum<RuleScope>(const OrderedJson&);
template ArgResult<ReportFormat> read_enum<ReportFormat>(const OrderedJson&);

ArgResult<FolderRole> read_folder_role(const OrderedJson& value) {
  return read_enum<FolderRole>(value);
}

ArgResult<ReportFormat> read_report_format(const OrderedJson& value) {
  return read_enum<ReportFormat>(value);
}

ArgResult<std::optional<TierFilter>> read_tier_filter(const OrderedJson& value) {
  return read_nullable<TierFilter>(value,
                                   [](const OrderedJson& x) { return read_enum<TierFilter>(x); });
}

ArgResult<std::optional<MarkFilter>> read_mark_filter(const OrderedJson& value) {
  return read_nullable<MarkFilter>(value,
                                   [](const OrderedJson& x) { return read_enum<MarkFilter>(x); });
}

ArgResult<std::optional<RemovalsSortKey>> read_removals_sort_key(const OrderedJson* value) {
  if (value == nullptr) return std::optional<RemovalsSortKey>();
  return read_nullable<RemovalsSortKey>(
      *value, [](const OrderedJson& x) { return read_enum<RemovalsSortKey>(x); });
}

ArgResult<SortPair> read_sort_pair(const OrderedJson& value) {
  constexpr std::string_view kPair = "a tuple of size 2";
  if (!value.is_array()) return err(invalid_type(value, kPair));
  // Lengths are checked between reads, so ["bad"] reports the unknown key before the missing
  // direction. [] gives "invalid length 0, expected a tuple of size 2", and a third element is
  // refused only after both key and direction have been read.
  if (value.size() < 1) return err(invalid_length(0, kPair));
  SortPair pair;
  QUENDRY_TRY_ASSIGN(pair.key, read_enum<GroupSortKey>(value[0]));
  if (value.size() < 2) return err(invalid_length(1, kPair));
  QUENDRY_TRY_ASSIGN(pair.direction, read_enum<SortDirection>(value[1]));
  if (value.size() > 2) return err(invalid_length(value.size(), kFewerElements));
  return pair;
}

ArgResult<std::vector<std::string>> read_path_list(const OrderedJson& value) {
  if (!value.is_array()) return err(invalid_type(value, "a sequence"));
  std::vector<std::string> paths;
  // Stops at the first element that is not a string or holds a NUL, returning that element's
  // error.
  paths.reserve(value.size());
  for (const OrderedJson& element : value) {
    QUENDRY_TRY_ASSIGN(auto path, read_path_text(element));
    paths.push_back(std::move(path));
  }
  return paths;
}

ArgResult<std::vector<SortPair>> read_sort_list(const OrderedJson& value) {
  if (!value.is_array()) return err(invalid_type(value, "a sequence"));
  std::vector<SortPair> pairs;
  pairs.reserve(value.size());
  for (const OrderedJson& element : value) {
    QUENDRY_TRY_ASSIGN(auto pair, read_sort_pair(element));
    pairs.push_back(pair);
  }
  return pairs;
}

ArgResult<GroupViewDto> read_group_view(const OrderedJson& value) {
  GroupViewDto view;
  if (value.is_array()) {
    // The first three must be given; the last three may be left off.
    constexpr std::string_view kLength = "struct GroupViewDto with 6 elements";
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < std::size(kViewKeys) && i < n; ++i) {
      QUENDRY_TRY(read_view_field(view, i, value[i]));
    }
    // Two elements give "invalid length 2, expected struct GroupViewDto with 6 elements"; seven
    // elements are all checked for the first six and then refused with the fewer-elements wording.
    if (n < 3) return err(invalid_length(n, kLength));
    if (n > std::size(kViewKeys)) return err(invalid_length(n, kFewerElements));
    return view;
  }
  if (!value.is_object()) return err(invalid_type(value, "struct GroupViewDto"));
  FieldTracker fields;
  bool has_sort = false;
  // Members are taken in their stored order. Unknown names are ignored, a name met a second time
  // is refused, and only sort must be present; the other fields keep their defaults.
  for (const auto& [name, member] : value.get_ref<const OrderedJson::object_t&>()) {
    const auto index = key_index(kViewKeys, name);
    if (!index) continue;
    if (fields.seen(name)) return err(duplicate_field(name));
    QUENDRY_TRY(read_view_field(view, *index, member));
    if (*index == 0) has_sort = true;
  }
  if (!has_sort) return err(missing_field("sort"));
  return view;
}

ArgResult<BulkRuleDto> read_bulk_rule(const OrderedJson& value) {
  BulkRuleDto rule;
  if (value.is_array()) {
    constexpr std::string_view kLength = "struct BulkRuleDto with 3 elements";
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < std::size(kRuleKeys) && i < n; ++i) {
      QUENDRY_TRY(read_rule_field(rule, i, value[i]));
    }
    // The array form needs keep and scope, so two or three elements are accepted; dry_run keeps
    // its default when left off.
    if (n < 2) return err(invalid_length(n, kLength));
    if (n > std::size(kRuleKeys)) return err(invalid_length(n, kFewerElements));
    return rule;
  }
  if (!value.is_object()) return err(invalid_type(value, "struct BulkRuleDto"));
  FieldTracker fields;
  bool has_keep = false;
  bool has_scope = false;
  for (const auto& [name, member] : value.get_ref<const OrderedJson::object_t&>()) {
    const auto index = key_index(kRuleKeys, name);
    if (!index) continue;
    if (fields.seen(name)) return err(duplicate_field(name));
    QUENDRY_TRY(read_rule_field(rule, *index, member));
    // The flags are set only after a field reads without error, and the missing keep is reported
    // before the missing scope.
    has_keep = has_keep || *index == 0;
    has_scope = has_scope || *index == 1;
  }
  if (!has_keep) return err(missing_field("keep"));
  if (!has_scope) return err(missing_field("scope"));
  return rule;
}

}  // namespace quendry
