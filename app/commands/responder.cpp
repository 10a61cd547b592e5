// Responder: exactly one answer per call.
#include "app/commands/responder.h"

#include <utility>

namespace quendry::commands {

Responder::Responder(std::string command, Deliver deliver)
    : command_(std::move(command)), deliver_(std::move(deliver)) {}

Responder::~Responder() {
  // An unanswered responder sends this fallback text, so the waiting call still gets exactly one
  // answer.
  if (deliver_) answer({AnswerKind::Text, "command " + command_ + " ended without an answer"});
}

Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), deliver_(std::exchange(other.deliver_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The target's own unanswered call gets the fallback before it is overwritten.
    if (deliver_) answer({AnswerKind::Text, "command " + command_ + " ended without an answer"});
    command_ = std::move(other.command_);
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

void Responder::answer(Answer answer) {
  if (!deliver_) return;
  // deliver_ is emptied before the call, so a nested answer during delivery is ignored.
  Deliver deliver = std::exchange(deliver_, nullptr);
  deliver(std::move(answer));
}

}  // namespace quendry::commands
