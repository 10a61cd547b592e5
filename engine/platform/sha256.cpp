// SHA-256 through OpenSSL's one-shot digest.
#include "engine/platform/sha256.h"

#include <openssl/evp.h>

#include "engine/platform/fatal.h"
#include "engine/platform/hex.h"

namespace quendry {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> digest{};
  unsigned int size = 0;
  // Only an allocation failure inside OpenSSL can make a one-shot SHA-256 fail; a wrong digest
  // would silently rename keys, files and locks, so that is fatal rather than ignored.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size())
    fatal("OpenSSL could not compute a SHA-256 digest");
  return digest;
}

std::string sha256_hex(std::string_view bytes) {
  const auto digest = sha256(bytes);
  return hex_lower(digest.data(), digest.size());
}

}  // namespace quendry
