// Every kind of answer reaches the page as one JSON envelope it can parse.
#include "app/shell/internal/bridge_envelope.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quendry::shell {
namespace {

// The envelope depends on the kind. Json gives "ok" with the value embedded as is. Bytes gives
// "bin" with base64 in "b64". Error gives "err" with the object in "e". Text gives "err" with the
// text quoted as one string. A call number in the answer adds a trailing "call".
TEST(BridgeEnvelopeTest, EachAnswerKindHasItsEnvelope) {
  struct Case {
    Answer answer;
    std::string envelope;
  };
  const Case cases[] = {
      {{AnswerKind::Json, R"({"version":"0.5.6"})"}, R"({"t":"ok","v":{"version":"0.5.6"}})"},
      {{AnswerKind::Json, "null"}, R"({"t":"ok","v":null})"},
      {{AnswerKind::Bytes, std::string("WGVB\x03\x00", 6)}, R"({"t":"bin","b64":"V0dWQgMA"})"},
      {{AnswerKind::Bytes, ""}, R"({"t":"bin","b64":""})"},
      {{AnswerKind::Error, R"({"kind":"NoActiveReview","message":"m"})"},
       R"({"t":"err","e":{"kind":"NoActiveReview","message":"m"}})"},
      {{AnswerKind::Text, "command x: argument \"k\"\n"},
       R"({"t":"err","e":"command x: argument \"k\"\n"})"},
      // The answer of an asynchronous call names it, whatever its kind.
      {{AnswerKind::Json, R"({"trashed":2})", 7}, R"({"t":"ok","v":{"trashed":2},"call":7})"},
      {{AnswerKind::Error, R"({"kind":"PlanRefused","message":"m"})", 8},
       R"({"t":"err","e":{"kind":"PlanRefused","message":"m"},"call":8})"},
      {{AnswerKind::Text, "command execute_plan: argument planDigest", 9},
       R"({"t":"err","e":"command execute_plan: argument planDigest","call":9})"},
  };
  for (const auto& c : cases) {
    const std::string envelope = envelope_of(c.answer);
    EXPECT_EQ(envelope, c.envelope);
    // Besides the exact match, each envelope must parse as JSON, and a failure prints it.
    EXPECT_TRUE(nlohmann::json::accept(envelope)) << envelope;
  }
}

TEST(BridgeEnvelopeTest, PlainTextWithAnyBytesStaysOneString) {
  // The explicit length keeps all 13 bytes of the first literal. The result holds a closing script
  // tag, quotes, a backslash, a control byte and a byte that is not valid UTF-8.
  const std::string hostile = std::string("</script>\"'\\\x01", 13) + "\xff";
  const auto parsed = nlohmann::json::parse(error_envelope(hostile));
  EXPECT_EQ(parsed["t"], "err");
  ASSERT_TRUE(parsed["e"].is_string());
  // The name keeps the case it was given.
  EXPECT_EQ(not_found_text("App_version"), "command App_version not found");
}

}  // namespace
}  // namespace quendry::shell
