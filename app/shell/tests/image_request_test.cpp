// The image schemes' reading of request paths and their placeholder pictures.
#include "app/shell/internal/image_request.h"

#include <gtest/gtest.h>

#include "engine/platform/hex.h"
#include "engine/platform/sha256.h"

namespace quendry::shell {
namespace {

// Joins the two steps a scheme takes: pick the id text out of the path, then parse it.
std::optional<std::uint64_t> id_of_path(std::string_view path) {
  return parse_item_id(id_text_of_path(path));
}

// Accepted are any leading slashes, one leading '+', leading zeros, a path with no slash, and
// UINT64_MAX. Refused are empty text, a lone sign, a minus, a doubled plus, letters, a space, a
// trailing slash and undecoded percent escapes. Values past UINT64_MAX are refused as well.
TEST(ImageRequestTest, PathsNameTheirItemOrNone) {
  struct Case {
    std::string_view path;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"/42", 42},
      {"//42", 42},
      {"/+42", 42},
      {"/042", 42},
      {"42", 42},
      {"/18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"/+", std::nullopt},
      {"/-", std::nullopt},
      {"/-1", std::nullopt},
      {"/++1", std::nullopt},
      {"/abc", std::nullopt},
      {"/4 2", std::nullopt},
      {"/42/", std::nullopt},
      {"/%34%32", std::nullopt},
      {"/18446744073709551616", std::nullopt},
      {"/99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(id_of_path(c.path), c.id) << "path \"" << c.path << "\"";
  }
}

// The hue is taken from the id text as given, not from a parsed number. So text that parses to no
// id still gets a hue.
TEST(ImageRequestTest, HueIsTheIdTextsHashModulo360) {
  struct Case {
    std::string_view id_text;
    unsigned hue;
  };
  const Case cases[] = {
      {"", 77},    {"abc", 291}, {"12", 18}, {"1", 148}, {"18446744073709551616", 173},
      {"-1", 171}, {"a&b", 324},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeholder_hue(c.id_text), c.hue) << "id text \"" << c.id_text << "\"";
  }
}

// The size and the SHA-256 of the whole text pin the picture byte for byte. Any edit, even to
// spacing, means updating both.
TEST(ImageRequestTest, ThumbPlaceholderIsTheFixedPicture) {
  const std::string svg = thumb_placeholder_svg("abc");
  EXPECT_EQ(svg.size(), 360u);
  EXPECT_EQ(svg.rfind("<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'>", 0), 0u);
  const auto digest = sha256(svg);
  EXPECT_EQ(hex_lower(digest.data(), digest.size()),
            "0ff594026a09f5436473275191d8bc75a86958e68377d0155af50a086c87d48e");
}

// The id text is XML-escaped, so &, <, >, ' and " can't close the text element or an attribute.
// The hue 324 matches the hue table's "a&b", so the hue is taken before escaping.
TEST(ImageRequestTest, IdTextStaysDataInsideThePictures) {
  const std::string thumb = thumb_placeholder_svg("a&b");
  EXPECT_NE(thumb.find(">#a&amp;b</text>"), std::string::npos) << thumb;
  EXPECT_NE(thumb.find("hsl(324,55%,52%)"), std::string::npos) << thumb;
  const std::string hostile = thumb_placeholder_svg("<x y='1\"'>");
  EXPECT_NE(hostile.find("#&lt;x y=&apos;1&quot;&apos;&gt;</text>"), std::string::npos) << hostile;
  const std::string preview = preview_placeholder_svg("'&");
  EXPECT_NE(preview.find(">#&apos;&amp;</text></svg>"), std::string::npos) << preview;
  EXPECT_EQ(preview.rfind("<svg xmlns='http://www.w3.org/2000/svg' width='640' height='480'>", 0),
            0u);
  EXPECT_NE(preview.find(">preview unavailable</text>"), std::string::npos);
}

// Empty id text still gives a picture, with the hue listed for it in the hue table.
TEST(ImageRequestTest, EmptyIdGivesALoneHash) {
  EXPECT_NE(thumb_placeholder_svg("").find(">#</text>"), std::string::npos);
  EXPECT_NE(thumb_placeholder_svg("").find("hsl(77,"), std::string::npos);
}

}  // namespace
}  // namespace quendry::shell
