// A test's seam in the bridge: a worker that has posted a page's answer to the main loop is held
// until the main loop has run that work and let it go, so that whatever the worker still holds is
// let go after the main loop's share — the order a loaded machine gives now and then, made the
// order of every answer. Inert unless the program runs with --automation and the variable is set.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/shell/internal/automation_mode.h"
#include "app/shell/internal/main_loop_queue.h"
#include "engine/platform/unique_fd.h"

namespace quendry::shell {

class AnswerHold {
 public:
  // Under automation, QUENDRY_AUTOMATION_ANSWER_HOLD names a file: each hold is added to it as a
  // line "held <command>", and one that the main loop did not end within a minute as "hold timed
  // out <command>" (the worker then goes on). Otherwise none.
  static std::unique_ptr<AnswerHold> from_environment(AutomationMode automation);

  explicit AnswerHold(UniqueFd log) : log_(std::move(log)) {}

  // Posts `work`; on a thread other than the main loop's, returns only once the main loop has run
  // it and let it go (or the minute has passed).
  void post(MainLoopQueue& main_loop, std::string_view command, MainLoopQueue::Work work);

 private:
  void note(const std::string& line);

  UniqueFd log_;
};

// Posts a page's answer to the main loop, through `hold` when there is one.
void post_answer(MainLoopQueue& main_loop, AnswerHold* hold, std::string_view command,
                 MainLoopQueue::Work work);

}  // namespace quendry::shell
