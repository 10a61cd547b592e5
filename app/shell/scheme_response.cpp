// The body is handed to WebKit as bytes it owns a share of, so nothing is copied again.
#include "app/shell/internal/scheme_response.h"

#include <webkit2/webkit2.h>

#include <string_view>
#include <utility>

namespace quendry::shell {

// Answers a custom-scheme request with a status, reason, headers and body. The body moves to a
// heap string that the GBytes free function deletes, so it lives as long as anything holds the
// bytes. A header named exactly "Content-Type" (case-sensitive) is also set as the response's
// content type.
void respond(WebKitURISchemeRequest* request, unsigned status, const char* reason, std::string body,
             std::initializer_list<SchemeHeader> headers) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : headers) {
    soup_message_headers_append(fields, header.name, header.value.c_str());
    if (std::string_view(header.name) == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(response, header.value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, fields);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's references; whatever WebKit keeps lives on through its own
  // references.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace quendry::shell
