// The mount table: its lines, the mount tree they describe, and the process's copy of it, kept
// while the kernel reports no change.
#include "engine/platform/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <mutex>

#include "engine/platform/syscalls.h"
#include "engine/platform/unique_fd.h"

namespace quendry {
namespace {

constexpr const char kMountInfo[] = "/proc/self/mountinfo";

// Undoes mountinfo's octal escapes (\040 for a space and so on).
std::string unescape_mountinfo(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (size_t k = 1; k <= 3; ++k) {
        const char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        v = v * 8 + (c - '0');
      }
      if (ok) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The next space-separated field of `rest`, taken off its front; empty at the end.
std::string_view next_field(std::string_view& rest) {
  const size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const size_t end = rest.find(' ');
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return field;
}

bool parse_number(std::string_view field, uint64_t& out) {
  if (field.empty()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
  return ec == std::errc() && end == field.data() + field.size();
}

// The whole table file; empty when it cannot be read.
std::string read_table_text() {
  auto fd = sys::open(kMountInfo, O_RDONLY);
  if (!fd) return {};
  std::string text;
  char buf[16384];
  for (;;) {
    auto n = sys::read_full(fd->get(), buf, sizeof buf);
    if (!n) return {};
    text.append(buf, *n);
    if (*n < sizeof buf) return text;
  }
}

std::vector<MountInfoLine> parse_table(std::string_view text) {
  std::vector<MountInfoLine> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (auto line = parse_mountinfo_line(text.substr(0, end))) lines.push_back(std::move(*line));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The watch on the table file and the copy of the table read under the current generation. The
// kernel marks each open table file when the namespace's mounts change and clears the mark when
// poll reports it: one descriptor serves every asker, who compare generations instead.
class MountWatch {
 public:
  uint64_t generation() {
    std::lock_guard lock(mutex_);
    return poll_changes();
  }

  std::shared_ptr<const MountTable> table() {
    std::lock_guard lock(mutex_);
    const uint64_t generation = poll_changes();
    if (!table_ || table_->generation() != generation)
      table_ = std::make_shared<const MountTable>(parse_table(read_table_text()), generation);
    return table_;
  }

 private:
  // The generation after looking for a change. Needs mutex_.
  uint64_t poll_changes() {
    const pid_t pid = ::getpid();
    bool changed = false;
    if (pid != owner_) {
      // A forked child: its mounts may become its own, and the descriptor is its parent's.
      watched_ = UniqueFd();
      owner_ = pid;
      changed = true;
    }
    if (!watched_.valid()) {
      if (auto opened = sys::open(kMountInfo, O_RDONLY)) watched_ = std::move(*opened);
      changed = true;  // nothing watched the table until now; without a watch, every look is new
    } else {
      pollfd p{watched_.get(), POLLPRI, 0};
      changed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
    }
    if (changed) ++generation_;
    return generation_;
  }

  std::mutex mutex_;  // guards every member below
  UniqueFd watched_;  // the table file, watched for changes
  pid_t owner_ = 0;   // the process that opened watched_
  uint64_t generation_ = 0;
  std::shared_ptr<const MountTable> table_;
};

MountWatch& watch() {
  static MountWatch* w = new MountWatch();  // never destroyed: threads may outlive exit
  return *w;
}

// `path`'s folders from the root, each as a whole path: "/a", "/a/b", ...
std::vector<std::string> folders_down_to(const std::string& path) {
  std::vector<std::string> out;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      if (at > 1 && path[at - 1] != '/') out.push_back(path.substr(0, at));
    }
  }
  return out;
}

}  // namespace

std::optional<MountInfoLine> parse_mountinfo_line(std::string_view line) {
  std::string_view rest = line;
  MountInfoLine m;
  if (!parse_number(next_field(rest), m.mount_id) || !parse_number(next_field(rest), m.parent_id))
    return std::nullopt;
  const std::string_view device = next_field(rest), root = next_field(rest),
                         point = next_field(rest);
  if (device.empty() || root.empty() || point.empty()) return std::nullopt;
  m.device = std::string(device);
  m.place.root = unescape_mountinfo(root);
  m.place.mount_point = unescape_mountinfo(point);
  if (const size_t dash = line.find(" - "); dash != std::string_view::npos) {
    std::string_view tail = line.substr(dash + 3);
    m.place.fs_type = std::string(next_field(tail));
    m.place.source = unescape_mountinfo(next_field(tail));
  }
  return m;
}

MountTable::MountTable(std::vector<MountInfoLine> lines, uint64_t generation)
    : lines_(std::move(lines)), generation_(generation) {
  for (size_t i = 0; i < lines_.size(); ++i) by_id_.emplace(lines_[i].mount_id, i);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const MountInfoLine& m = lines_[i];
    // The namespace's root: the mount at "/" that hangs on no mount of this table (its parent is
    // outside this process's view).
    if (by_id_.count(m.parent_id) == 0 || m.parent_id == m.mount_id) {
      if (m.place.mount_point == "/" && !root_) root_ = i;
      continue;
    }
    on_[{m.parent_id, m.place.mount_point}] = i;
  }
}

const MountInfoLine* MountTable::find(uint64_t mount_id) const {
  const auto it = by_id_.find(mount_id);
  return it == by_id_.end() ? nullptr : &lines_[it->second];
}

std::optional<MountTable::Shown> MountTable::shown_at(const std::string& path) const {
  if (!root_ || path.empty() || path[0] != '/') return std::nullopt;
  size_t here = *root_;
  // Up the mounts stacked on the folder reached: the last made covers the others.
  auto climb = [&](const std::string& folder) {
    for (auto it = on_.find({lines_[here].mount_id, folder}); it != on_.end();
         it = on_.find({lines_[here].mount_id, folder}))
      here = it->second;
  };
  climb("/");
  for (const std::string& folder : folders_down_to(path)) climb(folder);
  auto inside = path_inside_file_system(path, lines_[here].place);
  if (!inside) return std::nullopt;
  return Shown{&lines_[here], std::move(*inside)};
}

std::shared_ptr<const MountTable> mount_table_now() {
  return watch().table();
}

uint64_t mount_table_generation() {
  return watch().generation();
}

std::optional<std::string> path_inside_file_system(const std::string& path,
                                                   const MountPlace& place) {
  const std::string& mp = place.mount_point;
  if (path.compare(0, mp.size(), mp) != 0) return std::nullopt;
  std::string rest = path.substr(mp.size());
  if (mp != "/" && !rest.empty() && rest[0] != '/') return std::nullopt;
  if (mp == "/" && !rest.empty()) rest.insert(rest.begin(), '/');
  const std::string root = place.root == "/" ? "" : place.root;
  std::string out = root + rest;
  return out.empty() ? std::string("/") : out;
}

}  // namespace quendry
