// SHA-256 through OpenSSL's EVP one-shot digest.
#include "crates/mutate/journal/digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace quendry::mutate {

std::string hex_lower(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '\0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest cannot fail for SHA-256 over memory short of an allocation failure inside
  // OpenSSL; an all-zero digest would then only make a name that locks nothing shared, so
  // treat it as the fatal condition it is.
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) std::abort();
  return hex_lower(md, len);
}

}  // namespace quendry::mutate
