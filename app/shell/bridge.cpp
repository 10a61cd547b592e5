// The bridge's WebKit side: reading a posted call and finishing its request on the main loop.
#include "app/shell/internal/bridge.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "app/shell/internal/bridge_envelope.h"
#include "app/shell/internal/bridge_message.h"
#include "app/shell/internal/main_thread_shared.h"
#include "app/shell/internal/scheme_response.h"

namespace quendry::shell {
namespace {

constexpr std::string_view kShellPrefix = "shell:";

// Every answer, a refusal too, is an envelope; the page reads the body whatever the status.
void finish(WebKitURISchemeRequest* request, unsigned status, const char* reason,
            std::string envelope) {
  respond(request, status, reason, std::move(envelope),
          {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}});
}

// Owns the request of one call until its answer finishes it. Made and let go on the main loop
// only (see make_main_thread_shared): a worker carries it inside the call's callback but is never
// the one that destroys it. One let go unanswered (a service that dropped its callback) answers
// the page, so that no call of the page waits for ever.
class PendingReply {
 public:
  PendingReply(WebKitURISchemeRequest* request, std::string command)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), command_(std::move(command)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_) {
      answer(envelope_of(
          Answer{AnswerKind::Text, "command " + command_ + " ended without an answer"}));
    }
    g_object_unref(request_);
  }

  void answer(std::string envelope) {
    if (answered_) return;
    answered_ = true;
    finish(request_, 200, "OK", std::move(envelope));
  }

 private:
  WebKitURISchemeRequest* request_;
  std::string command_;
  bool answered_ = false;
};

// The whole body of a posted request, or the text that says why it cannot be read. WebKit hands
// the body over from memory, so reading it does not wait on anything.
Result<std::string, std::string> body_of(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return std::string();
  std::string body;
  GError* error = nullptr;
  char chunk[16384];
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, &error)) break;
    body.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  g_object_unref(stream);
  if (error != nullptr) {
    std::string text = std::string("the bridge could not read the message: ") + error->message;
    g_error_free(error);
    return err(std::move(text));
  }
  return body;
}

}  // namespace

void Bridge::serve(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    finish(request, 405, "Method Not Allowed",
           error_envelope("the bridge takes a call only as a POST"));
    return;
  }
  if (view_ == nullptr || webkit_uri_scheme_request_get_web_view(request) != view_ ||
      !is_app_page_uri(webkit_web_view_get_uri(view_))) {
    finish(request, 403, "Forbidden",
           error_envelope("the bridge answers only the application's own page"));
    return;
  }
  auto body = body_of(request);
  if (!body) {
    finish(request, 400, "Bad Request", error_envelope(body.error()));
    return;
  }
  auto message = read_bridge_message(*body);
  if (!message) {
    finish(request, 400, "Bad Request", error_envelope(message.error()));
    return;
  }
  auto pending = make_main_thread_shared<PendingReply>(main_loop_, request, message->name);
  MainLoopQueue& main_loop = main_loop_;
  call(message->name, message->args_json,
       [&main_loop, pending, name = message->name](Answer answer) {
         main_loop.run_or_post({"answer", name},
                               [pending, envelope = envelope_of(answer)]() mutable {
                                 pending->answer(std::move(envelope));
                               });
       });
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
