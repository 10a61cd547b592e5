// The command bridge: the page POSTs {cmd, args} as JSON text to app://localhost/bridge and gets
// one envelope text back as the response body (see bridge_envelope.h). Names beginning "shell:"
// are the shell's own services; every other name goes to the command layer.
//
// The calls travel as requests of the page's own scheme, not as script messages, so that the
// program never makes a JavaScriptCore value: an answer that comes long after its call (a folder
// chooser left open, a long run) cannot belong to a script context WebKit has let go meanwhile.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/internal/command_port.h"
#include "app/shell/internal/main_loop_queue.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace quendry::shell {

inline constexpr std::string_view kAppOrigin = "app://localhost/";

// Whether `uri` is of the application's own page: the only page the view may show, and the only
// one whose calls the bridge answers.
inline bool is_app_page_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kAppOrigin);
}
// The path of the `app` scheme the page posts its calls to; no page asset has it.
inline constexpr std::string_view kBridgePath = "/bridge";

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
  // Calls are answered only from `view`, and only while it shows the application's own page.
  void attach(WebKitWebView* view) { view_ = view; }

  // Takes one request for kBridgePath of the `app` scheme (main loop): a POST of a call from the
  // attached view is run, and its answer finishes the request on the main loop whenever it comes;
  // anything else is refused at once.
  void serve(WebKitURISchemeRequest* request);

  // Runs one call by name; `deliver` is called once, from any thread.
  void call(std::string_view name, std::string_view args_json, Deliver deliver);

 private:
  MainLoopQueue& main_loop_;
  CommandPort*& commands_;  // null until set-up built the command layer
  WebKitWebView* view_ = nullptr;
  std::map<std::string, ShellService, std::less<>> services_;
};

}  // namespace quendry::shell
