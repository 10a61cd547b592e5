// Argument readers: every accepted and refused form, with each refusal's text.
#include "app/records/args.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace quendry {
namespace {

// Parses one fixture with the project's reader. A refused text is recorded as a failure, with the
// reader's message attached, and a default OrderedJson is returned. This lets the rest of a table
// still run after one bad fixture.
OrderedJson parsed(const std::string& text) {
  auto r = parse_json_text(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : OrderedJson();
}

// "ok <rendering>" for a decoded value, else the refusal's text.
template <class T, class Render>
std::string outcome(const ArgResult<T>& r, Render render) {
  // Folding both outcomes into one string lets every table row compare a single expected text.
  // Success renders through the caller's renderer after an "ok " prefix, so "ok -" means an empty
  // optional was read. A refusal is compared as its whole message, letter for letter.
  return r.ok() ? "ok " + render(r.value()) : r.error().message;
}

template <class E>
std::string name_of(const std::optional<E>& e) {
  // Renders an empty optional as "-", which no wire name equals, so absence can't be taken for a
  // value.
  return e ? std::string(wire_name(*e)) : "-";
}

std::string opt_text(const std::optional<std::string>& s) {
  // Quoting keeps an empty string, rendered "''", apart from an absent one, rendered "-".
  return s ? "'" + *s + "'" : "-";
}
std::string opt_u64(const std::optional<std::uint64_t>& n) {
  return n ? std::to_string(*n) : "-";
}

std::string render_view(const GroupViewDto& v) {
  // Each sort pair is written as key/direction followed by a space. An empty list renders
  // "sort=[]", and one pair renders "sort=[Bytes/Asc ]". The five optional fields then follow in a
  // fixed order.
  std::string s = "sort=[";
  for (const auto& p : v.sort) {
    s += std::string(wire_name(p.key)) + "/" + std::string(wire_name(p.direction)) + " ";
  }
  return s + "] tier=" + name_of(v.tier_filter) + " mark=" + name_of(v.mark_filter) +
         " path=" + opt_text(v.path_query) + " min=" + opt_u64(v.min_group_bytes) +
         " folder=" + opt_u64(v.folder_id);
}

std::string render_rule(const BulkRuleDto& r) {
  // Keep preferences are rendered in the order read, duplicates included, e.g. "keep=[Newest
  // Newest HighestResolution ]".
  std::string s = "keep=[";
  for (auto k : r.keep) s += std::string(wire_name(k)) + " ";
  return s + "] scope=" + std::string(wire_name(r.scope)) + " dry_run=" + (r.dry_run ? "1" : "0");
}

// One table row: the raw JSON text fed to the reader and the outcome string it must produce.
struct ArgCase {
  const char* json;
  const char* expected;
};

void run_table(const std::vector<ArgCase>& cases,
               const std::function<std::string(const OrderedJson&)>& read) {
  // Each row is parsed afresh and handed to the reader. The input text is attached to any
  // mismatch, since a table holds many rows.
  for (const auto& c : cases) {
    EXPECT_EQ(read(parsed(c.json)), c.expected) << "input: " << c.json;
  }
}

template <class E>
void expect_every_name_in_both_forms() {
  // For each name in wire_names<E>(), read_enum must return the enumerator whose underlying value
  // equals the name's index. This ties the name list's order to the enumeration's values counted
  // from zero.
  const auto names = wire_names<E>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i]);
    auto by_name = read_enum<E>(OrderedJson(name));
    ASSERT_TRUE(by_name.ok()) << name;
    EXPECT_EQ(static_cast<std::size_t>(by_name.value()), i) << name;
    // The one-member object form, e.g. {"Protected":null}, must read to the same enumerator as the
    // bare string.
    auto by_object = read_enum<E>(parsed("{\"" + name + "\":null}"));
    ASSERT_TRUE(by_object.ok()) << name;
    EXPECT_EQ(static_cast<std::size_t>(by_object.value()), i) << name;
    // Names are case-sensitive: the same letters in another case name nothing.
    std::string lower = name;
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower/toupper as negative
    // values, which those functions don't accept.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& wrong : {lower, upper}) {
      // A name with no cased letters, or already all in one case, equals one of its variants. Such
      // a variant would rightly be accepted, so it is skipped.
      if (wrong == name) continue;
      auto refused = read_enum<E>(OrderedJson(wrong));
      ASSERT_FALSE(refused.ok()) << wrong;
      // rfind with position 0 is a starts-with test. Only the head of the message is pinned,
      // because the list of names after "expected " differs for each enumeration.
      EXPECT_EQ(refused.error().message.rfind("unknown variant `" + wrong + "`, expected ", 0), 0u)
          << refused.error().message;
    }
  }
}

// Covers nine enumerations. One added without a line here is not checked for the two forms or for
// case.
TEST(ArgsTest, EveryArgumentEnumerationReadsByNameAndByOneMemberObject) {
  expect_every_name_in_both_forms<GroupSortKey>();
  expect_every_name_in_both_forms<SortDirection>();
  expect_every_name_in_both_forms<TierFilter>();
  expect_every_name_in_both_forms<MarkFilter>();
  expect_every_name_in_both_forms<RemovalsSortKey>();
  expect_every_name_in_both_forms<KeepPreference>();
  expect_every_name_in_both_forms<RuleScope>();
  expect_every_name_in_both_forms<FolderRole>();
  expect_every_name_in_both_forms<ReportFormat>();
}

TEST(ArgsTest, EnumerationRefusals) {
  auto role = [](const OrderedJson& v) {
    return outcome(read_folder_role(v), [](FolderRole r) { return std::string(wire_name(r)); });
  };
  // Each JSON type other than string or object is "invalid type" with its kind and value. An
  // object with zero or two members is "invalid value: map". A single member whose value isn't
  // null is "expected unit variant". Names are listed in wire order, not alphabetically.
  run_table(
      {
          {R"("Protected")", "ok Protected"},
          {R"({"Preferred":null})", "ok Preferred"},
          {R"("protected")",
           "unknown variant `protected`, expected one of `Protected`, `NeverAutoMark`, "
           "`Preferred`"},
          {R"({"Nope":null})",
           "unknown variant `Nope`, expected one of `Protected`, `NeverAutoMark`, `Preferred`"},
          {R"(["Protected"])", "invalid type: sequence, expected string or map"},
          {"5", "invalid type: integer `5`, expected string or map"},
          {"null", "invalid type: null, expected string or map"},
          {"true", "invalid type: boolean `true`, expected string or map"},
          {"{}", "invalid value: map, expected map with a single key"},
          {R"({"Protected":null,"Preferred":null})",
           "invalid value: map, expected map with a single key"},
          {R"({"Protected":1})", "invalid type: integer `1`, expected unit variant"},
      },
      role);
  auto format = [](const OrderedJson& v) {
    return outcome(read_report_format(v), [](ReportFormat f) { return std::string(wire_name(f)); });
  };
  // With exactly two names the list reads "`Csv` or `Json`" rather than "one of …".
  run_table(
      {{R"("Json")", "ok Json"}, {R"("csv")", "unknown variant `csv`, expected `Csv` or `Json`"}},
      format);
}

TEST(ArgsTest, RemovalsSortIsOptional) {
  // The reader takes a pointer, so an absent member (nullptr) and an explicit JSON null both read
  // as no key.
  auto sort = [](const OrderedJson* v) {
    return outcome(read_removals_sort_key(v),
                   [](const std::optional<RemovalsSortKey>& k) { return name_of(k); });
  };
  EXPECT_EQ(sort(nullptr), "ok -");
  // A default-constructed OrderedJson stands for JSON null here.
  const OrderedJson null_value;
  EXPECT_EQ(sort(&null_value), "ok -");
  const OrderedJson delta("DeltaDesc");
  EXPECT_EQ(sort(&delta), "ok DeltaDesc");
  const OrderedJson lower("sizeDesc");
  // Case still matters for an optional key, and the refusal lists all five keys in wire order.
  EXPECT_EQ(sort(&lower),
            "unknown variant `sizeDesc`, expected one of `SizeDesc`, `SizeAsc`, `PathAsc`, "
            "`DeltaDesc`, `GroupId`");
}

TEST(ArgsTest, GroupViewObjectForm) {
  // Only sort is required. Unknown members are ignored, even when repeated, while a known member
  // given twice is refused by name. A null optional reads as absent, and an empty path_query stays
  // present as ''. min_group_bytes accepts the full u64 range up to 18446744073709551615. A number
  // with an exponent counts as floating point, so 1e2 is refused and shown as "100.0". A wrongly
  // shaped sort pair is refused with its element count.
  run_table(
      {
          {R"({"sort":[]})", "ok sort=[] tier=- mark=- path=- min=- folder=-"},
          {R"({"sort":[["WastedBytes","Desc"]],"tier_filter":null,"unknown":[1,2]})",
           "ok sort=[WastedBytes/Desc ] tier=- mark=- path=- min=- folder=-"},
          {R"({"folder_id":0,"min_group_bytes":18446744073709551615,"path_query":"",)"
           R"("mark_filter":{"Dismissed":null},"tier_filter":"Verified",)"
           R"("sort":[["Bytes","Asc"],["MaxHamming","Desc"],["Tier","Asc"],["Default","Asc"]]})",
           "ok sort=[Bytes/Asc MaxHamming/Desc Tier/Asc Default/Asc ] tier=Verified "
           "mark=Dismissed path='' min=18446744073709551615 folder=0"},
          {R"({"sort":[],"x":1,"x":2})", "ok sort=[] tier=- mark=- path=- min=- folder=-"},
          {"{}", "missing field `sort`"},
          {R"({"tier_filter":"All"})", "missing field `sort`"},
          {R"({"sort":[],"sort":[]})", "duplicate field `sort`"},
          {R"({"sort":[],"tier_filter":null,"tier_filter":"All"})",
           "duplicate field `tier_filter`"},
          // Members are read in order: a bad value before the duplicate is what is reported.
          {R"({"sort":"x","sort":[]})", R"(invalid type: string "x", expected a sequence)"},
          {R"({"sort":{}})", "invalid type: map, expected a sequence"},
          {R"({"sort":null})", "invalid type: null, expected a sequence"},
          {R"({"sort":["Bytes"]})", R"(invalid type: string "Bytes", expected a tuple of size 2)"},
          {R"({"sort":[[]]})", "invalid length 0, expected a tuple of size 2"},
          {R"({"sort":[["Bytes"]]})", "invalid length 1, expected a tuple of size 2"},
          {R"({"sort":[["Bytes","Asc","Desc"]]})",
           "invalid length 3, expected fewer elements in array"},
          {R"({"sort":[["Bytes","desc"]]})", "unknown variant `desc`, expected `Asc` or `Desc`"},
          {R"({"sort":[["Desc","Bytes"]]})",
           "unknown variant `Desc`, expected one of `Default`, `Bytes`, `MemberCount`, `Tier`, "
           "`MarkedCount`, `WastedBytes`, `LargestMember`, `FolderCount`, `MaxHamming`"},
          {R"({"sort":[],"tier_filter":"verified"})",
           "unknown variant `verified`, expected one of `All`, `Verified`, `Similar`"},
          {R"({"sort":[],"mark_filter":3})", "invalid type: integer `3`, expected string or map"},
          {R"({"sort":[],"path_query":5})", "invalid type: integer `5`, expected a string"},
          {R"({"sort":[],"min_group_bytes":-1})", "invalid value: integer `-1`, expected u64"},
          {R"({"sort":[],"folder_id":1.5})", "invalid type: floating point `1.5`, expected u64"},
          {R"({"sort":[],"folder_id":1e2})", "invalid type: floating point `100.0`, expected u64"},
          {R"("view")", R"(invalid type: string "view", expected struct GroupViewDto)"},
          {"null", "invalid type: null, expected struct GroupViewDto"},
      },
      [](const OrderedJson& v) { return outcome(read_group_view(v), render_view); });
}

TEST(ArgsTest, GroupViewArrayForm) {
  // The array form is positional: sort, tier, mark, path, min, folder. Lengths 0 to 2 are refused
  // against the six-element struct, while three elements are accepted and the missing trailing
  // positions read as absent. A seventh element is refused.
  run_table(
      {
          {"[]", "invalid length 0, expected struct GroupViewDto with 6 elements"},
          {"[[]]", "invalid length 1, expected struct GroupViewDto with 6 elements"},
          {R"([[],"All"])", "invalid length 2, expected struct GroupViewDto with 6 elements"},
          {R"([[["Bytes","Asc"]],"All",null])",
           "ok sort=[Bytes/Asc ] tier=All mark=- path=- min=- folder=-"},
          {R"([[],null,"Promoted","a/b",5,7])",
           "ok sort=[] tier=- mark=Promoted path='a/b' min=5 folder=7"},
          {R"([[],null,null,null,null,null,null])",
           "invalid length 7, expected fewer elements in array"},
          // Elements are read in order, so a bad element is reported before the length.
          {R"(["x"])", R"(invalid type: string "x", expected a sequence)"},
      },
      [](const OrderedJson& v) { return outcome(read_group_view(v), render_view); });
}

TEST(ArgsTest, BulkRuleForms) {
  // keep and scope are required and dry_run defaults to false. Unlike the view's optional filters,
  // an explicit null dry_run is refused, since it must be a boolean. Each keep element is read as
  // an enumeration in either form, so a number there reads "expected string or map". Duplicate
  // preferences are kept. The array form takes two or three elements.
  run_table(
      {
          {R"({"keep":[],"scope":"All"})", "ok keep=[] scope=All dry_run=0"},
          {R"({"other":1,"dry_run":true,"scope":{"VerifiedOnly":null},)"
           R"("keep":["Newest","Newest","HighestResolution"]})",
           "ok keep=[Newest Newest HighestResolution ] scope=VerifiedOnly dry_run=1"},
          {R"({"keep":[],"scope":"All","dry_run":null})", "invalid type: null, expected a boolean"},
          {R"({"keep":[],"scope":"All","dry_run":1})",
           "invalid type: integer `1`, expected a boolean"},
          {"{}", "missing field `keep`"},
          {R"({"keep":[]})", "missing field `scope`"},
          {R"({"scope":"All"})", "missing field `keep`"},
          {R"({"keep":[],"keep":[],"scope":"All"})", "duplicate field `keep`"},
          {R"({"keep":[],"scope":"All","dry_run":false,"dry_run":false})",
           "duplicate field `dry_run`"},
          {R"({"keep":"Newest","scope":"All"})",
           R"(invalid type: string "Newest", expected a sequence)"},
          {R"({"keep":["Newest",3],"scope":"All"})",
           "invalid type: integer `3`, expected string or map"},
          {R"({"keep":["newest"],"scope":"All"})",
           "unknown variant `newest`, expected one of `Newest`, `Oldest`, `Largest`, `Smallest`, "
           "`ShortestPath`, `LongestPath`, `PreferredFolder`, `HighestResolution`"},
          {R"({"keep":[],"scope":"all"})",
           "unknown variant `all`, expected one of `All`, `VerifiedOnly`, `SimilarOnly`"},
          {R"([[],"SimilarOnly"])", "ok keep=[] scope=SimilarOnly dry_run=0"},
          {R"([["Largest"],"All",true])", "ok keep=[Largest ] scope=All dry_run=1"},
          {"[[]]", "invalid length 1, expected struct BulkRuleDto with 3 elements"},
          {"[]", "invalid length 0, expected struct BulkRuleDto with 3 elements"},
          {R"([[],"All",false,1])", "invalid length 4, expected fewer elements in array"},
          {"5", "invalid type: integer `5`, expected struct BulkRuleDto"},
      },
      [](const OrderedJson& v) { return outcome(read_bulk_rule(v), render_rule); });
}

TEST(ArgsTest, IntegersMustBeWholeAndInRange) {
  auto u64 = [](const OrderedJson& v) {
    return outcome(read_u64(v), [](std::uint64_t n) { return std::to_string(n); });
  };
  // -0 reads as 0. One past u64's maximum can't stay an integer, so it is refused as floating
  // point, shown in shortest form as 1.8446744073709552e+19. -1 stays an integer and is "invalid
  // value". Any number written with a fraction or exponent, even 1.0, counts as floating point.
  run_table(
      {
          {"0", "ok 0"},
          {"-0", "ok 0"},
          {"18446744073709551615", "ok 18446744073709551615"},
          {"18446744073709551616",
           "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
          {"-1", "invalid value: integer `-1`, expected u64"},
          {"1.5", "invalid type: floating point `1.5`, expected u64"},
          {"1.0", "invalid type: floating point `1.0`, expected u64"},
          {"1e2", "invalid type: floating point `100.0`, expected u64"},
          {R"("5")", R"(invalid type: string "5", expected u64)"},
          {"null", "invalid type: null, expected u64"},
          {"false", "invalid type: boolean `false`, expected u64"},
      },
      u64);
  auto u32 = [](const OrderedJson& v) {
    return outcome(read_u32(v), [](std::uint32_t n) { return std::to_string(n); });
  };
  // 4294967296 still fits the wider integer, so it is refused as out of range ("invalid value …
  // u32") rather than as a type. A capital E exponent also makes a float.
  run_table(
      {
          {"4294967295", "ok 4294967295"},
          {"4294967296", "invalid value: integer `4294967296`, expected u32"},
          {"-1", "invalid value: integer `-1`, expected u32"},
          {"2E1", "invalid type: floating point `20.0`, expected u32"},
      },
      u32);
  auto i64 = [](const OrderedJson& v) {
    return outcome(read_i64(v), [](std::int64_t n) { return std::to_string(n); });
  };
  // The two sides differ. 9223372036854775808 still fits an unsigned integer, so it is "invalid
  // value". -9223372036854775809 fits neither, becomes floating point and is shown as
  // -9.223372036854776e+18.
  run_table(
      {
          {"9223372036854775807", "ok 9223372036854775807"},
          {"-9223372036854775808", "ok -9223372036854775808"},
          {"-1", "ok -1"},
          {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
          {"-9223372036854775809",
           "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
          {"1.5", "invalid type: floating point `1.5`, expected i64"},
          {"1e2", "invalid type: floating point `100.0`, expected i64"},
      },
      i64);
}

TEST(ArgsTest, PlainValuesAndOptionals) {
  // std::to_string on a bool gives "1", hence "ok 1".
  EXPECT_EQ(outcome(read_bool(parsed("true")), [](bool b) { return std::to_string(b); }), "ok 1");
  EXPECT_EQ(read_bool(parsed("null")).error().message, "invalid type: null, expected a boolean");
  EXPECT_EQ(outcome(read_text(parsed(R"("")")), [](const std::string& s) { return "'" + s + "'"; }),
            "ok ''");
  EXPECT_EQ(read_text(parsed("null")).error().message, "invalid type: null, expected a string");

  auto opt_bool = [](const OrderedJson* v) {
    return outcome(read_optional_bool(v),
                   [](std::optional<bool> b) { return b ? std::to_string(*b) : "-"; });
  };
  // The string "yes" is not coerced to a boolean. The optional readers refuse a wrong type with
  // the same message as their plain counterparts and treat only nullptr or null as absent.
  const OrderedJson null_value, true_value(true), text_value("yes");
  EXPECT_EQ(opt_bool(nullptr), "ok -");
  EXPECT_EQ(opt_bool(&null_value), "ok -");
  EXPECT_EQ(opt_bool(&true_value), "ok 1");
  EXPECT_EQ(opt_bool(&text_value), R"(invalid type: string "yes", expected a boolean)");

  EXPECT_EQ(outcome(read_optional_text(nullptr), opt_text), "ok -");
  EXPECT_EQ(outcome(read_optional_text(&null_value), opt_text), "ok -");
  EXPECT_EQ(outcome(read_optional_text(&text_value), opt_text), "ok 'yes'");
  EXPECT_EQ(outcome(read_optional_text(&true_value), opt_text),
            "invalid type: boolean `true`, expected a string");
  // missing_field builds the message used whenever a required member is absent.
  EXPECT_EQ(missing_field("root").message, "missing field `root`");
}

TEST(ArgsTest, PathTextRefusesNul) {
  auto path = [](const OrderedJson& v) {
    return outcome(read_path_text(v), [](const std::string& s) { return "'" + s + "'"; });
  };
  run_table(
      {
          {R"("/photos/a b")", "ok '/photos/a b'"},
          {R"("/photos/\u00e9")", "ok '/photos/\xC3\xA9'"},
          {R"("/photos\u0000/etc")",
           "invalid value: string containing a NUL character, expected a path"},
          {"1", "invalid type: integer `1`, expected a string"},
      },
      path);
  // Only paths refuse NUL; a plain text keeps it.
  EXPECT_EQ(read_text(parsed(R"("a\u0000b")")).value(), std::string("a\0b", 3));
}

TEST(JsonParseTest, KeepsRepeatedMembersInOrder) {
  // Every occurrence of a repeated name is kept, so size counts three members, not two.
  const OrderedJson v = parsed(R"({"a":1,"b":{"c":1,"c":2},"a":3})");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.size(), 3u);
  const OrderedJson* a = find_member(v, "a");
  ASSERT_TRUE(a != nullptr);
  EXPECT_EQ(a->get<int>(), 1);  // the first occurrence
  const OrderedJson* b = find_member(v, "b");
  // The nested object likewise keeps both "c" members.
  EXPECT_EQ(b ? b->size() : 0u, 2u);
  EXPECT_EQ(find_member(v, "zz"), nullptr);
  // Looking up a member of an array gives nullptr rather than throwing.
  EXPECT_EQ(find_member(parsed("[1]"), "a"), nullptr);
  // Dumping writes the members back in read order, repeats included.
  EXPECT_EQ(json_dump(v), R"({"a":1,"b":{"c":1,"c":2},"a":3})");
}

TEST(JsonParseTest, BadTextIsAnErrorNotAThrow) {
  // Each text is refused: empty, unclosed, trailing comma, missing colon, two top-level values, a
  // byte that cannot start UTF-8, a truncated sequence, NaN, single quotes, an extra bracket, and
  // a raw control character in a string. An escaping exception would fail the test rather than
  // pass it.
  for (const std::string text : {"", "{", "[1,]", "{\"a\" 1}", "1 2", "\"\xFF\"", "\"\xC3\"", "NaN",
                                 "{'a':1}", "[1]]", "\"a\x01\""}) {
    auto r = parse_json_text(text);
    EXPECT_FALSE(r.ok()) << text;
    if (!r.ok()) {
      // A refusal always carries some text, so a caller has something to show.
      EXPECT_FALSE(r.error().message.empty());
    }
  }
  // Whitespace around tokens and an array of mixed types are accepted.
  EXPECT_TRUE(parse_json_text(" {\"a\" : [1, -2, 3.5, true, null, \"x\"]} ").ok());
}

TEST(JsonParseTest, NestingIsBounded) {
  const auto nested = [](std::size_t depth) {
    // Depth 2 gives "[[]]". Each level is one open and one close bracket.
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse_json_text(nested(200)).ok());
  // 100000 levels, far past the limit named in the message, come back as an error rather than
  // being followed that deep.
  auto deep = parse_json_text(nested(100000));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "JSON nesting deeper than 256 levels");
}

}  // namespace
}  // namespace quendry
