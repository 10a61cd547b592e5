// Paths as lists of names.
#include "engine/platform/path_components.h"

namespace quendry {

// Scans from slash to slash and keeps only non-empty stretches: for "a//b/", pos 0 finds 1 and
// keeps "a", pos 2 finds 2 and keeps nothing, pos 3 finds 4 and keeps "b", and pos 5 ends the
// loop.
std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) out.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

bool path_at_or_below(const std::string& path, const std::string& root) {
  auto p = path_components(path), r = path_components(root);
  // A root with more names cannot be a prefix, and this check also keeps p[i] in range below.
  if (r.size() > p.size()) return false;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] != p[i]) return false;
  return true;
}

PathSplit split_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  if (path == "/") return {"/", ""};
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
          std::string(path.substr(slash + 1))};
}

std::string parent_folder(std::string_view path) {
  return split_path(path).folder;
}

PathCut cut_at_last_slash(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  // A slash at index 0 keeps "/" as the folder rather than an empty one.
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder gives "/name".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace quendry
