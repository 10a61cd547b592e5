// SHA-256 through OpenSSL's one-shot digest.
#include "app/review/digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace quendry::review {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> digest{};
  unsigned int size = 0;
  // Only an allocation failure inside OpenSSL can make a one-shot SHA-256 fail; a wrong digest
  // would silently rename keys and files, so that is fatal rather than ignored.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size())
    std::abort();
  return digest;
}

}  // namespace quendry::review
