// libcurl with the protocol list narrowed to HTTPS for the first request and every redirect.
#include "app/shell/updater/internal/https_fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

namespace quendry::shell {
namespace {

// Counts the redirects followed after the first request; a longer chain ends the transfer with an
// error.
constexpr long kMaxRedirects = 3;

// State shared with on_data through CURLOPT_WRITEDATA. It holds the options, for the cap and
// on_chunk; the handle, to ask for the announced length; the bytes received so far; and whether
// the cap stopped the transfer.
struct Transfer {
  const FetchOptions* options;
  CURL* curl;
  std::string body;
  bool over_cap = false;
};

// A write callback that returns fewer bytes than it was given makes libcurl abort the transfer.
// over_cap lets https_get report that abort as oversize. Example: with max_bytes 65536 and 60000
// already held, a 16384-byte chunk gives 76384 > 65536, so nothing is appended.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.body.size() + bytes > transfer.options->max_bytes) {
    transfer.over_cap = true;
    return 0;
  }
  transfer.body.append(data, bytes);
  if (transfer.options->on_chunk) {
    // libcurl reports -1 when no length was announced; that becomes an absent total.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    transfer.options->on_chunk(bytes, total);
  }
  return bytes;
}

// The function-local static runs curl_global_init once, on first use. A failure is remembered, so
// every later call fails too.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

Result<std::string, std::string> https_get(const std::string& url, const FetchOptions& options) {
  // This is checked before libcurl sees the URL, so the refusal does not depend on the protocol
  // options below.
  if (!url.starts_with("https://"))
    return err(fmt::format("refusing a download not over HTTPS: {}", url));
  if (!curl_ready()) return err(std::string("the download library cannot start"));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return err(std::string("the download library cannot start"));
  Transfer transfer{&options, curl.get(), {}, false};
  char message[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  // HTTP statuses of 400 and above count as failures, so an error page is never returned as the
  // body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // libcurl is kept from using signals for its timeouts, which matters when transfers run on
  // worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer that moves less than 1 byte per second for 60 seconds is dropped.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // This refuses up front when the server announces a larger length; on_data enforces the cap for
  // everything else.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = curl_easy_perform(c);
  // Both ways of reaching the cap yield the same message.
  if (transfer.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
    return err(fmt::format("the download is larger than {} bytes: {}", options.max_bytes, url));
  }
  if (code != CURLE_OK) {
    // libcurl's detailed error buffer is preferred. When libcurl wrote nothing into it, the
    // generic text for the code is used instead.
    return err(fmt::format("download failed: {}: {}", url,
                           message[0] ? message : curl_easy_strerror(code)));
  }
  return std::move(transfer.body);
}

}  // namespace quendry::shell
