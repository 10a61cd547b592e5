// The command bridge: the page posts {cmd, args} to the script message handler "quendry" and
// gets one envelope text back (see bridge_envelope.h). Names beginning "shell:" are the shell's
// own services; every other name goes to the command layer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/internal/command_port.h"
#include "app/shell/internal/main_loop_queue.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quendry::shell {

inline constexpr std::string_view kAppOrigin = "app://localhost/";

// A shell service: given the call's argument text, answers through `deliver` exactly once.
using ShellService = std::function<void(std::string_view args_json, Deliver deliver)>;

class Bridge {
 public:
  Bridge(MainLoopQueue& main_loop, CommandPort*& commands)
      : main_loop_(main_loop), commands_(commands) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void add_service(std::string name, ShellService service) {
    services_.emplace(std::move(name), std::move(service));
  }
  // Registers the message handler on `manager`; calls are answered only while `view` shows the
  // application's own page.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view);

  // Runs one call by name; `deliver` is called once, from any thread.
  void call(std::string_view name, std::string_view args_json, Deliver deliver);

 private:
  static int on_message(WebKitUserContentManager* manager, void* value, void* reply, void* self);

  MainLoopQueue& main_loop_;
  CommandPort*& commands_;  // null until set-up built the command layer
  WebKitWebView* view_ = nullptr;
  std::map<std::string, ShellService, std::less<>> services_;
};

}  // namespace quendry::shell
