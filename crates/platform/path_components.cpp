// Paths as lists of names.
#include "crates/platform/path_components.h"

namespace quendry {

// Splits on '/', skipping empty pieces. For "a//b/", the empty piece between the slashes and the
// trailing one are skipped, giving "a" and "b".
std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) out.push_back(path.substr(pos, next - pos));
    // At the last name, next equals path.size(), so pos passes the end and the loop stops.
    pos = next + 1;
  }
  return out;
}

// True when root's names are a prefix of path's. An empty root ("" or "/") matches every path.
bool path_at_or_below(const std::string& path, const std::string& root) {
  auto p = path_components(path), r = path_components(root);
  if (r.size() > p.size()) return false;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] != p[i]) return false;
  return true;
}

}  // namespace quendry
