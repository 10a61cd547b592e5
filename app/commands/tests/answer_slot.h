// The answer of one command a test calls, kept in state the responder shares: an answer that
// comes after the test stopped waiting lands there, never in a variable of a frame that is gone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/responder.h"

namespace quendry::commands {

class AnswerSlot {
 public:
  explicit AnswerSlot(std::string command) : command_(std::move(command)) {}

  // A responder whose answer lands in this slot; it may outlive the slot. The answer is kept
  // without the asynchronous call it answers, which call() reads.
  Responder responder() const {
    return Responder(command_, [state = state_](Answer a) {
      {
        std::lock_guard lock(state->mutex);
        state->call = std::exchange(a.call, 0);
        state->answer = std::move(a);
      }
      state->arrived.notify_all();
    });
  }

  // The answer if it has come, without waiting.
  std::optional<Answer> now() const {
    std::lock_guard lock(state_->mutex);
    return state_->answer;
  }

  // The asynchronous call the answer came for (0: none, or no answer yet).
  std::uint64_t call() const {
    std::lock_guard lock(state_->mutex);
    return state_->call;
  }

  // The answer, waiting up to `limit` for it. None by then fails the test and answers a text
  // that says so (and that no check expects).
  Answer await(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    if (state_->arrived.wait_for(lock, limit, [&] { return state_->answer.has_value(); }))
      return *state_->answer;
    ADD_FAILURE() << command_ << " gave no answer within " << limit.count() << " ms";
    return Answer{AnswerKind::Text, "test: " + command_ + " gave no answer in time"};
  }

 private:
  struct State {
    std::mutex mutex;  // guards answer
    std::condition_variable arrived;
    std::optional<Answer> answer;
    std::uint64_t call = 0;
  };
  std::string command_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quendry::commands
