// Sends events to the page: window.__quendry_event(name, payload) is called on the main loop in
// the order the events were emitted, from whatever thread emitted them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/shell/internal/command_port.h"
#include "app/shell/internal/main_loop_queue.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quendry::shell {

// Whether an event belongs to a scan, and so is dropped once its library is no longer current.
bool is_scan_event(std::string_view name);

class PageEvents final : public EventOutlet {
 public:
  // Runs on the main loop with each event that is still current.
  using Delivery = std::function<void(const std::string& name, const std::string& payload_json)>;

  explicit PageEvents(MainLoopQueue& main_loop) : main_loop_(main_loop) {}

  // Events go to the page function of `view`.
  void set_view(WebKitWebView* view);
  void set_delivery(Delivery delivery) { delivery_ = std::move(delivery); }
  // The command layer whose library generation decides whether a scan event is stale.
  void set_commands(CommandPort* commands) { commands_.store(commands); }

  // Never waits: a test's hold on the sender is left to settle (see MainLoopQueue).
  void emit(std::string_view name, const std::string& payload_json) noexcept override;
  void settle() noexcept override;

 private:
  MainLoopQueue& main_loop_;
  Delivery delivery_;  // main loop only
  std::atomic<CommandPort*> commands_{nullptr};
};

}  // namespace quendry::shell
