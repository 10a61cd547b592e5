// The page function is called with the name and the payload as arguments, never as script text,
// so nothing in a payload can run as code.
#include "app/shell/internal/page_events.h"

#include <webkit2/webkit2.h>

#include <cstdio>

namespace quendry::shell {

bool is_scan_event(std::string_view name) {
  return name.starts_with("scan-");
}

void PageEvents::emit(std::string_view name, const std::string& payload_json) noexcept {
  try {
    CommandPort* commands = commands_.load();
    const std::uint64_t generation = commands ? commands->library_generation() : 0;
    main_loop_.post_then_settle(
        {"event", name}, [this, name = std::string(name), payload_json, generation] {
          CommandPort* now = commands_.load();
          if (is_scan_event(name) && now && now->library_generation() != generation) return;
          if (delivery_) delivery_(name, payload_json);
        });
  } catch (...) {
    // An event that cannot be queued is lost, like one nobody listens to.
  }
}

void PageEvents::settle() noexcept {
  main_loop_.settle();
}

namespace {

void call_page_function(WebKitWebView* view, const std::string& name,
                        const std::string& payload_json) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(
      view,
      "if (typeof window.__quendry_event === 'function') "
      "window.__quendry_event(name, JSON.parse(payload));",
      -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void PageEvents::set_view(WebKitWebView* view) {
  delivery_ = [view](const std::string& name, const std::string& payload_json) {
    call_page_function(view, name, payload_json);
  };
}

}  // namespace quendry::shell
