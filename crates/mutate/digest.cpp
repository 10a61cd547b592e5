// SHA-256 through OpenSSL's EVP one-shot digest.
#include "crates/mutate/digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace quendry::mutate {

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest cannot fail for SHA-256 over memory short of an allocation failure inside
  // OpenSSL; an all-zero digest would then only make a name that locks nothing shared, so
  // treat it as the fatal condition it is.
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0xf]);
  }
  return out;
}

}  // namespace quendry::mutate
