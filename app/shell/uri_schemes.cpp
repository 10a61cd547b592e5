// Scheme handlers run on the main loop; a picture to render goes to the render pool and the
// request is finished, and let go, back on the main loop.
#include "app/shell/internal/uri_schemes.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <utility>

#include "app/shell/internal/image_request.h"
#include "app/shell/internal/main_thread_shared.h"
#include "app/shell/internal/scheme_response.h"
#include "engine/platform/fatal.h"

namespace quendry::shell {
namespace {

bool from_localhost(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed);
  const bool local = host && std::string_view(host) == "localhost";
  g_uri_unref(parsed);
  return local;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& host = *static_cast<SchemeHost*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (from_localhost(request) && path && std::string_view(path) == kBridgePath && host.bridge) {
    host.bridge->serve(request);
    return;
  }
  const PageAsset* asset = from_localhost(request) && path ? host.page->find(path) : nullptr;
  if (!asset) {
    respond(request, 404, "Not Found", {}, {{"Content-Type", "text/plain; charset=utf-8"}});
    return;
  }
  respond(request, 200, "OK", asset->body,
          {{"Content-Type", asset->mime},
           {"Content-Security-Policy", std::string(kContentSecurityPolicy)}});
}

void answer_image(WebKitURISchemeRequest* request, ImageKind kind, std::string_view id_text,
                  std::optional<std::string> webp) {
  if (webp) {
    respond(request, 200, "OK", std::move(*webp),
            {{"Content-Type", "image/webp"}, {"Cache-Control", std::string(kImageCacheControl)}});
    return;
  }
  std::string svg = kind == ImageKind::Thumbnail ? thumb_placeholder_svg(id_text)
                                                 : preview_placeholder_svg(id_text);
  respond(request, 200, "OK", std::move(svg),
          {{"Content-Type", "image/svg+xml"}, {"Cache-Control", std::string(kImageCacheControl)}});
}

// A picture request waiting for its render. Made and let go on the main loop only (see
// make_main_thread_shared): the render job carries it but is never the one that destroys it. One
// let go unanswered (a render job that never ran) answers the placeholder, so that no picture of
// the page waits for ever.
class PendingImage {
 public:
  PendingImage(WebKitURISchemeRequest* request, ImageKind kind, std::string id_text)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        kind_(kind),
        id_text_(std::move(id_text)) {}
  PendingImage(const PendingImage&) = delete;
  PendingImage& operator=(const PendingImage&) = delete;
  ~PendingImage() {
    answer(std::nullopt);
    g_object_unref(request_);
  }

  void answer(std::optional<std::string> webp) {
    if (answered_) return;
    answered_ = true;
    answer_image(request_, kind_, id_text_, std::move(webp));
  }

 private:
  WebKitURISchemeRequest* request_;
  ImageKind kind_;
  std::string id_text_;
  bool answered_ = false;
};

void serve_image(WebKitURISchemeRequest* request, SchemeHost& host, ImageKind kind) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string id_text(id_text_of_path(raw_path ? raw_path : ""));
  const auto item_id = parse_item_id(id_text);
  if (!item_id || !host.commands) {
    answer_image(request, kind, id_text, std::nullopt);
    return;
  }
  MainLoopQueue* main_loop = host.main_loop;
  auto pending = make_main_thread_shared<PendingImage>(*main_loop, request, kind, id_text);
  CommandPort* commands = host.commands;
  auto submitted = host.render_pool->submit(
      [pending, commands, main_loop, kind, item = *item_id] {
        auto webp = commands->render_image(kind, item);
        main_loop->post(
            {"image", kind == ImageKind::Thumbnail ? "thumb" : "preview"},
            [pending, webp = std::move(webp)]() mutable { pending->answer(std::move(webp)); });
      },
      // A render answers every failure as a value; an exception here would leave the request
      // unanswered until its job is let go, so it stops the program as an uncaught one always has.
      [](std::exception_ptr) { fatal("an image render task ended by an exception"); });
  // No thread to render on: the placeholder answers now, as for an image that cannot be made.
  if (!submitted) pending->answer(std::nullopt);
}

void serve_thumb(WebKitURISchemeRequest* request, gpointer data) {
  serve_image(request, *static_cast<SchemeHost*>(data), ImageKind::Thumbnail);
}

void serve_preview(WebKitURISchemeRequest* request, gpointer data) {
  serve_image(request, *static_cast<SchemeHost*>(data), ImageKind::Preview);
}

}  // namespace

void register_uri_schemes(WebKitWebContext* context, SchemeHost& host) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const struct {
    const char* name;
    WebKitURISchemeRequestCallback serve;
  } schemes[] = {{"app", serve_page}, {"thumb", serve_thumb}, {"preview", serve_preview}};
  for (const auto& scheme : schemes) {
    webkit_web_context_register_uri_scheme(context, scheme.name, scheme.serve, &host, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name);
  }
}

}  // namespace quendry::shell
