// Folder texts and component-wise path comparison.
#include "app/review/path_text.h"

namespace quendry::review {
namespace {

// Walks the components of one path text without allocating. A leading '/' yields the root
// component "/", then every non-empty run between separators.
class Components {
 public:
  explicit Components(std::string_view path) : path_(path) {}

  // The next component, or false at the end.
  bool next(std::string_view& out) {
    if (pos_ == 0 && !path_.empty() && path_[0] == '/') {
      out = path_.substr(0, 1);
      pos_ = 1;
      return true;
    }
    while (pos_ < path_.size() && path_[pos_] == '/') ++pos_;
    if (pos_ >= path_.size()) return false;
    size_t end = path_.find('/', pos_);
    if (end == std::string_view::npos) end = path_.size();
    out = path_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

 private:
  std::string_view path_;
  size_t pos_ = 0;
};

}  // namespace

std::string_view folder_text_of(std::string_view path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) return path;
  return path.substr(0, cut);
}

std::string_view posix_folder_of(std::string_view path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) return path;
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

bool path_contains(std::string_view outer, std::string_view inner) {
  Components a(outer);
  Components b(inner);
  std::string_view ca;
  std::string_view cb;
  while (a.next(ca)) {
    if (!b.next(cb) || ca != cb) return false;
  }
  return true;
}

bool path_equal(std::string_view a, std::string_view b) {
  return path_contains(a, b) && path_contains(b, a);
}

size_t path_depth(std::string_view path) {
  Components c(path);
  std::string_view part;
  size_t n = 0;
  while (c.next(part)) ++n;
  return n;
}

}  // namespace quendry::review
