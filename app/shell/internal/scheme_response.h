// Answering a request of one of the web view's schemes: a status, the given headers in order, and
// a body, all at once. Main thread only, as every WebKit object.
#pragma once

#include <initializer_list>
#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace quendry::shell {

struct SchemeHeader {
  const char* name;
  std::string value;
};

// The "Content-Type" header, when given, is also the response's content type.
void respond(WebKitURISchemeRequest* request, unsigned status, const char* reason, std::string body,
             std::initializer_list<SchemeHeader> headers);

}  // namespace quendry::shell
