// Path normalisation for journal keys.
#include "engine/mutate/removal/path_normalize.h"

#include <string_view>
#include <vector>

#include "engine/platform/file_id.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {
namespace {

// Splits on '/', skipping empty names and ".". ".." drops the last kept name, and nothing when
// none is kept, so "/.." gives "/" and "../x" gives "x". For example, "/a/./b/../c//" gives
// "/a/c".
std::string normalize_lexically(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  size_t pos = 0;
  // The `<=` reads the name after the last slash too; an empty path gives one empty name and so
  // "".
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(name);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

}  // namespace

std::string normalize_path_lexically(const std::string& path) {
  // A path that resolves always takes its canonical form, and the lexical form serves only when
  // resolution fails.
  auto resolved = canonical_path(path);
  return utf8_lossy(resolved ? *resolved : normalize_lexically(path));
}

}  // namespace quendry::mutate
