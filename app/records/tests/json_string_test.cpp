// JSON string literals written by runs: every escape in its place, the text between left as it
// is, and the same text the library writer gives for the same string.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/records/json_write.h"
#include "engine/platform/json_text.h"

namespace quendry {
namespace {

std::string literal(std::string_view text) {
  std::string out = "<";  // what was there before stays
  append_json_string(out, text);
  return out;
}

TEST(JsonStringTest, EscapesOnlyWhatMustBeEscaped) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"", R"(<"")"},
      {"plain/path with spaces.jpg", R"(<"plain/path with spaces.jpg")"},
      {"\"", R"(<"\"")"},
      {"\\", R"(<"\\")"},
      {"say \"hi\"", R"(<"say \"hi\"")"},
      {"C:\\keep\\x.jpg", R"(<"C:\\keep\\x.jpg")"},
      {"\"starts", R"(<"\"starts")"},
      {"ends\\", R"(<"ends\\")"},
      {"\n\t", R"(<"\n\t")"},
      {"\b\f\n\r\t", R"(<"\b\f\n\r\t")"},
      {"a\x01z\x1f", R"(<"a\u0001z\u001f")"},
      {"\x0b\x0e\x1a\x1b", R"(<"\u000b\u000e\u001a\u001b")"},
      {"nul\0inside"sv, R"(<"nul\u0000inside")"},
      {"\x7f and / stay", "<\"\x7f and / stay\""},
      {"é ü 日本 😀", R"(<"é ü 日本 😀")"},
      {"\"é\\日\n😀\"", R"(<"\"é\\日\n😀\"")"},
      {"\t\t\"\"\\\\", R"(<"\t\t\"\"\\\\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal(c.text), c.written) << "for " << std::string(c.text);
  }
}

TEST(JsonStringTest, WritesWhatTheLibraryWriterWrites) {
  std::string every_byte;
  for (int b = 1; b < 0x80; ++b) every_byte += static_cast<char>(b);
  for (const std::string& text :
       {every_byte, std::string("/lib/ctl\x01\x1f\b\f\r\n.jpg"), std::string("\"\\é\\\"")}) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json_dump(Json(text)));
    EXPECT_EQ(Json::parse(out).get<std::string>(), text);
  }
}

}  // namespace
}  // namespace quendry
