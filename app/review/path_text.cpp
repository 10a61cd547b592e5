// Folder texts and component-wise path comparison.
#include "app/review/path_text.h"

namespace quendry::review {
namespace {

bool is_separator(char c, PathSyntax syntax) {
  return c == '/' || (syntax == PathSyntax::Text && c == '\\');
}

// Walks the components of one path text without allocating. A leading separator yields the
// root component "/" (or "\"), then every non-empty run between separators.
class Components {
 public:
  Components(std::string_view path, PathSyntax syntax) : path_(path), syntax_(syntax) {}

  // The next component, or false at the end.
  bool next(std::string_view& out) {
    if (pos_ == 0 && !path_.empty() && is_separator(path_[0], syntax_)) {
      out = path_.substr(0, 1);
      pos_ = 1;
      return true;
    }
    while (pos_ < path_.size() && is_separator(path_[pos_], syntax_)) ++pos_;
    if (pos_ >= path_.size()) return false;
    size_t end = pos_;
    while (end < path_.size() && !is_separator(path_[end], syntax_)) ++end;
    out = path_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

 private:
  std::string_view path_;
  PathSyntax syntax_;
  size_t pos_ = 0;
};

bool same_component(std::string_view a, std::string_view b, PathSyntax syntax) {
  // Both root forms count as the root when the text syntax treats '\' as a separator.
  if (a.size() == 1 && b.size() == 1 && is_separator(a[0], syntax) && is_separator(b[0], syntax))
    return true;
  return a == b;
}

}  // namespace

std::string_view folder_text_of(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return path;
  return path.substr(0, cut);
}

std::string_view posix_folder_of(std::string_view path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string_view::npos) return path;
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

bool path_contains(std::string_view outer, std::string_view inner, PathSyntax syntax) {
  Components a(outer, syntax);
  Components b(inner, syntax);
  std::string_view ca;
  std::string_view cb;
  while (a.next(ca)) {
    if (!b.next(cb) || !same_component(ca, cb, syntax)) return false;
  }
  return true;
}

bool path_equal(std::string_view a, std::string_view b, PathSyntax syntax) {
  return path_contains(a, b, syntax) && path_contains(b, a, syntax);
}

size_t path_depth(std::string_view path, PathSyntax syntax) {
  Components c(path, syntax);
  std::string_view part;
  size_t n = 0;
  while (c.next(part)) ++n;
  return n;
}

}  // namespace quendry::review
