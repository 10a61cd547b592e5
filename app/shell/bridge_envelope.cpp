// Building the bridge's reply envelopes.
#include "app/shell/internal/bridge_envelope.h"

#include <fmt/format.h>
#include <glib.h>

#include "engine/platform/json_text.h"

namespace quendry::shell {
namespace {

// Encodes the bytes with GLib's base64 and copies the result into a std::string, then frees GLib's
// buffer.
std::string base64_of(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

// Json and Error bodies are spliced in unchanged, so they must already be JSON text. Bytes are
// base64-encoded inside a JSON string. Text is passed to error_envelope, which quotes it.
std::string envelope_of(const Answer& answer) {
  std::string envelope;
  switch (answer.kind) {
    case AnswerKind::Json:
      envelope = R"({"t":"ok","v":)" + answer.body + "}";
      break;
    case AnswerKind::Bytes:
      envelope = R"({"t":"bin","b64":")" + base64_of(answer.body) + "\"}";
      break;
    case AnswerKind::Error:
      envelope = R"({"t":"err","e":)" + answer.body + "}";
      break;
    case AnswerKind::Text:
      envelope = error_envelope(answer.body);
      break;
  }
  // The call an asynchronous command's answer belongs to, as the envelope's last member.
  if (answer.call != 0)
    envelope.insert(envelope.size() - 1, fmt::format(R"(,"call":{})", answer.call));
  // With call 7 and a Json body of [1], the text {"t":"ok","v":[1]} has ,"call":7 inserted before
  // its closing brace, which gives {"t":"ok","v":[1],"call":7}.
  return envelope;
}

// The text becomes a JSON string value. envelope_of's Error case differs: there the body is
// already a JSON object.
std::string error_envelope(std::string_view text) {
  return R"({"t":"err","e":)" + json_dump(Json(std::string(text))) + "}";
}

std::string not_found_text(std::string_view name) {
  return fmt::format("command {} not found", name);
}

}  // namespace quendry::shell
