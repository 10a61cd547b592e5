// Canonical decode plus fingerprints, as JSON.
#include "tools/quendry-dev/canon_json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/fingerprint.h"
#include "engine/decode/decode.h"
#include "engine/platform/sha256.h"

namespace quendry::dev {

OrderedJson canon_json(std::span<const uint8_t> file_bytes, bool& ok) {
  auto canon = decode::canonicalize_oriented(file_bytes);
  OrderedJson j;
  ok = canon.ok();
  // ok is set before either return, so the caller learns which of the two JSON shapes it got even
  // on the early error path.
  if (!ok) {
    j["error"] = canon.error().text;
    return j;
  }
  // All four rotations are fingerprinted from the same decoded RGBA buffer, and featureless is
  // judged on that whole set rather than on one fingerprint.
  const core::RotationSet set = core::fingerprint_all_rotations(canon->rgba);
  // The digest covers the raw RGBA bytes, viewed as characters without copying.
  j["rgba_sha256"] = sha256_hex(
      std::string_view(reinterpret_cast<const char*>(canon->rgba.data()), canon->rgba.size()));
  j["icc_converted"] = canon->icc_converted;
  j["orientation"] = canon->orientation;
  j["featureless"] = core::is_featureless(set);
  OrderedJson rotations = OrderedJson::array();
  for (const core::Fingerprint& fp : set) {
    OrderedJson r;
    r["bits"] = fp.bits;
    r["texture"] = fp.texture;
    r["sharpness"] = fp.sharpness;
    r["color_sig"] = fp.color_sig;
    rotations.push_back(std::move(r));
  }
  j["rotations"] = std::move(rotations);
  return j;
}

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error) {
  // errno is captured first, since later calls such as fclose may overwrite it; the text reads
  // like "No such file or directory (os error 2)".
  auto os_error = [&error] {
    const int e = errno;
    error = std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
    return false;
  };
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return os_error();
  // bytes is cleared only after the open succeeds, so a failed open leaves the caller's old
  // contents untouched.
  bytes.clear();
  char buf[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  // fread returning 0 means either end of file or an error; ferror tells them apart and must be
  // read before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return os_error();
  return true;
}

}  // namespace quendry::dev
