// JSON text never throws on invalid UTF-8 and keeps the ordering the value type promises.
#include "engine/platform/json_text.h"

#include <gtest/gtest.h>

namespace quendry {
namespace {

TEST(JsonTextTest, InvalidUtf8BecomesReplacementCharacter) {
  OrderedJson v;
  v["zeta"] = std::string(
      "a\xFF"
      "b");
  v["alpha"] = 1;
  EXPECT_EQ(json_dump(v),
            "{\"zeta\":\"a\xEF\xBF\xBD"
            "b\",\"alpha\":1}");
  Json sorted = {{"zeta", 1}, {"alpha", 2}};
  EXPECT_EQ(json_dump(sorted), "{\"alpha\":2,\"zeta\":1}");
  EXPECT_EQ(json_dump(Json::array({1, 2}), JsonStyle::Pretty), "[\n  1,\n  2\n]");
}

}  // namespace
}  // namespace quendry
