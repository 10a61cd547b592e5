// A posted call is read into its command and argument text, or refused with a plain text.
#include "app/shell/internal/bridge_message.h"

#include <gtest/gtest.h>

namespace quendry::shell {
namespace {

TEST(BridgeMessageTest, APostedBodyIsReadIntoItsCommandAndArguments) {
  struct Case {
    std::string body;
    std::string name;
    std::string args_json;
  };
  const Case cases[] = {
      {R"({"cmd":"group_detail","args":{"groupId":4}})", "group_detail", R"({"groupId":4})"},
      {R"({"cmd":"app_version"})", "app_version", "{}"},
      {R"({"cmd":"app_version","args":null})", "app_version", "{}"},
      // The page's key order is kept, whatever the byte order of the keys.
      {R"({"args":{"rule":{"scope":"all","keep":"oldest","dry_run":true}},"cmd":"apply_bulk_rule"})",
       "apply_bulk_rule", R"({"rule":{"scope":"all","keep":"oldest","dry_run":true}})"},
      {R"({"cmd":"select_library","args":{"root":"/home/ann/Bilder/Ürlaub \"neu\""}})",
       "select_library", R"({"root":"/home/ann/Bilder/Ürlaub \"neu\""})"},
      // What the arguments are is the command layer's to judge.
      {R"({"cmd":"x","args":[1,2]})", "x", "[1,2]"},
  };
  for (const auto& c : cases) {
    const auto message = read_bridge_message(c.body);
    ASSERT_TRUE(message) << c.body << ": " << message.error();
    EXPECT_EQ(message->name, c.name) << c.body;
    EXPECT_EQ(message->args_json, c.args_json) << c.body;
  }
}

TEST(BridgeMessageTest, AnythingElseIsRefusedWithAPlainText) {
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {"", "a bridge message is an object {cmd, args}"},
      {"{nope", "a bridge message is an object {cmd, args}"},
      {R"(["app_version"])", "a bridge message is an object {cmd, args}"},
      {R"({"args":{}})", R"(a bridge message names its command in "cmd")"},
      {R"({"cmd":7})", R"(a bridge message names its command in "cmd")"},
  };
  for (const auto& c : cases) {
    const auto message = read_bridge_message(c.body);
    ASSERT_FALSE(message) << c.body;
    EXPECT_EQ(message.error(), c.text) << c.body;
  }
}

}  // namespace
}  // namespace quendry::shell
