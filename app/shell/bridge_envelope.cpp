// Building the bridge's reply envelopes.
#include "app/shell/internal/bridge_envelope.h"

#include <fmt/format.h>
#include <glib.h>

#include "engine/platform/json_text.h"

namespace quendry::shell {
namespace {

std::string base64_of(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

std::string envelope_of(const Answer& answer) {
  const std::string call = answer.call != 0 ? fmt::format(R"(,"call":{})", answer.call) : "";
  switch (answer.kind) {
    case AnswerKind::Json:
      return R"({"t":"ok","v":)" + answer.body + call + "}";
    case AnswerKind::Bytes:
      return R"({"t":"bin","b64":")" + base64_of(answer.body) + "\"" + call + "}";
    case AnswerKind::Error:
      return R"({"t":"err","e":)" + answer.body + call + "}";
    case AnswerKind::Text:
      break;
  }
  return R"({"t":"err","e":)" + json_dump(Json(answer.body)) + call + "}";
}

std::string error_envelope(std::string_view text) {
  return R"({"t":"err","e":)" + json_dump(Json(std::string(text))) + "}";
}

std::string not_found_text(std::string_view name) {
  return fmt::format("command {} not found", name);
}

}  // namespace quendry::shell
