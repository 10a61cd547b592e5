// Sends events to the page: window.__quendry_event(name, payload) is called on the main loop in
// the order the events were emitted, from whatever thread emitted them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/shell/command_port.h"
#include "app/shell/main_loop_queue.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quendry::shell {

// Whether an event belongs to a scan, and so is dropped once its library is no longer current.
bool is_scan_event(std::string_view name);

class PageEvents final : public EventOutlet {
 public:
  explicit PageEvents(MainLoopQueue& main_loop) : main_loop_(main_loop) {}

  void set_view(WebKitWebView* view) { view_ = view; }
  // The command layer whose library generation decides whether a scan event is stale.
  void set_commands(CommandPort* commands) { commands_.store(commands); }

  void emit(std::string_view name, const std::string& payload_json) noexcept override;

 private:
  void deliver(const std::string& name, const std::string& payload_json) const;

  MainLoopQueue& main_loop_;
  WebKitWebView* view_ = nullptr;  // main loop only
  std::atomic<CommandPort*> commands_{nullptr};
};

}  // namespace quendry::shell
