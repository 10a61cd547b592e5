// The command dispatcher: the native side's one entry for the page's named commands.
//
// For the desktop shell:
//   Dispatcher dispatcher(state, sink, services);
//   Responder responder(name, [](Answer a) { /* hand a.body to the page by a.kind */ });
//   if (!dispatcher.dispatch(name, args_json_text, responder)) {
//     // not one of the 44 names: `responder` is untouched; reject with the shell's not-found text
//   }
// `dispatch` runs on the event-loop thread, one call at a time. A synchronous command has
// answered before `dispatch` returns; an asynchronous one (execute_plan, copy_plan_to_folder,
// promote_group, promote_all) answers later from a pool thread. Events reach `sink` from the
// scan jobs' and warm-up's threads (see EventSink).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands/app_state.h"
#include "app/commands/event_sink.h"
#include "app/commands/plan_operations.h"
#include "app/commands/responder.h"
#include "app/commands/scan_services.h"
#include "engine/platform/task_pool.h"

namespace quendry::commands {

struct CommandServices {
  // None: plan commands refuse, scans skip the recovery gate.
  std::shared_ptr<PlanOperations> plans;
  ScanServices scan;  // the engine, the demo back end and the warm-up
  // Test point: runs on an asynchronous command's task right before its long work, given the
  // command's name; none in the program. A test makes it throw to reach the task's failure path.
  std::function<void(std::string_view command)> before_long_work;
};

// The command names, in the command table's order.
const std::vector<std::string_view>& command_names();
// Whether `name` is exactly one of them (case-sensitive, no trimming).
bool is_command_name(std::string_view name);
// Whether it may answer after dispatch has returned, from another thread: the four asynchronous
// commands, and call_outcome, which answers when the call it names ends.
bool is_async_command(std::string_view name);

class Dispatcher {
 public:
  // `state` and `sink` must outlive the dispatcher.
  Dispatcher(AppState& state, EventSink& sink, CommandServices services = {});
  // Waits for the pool's tasks (running scans, asynchronous commands) to end.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // True for the 44 names: the call has taken `responder` (moved from) and answers through it.
  // False for any other name: nothing ran and `responder` is left to the caller.
  // `args_json` is the JSON text of the argument object.
  bool dispatch(std::string_view name, std::string_view args_json, Responder& responder);

  // No scan job, asynchronous command or background warm-up is running.
  bool idle() const;
  // Waits until idle; false when `timeout` passed first.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  AppState& state() { return state_; }
  EventSink& sink() { return sink_; }
  TaskPool& pool() { return *pool_; }
  CommandServices& services() { return services_; }

 private:
  AppState& state_;
  EventSink& sink_;
  CommandServices services_;
  std::unique_ptr<TaskPool> pool_;
};

}  // namespace quendry::commands
