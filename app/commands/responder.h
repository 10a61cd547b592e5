// The one answer of one command call: a reply, binary bytes, a CommandError or a plain text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quendry::commands {

enum class AnswerKind {
  Json,   // body: the compact JSON text of the reply (a record, null, a boolean or a string)
  Bytes,  // body: the binary record, sent as it stands (group_window)
  Error,  // body: the compact JSON text of the CommandError object
  Text,   // body: a plain text (not JSON-encoded): an argument that could not be decoded
};

struct Answer {
  AnswerKind kind = AnswerKind::Json;
  std::string body;
  // The asynchronous call this answers (see CallLedger), 0 for any other answer: the page that
  // receives it says so with drop_outcome, and until then the answer is kept for call_outcome.
  std::uint64_t call = 0;
  bool operator==(const Answer&) const = default;
};

// Answers a call exactly once. The first `answer` is delivered; later ones are ignored. A
// responder destroyed unanswered delivers the plain text "command {name} ended without an
// answer", so a page call never hangs. Move-only; `deliver` may run on any thread.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;

  Responder(std::string command, Deliver deliver);
  ~Responder();
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void answer(Answer answer);
  void reply_json(std::string json) { answer({AnswerKind::Json, std::move(json)}); }
  void reply_bytes(std::string bytes) { answer({AnswerKind::Bytes, std::move(bytes)}); }
  void reject_error(std::string error_json) { answer({AnswerKind::Error, std::move(error_json)}); }
  void reject_text(std::string text) { answer({AnswerKind::Text, std::move(text)}); }

  const std::string& command() const { return command_; }
  bool answered() const { return !deliver_; }

 private:
  std::string command_;
  Deliver deliver_;  // emptied once the answer is delivered
};

}  // namespace quendry::commands
