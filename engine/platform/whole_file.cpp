// read_whole_file.
#include "engine/platform/whole_file.h"

#include <fcntl.h>

#include "engine/platform/syscalls.h"

namespace quendry {

Result<WholeFile, std::string> read_whole_file(const std::string& path, uint64_t limit) {
  auto fd = sys::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (!fd.ok()) return err(fd.error().text());
  auto st = sys::fstat(fd->get());
  if (!st.ok()) return err(st.error().text());
  if (!S_ISREG(st->st_mode)) return err(std::string("not a regular file"));
  auto too_large = [&](uint64_t size) {
    return "file of " + std::to_string(size) + " bytes exceeds the per-image limit of " +
           std::to_string(limit) + " bytes";
  };
  const uint64_t claimed = static_cast<uint64_t>(st->st_size);
  if (claimed > limit) return err(too_large(claimed));
  WholeFile out;
  out.st = *st;
  out.bytes.resize(claimed);
  auto n = sys::read_full(fd->get(), out.bytes.data(), out.bytes.size());
  if (!n.ok()) return err(n.error().text());
  out.bytes.resize(*n);
  if (*n < claimed) return out;
  // The file may have grown since the fstat: read on to its end, within the limit. Each
  // chunk goes through a buffer of its own first, so that the usual answer (nothing more) does
  // not cost growing, and so copying, the whole file's buffer.
  constexpr size_t kChunk = 64 * 1024;
  std::vector<uint8_t> chunk(kChunk);
  for (;;) {
    auto more = sys::read_full(fd->get(), chunk.data(), kChunk);
    if (!more.ok()) return err(more.error().text());
    out.bytes.insert(out.bytes.end(), chunk.begin(),
                     chunk.begin() + static_cast<std::ptrdiff_t>(*more));
    if (out.bytes.size() > limit) return err(too_large(out.bytes.size()));
    if (*more < kChunk) return out;
  }
}

}  // namespace quendry
