// The bridge's WebKit side: decoding a posted message and answering it on the main loop.
#include "app/shell/internal/bridge.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "app/shell/internal/bridge_envelope.h"
#include "app/shell/internal/main_thread_shared.h"

namespace quendry::shell {
namespace {

constexpr std::string_view kShellPrefix = "shell:";

// Owns what answering one message needs. Made and let go on the main loop only (see
// make_main_thread_shared): a worker carries it inside the call's callback but is never the one
// that destroys it. A reply let go unanswered (a service that dropped its callback) answers the
// page, so that no call of the page waits for ever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_) {
      answer(envelope_of(
          Answer{AnswerKind::Text, "command " + command_ + " ended without an answer"}));
    }
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  void answer(const std::string& envelope) {
    if (answered_) return;
    answered_ = true;
    JSCValue* text = jsc_value_new_string(context_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, text);
    g_object_unref(text);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
  bool answered_ = false;
};

bool shows_app_origin(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && std::string_view(uri).starts_with(kAppOrigin);
}

// The posted value's command name and argument text, or an error text.
struct Message {
  std::string name;
  std::string args_json;
  std::string problem;
};

Message read_message(JSCValue* value) {
  Message out;
  if (!jsc_value_is_object(value)) {
    out.problem = "a bridge message is an object {cmd, args}";
    return out;
  }
  JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
  if (jsc_value_is_string(cmd)) {
    gchar* name = jsc_value_to_string(cmd);
    out.name = name;
    g_free(name);
  } else {
    out.problem = "a bridge message names its command in \"cmd\"";
  }
  g_object_unref(cmd);
  if (!out.problem.empty()) return out;
  JSCValue* args = jsc_value_object_get_property(value, "args");
  if (jsc_value_is_undefined(args) || jsc_value_is_null(args)) {
    out.args_json = "{}";
  } else if (gchar* json = jsc_value_to_json(args, 0)) {
    out.args_json = json;
    g_free(json);
  } else {
    out.problem = "the arguments of " + out.name + " cannot be written as JSON";
  }
  g_object_unref(args);
  return out;
}

}  // namespace

void Bridge::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  view_ = view;
  g_signal_connect(manager, "script-message-with-reply-received::quendry", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quendry",
                                                                         nullptr);
}

int Bridge::on_message(WebKitUserContentManager*, void* value_ptr, void* reply_ptr,
                       void* self_ptr) {
  auto& self = *static_cast<Bridge*>(self_ptr);
  auto* value = static_cast<JSCValue*>(value_ptr);
  if (!shows_app_origin(self.view_)) {
    PendingReply refused(static_cast<WebKitScriptMessageReply*>(reply_ptr),
                         jsc_value_get_context(value), {});
    refused.answer(error_envelope("the bridge answers only the application's own page"));
    return TRUE;
  }
  Message message = read_message(value);
  if (!message.problem.empty()) {
    PendingReply refused(static_cast<WebKitScriptMessageReply*>(reply_ptr),
                         jsc_value_get_context(value), message.name);
    refused.answer(error_envelope(message.problem));
    return TRUE;
  }
  auto pending = make_main_thread_shared<PendingReply>(
      self.main_loop_, static_cast<WebKitScriptMessageReply*>(reply_ptr),
      jsc_value_get_context(value), message.name);
  MainLoopQueue& main_loop = self.main_loop_;
  self.call(
      message.name, message.args_json, [&main_loop, pending, name = message.name](Answer answer) {
        main_loop.post({"answer", name},
                       [pending, envelope = envelope_of(answer)] { pending->answer(envelope); });
      });
  return TRUE;
}

void Bridge::call(std::string_view name, std::string_view args_json, Deliver deliver) {
  if (name.starts_with(kShellPrefix)) {
    const auto service = services_.find(name);
    if (service != services_.end()) {
      service->second(args_json, std::move(deliver));
      return;
    }
  } else if (commands_) {
    // The command layer keeps `deliver` only when it takes the call.
    auto shared = std::make_shared<Deliver>(std::move(deliver));
    if (commands_->dispatch(name, args_json, [shared](Answer a) { (*shared)(std::move(a)); })) {
      return;
    }
    deliver = std::move(*shared);
  }
  deliver(Answer{AnswerKind::Text, not_found_text(name)});
}

}  // namespace quendry::shell
