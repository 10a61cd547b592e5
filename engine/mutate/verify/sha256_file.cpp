// SHA-256 through OpenSSL's EVP interface (which uses the CPU's SHA extensions when present).
#include "engine/mutate/verify/sha256_file.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/mutate/internal/regular_file.h"
#include "engine/platform/fatal.h"
#include "engine/platform/hex.h"
#include "engine/platform/syscalls.h"

namespace quendry::mutate {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Result<std::string, ReadError> sha256_open_file(int fd) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // OpenSSL failing to set up SHA-256 means the process is out of memory or the library is
  // broken; neither is a property of the file.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    fatal("OpenSSL could not start a SHA-256 digest");
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kHashChunkBytes]);
  for (;;) {
    auto n = sys::read_full(fd, buf.get(), kHashChunkBytes);
    if (!n) return err(ReadError::system(n.error()));
    if (*n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buf.get(), *n) != 1)
      fatal("OpenSSL could not update a SHA-256 digest");
    if (*n < kHashChunkBytes) break;  // read_full stops short only at end of file
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md.data(), &len) != 1)
    fatal("OpenSSL could not finish a SHA-256 digest");
  return hex_lower(md.data(), len);
}

Result<std::string, ReadError> sha256_file(const std::string& path) {
  auto file = open_regular_file(path, LastComponent::follow);
  if (!file) return err(std::move(file).error());
  return sha256_open_file(file->fd.get());
}

}  // namespace quendry::mutate
