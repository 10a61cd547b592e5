// A power cut for tests: of everything written under a folder, only what an fsync made durable
// survives. While a PowerCut lives, every call that changes a file (through the system-call table
// and through SQLite's file layer) is one numbered step; the steps after the chosen cut fail with
// EIO and change nothing, as if the power went. power_off() then puts the folder back into its
// last synced state: a file's bytes are those of its last fsync (empty when it never had one), a
// folder's names are those of its last fsync, and a file renamed or created since then keeps or
// loses its name accordingly. What existed when the PowerCut began counts as synced.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/sqlite_vfs.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::testing {

class PowerCut {
 public:
  // Begins recording under `root` (an absolute path); `cut_after` steps go through, the rest
  // fail (never cut when negative).
  PowerCut(std::string root, int cut_after) : root_(std::move(root)), cut_after_(cut_after) {
    struct stat st {};
    if (::lstat(root_.c_str(), &st) != 0) std::abort();
    root_key_ = key_of(st);
    snapshot(root_, st);
    self() = this;
    sys::Table t = sys::table();
    t.openat = &PowerCut::openat_;
    t.write = &PowerCut::write_;
    t.fsync = &PowerCut::fsync_;
    t.renameat2 = &PowerCut::renameat2_;
    t.linkat = &PowerCut::linkat_;
    t.unlinkat = &PowerCut::unlinkat_;
    t.mkdirat = &PowerCut::mkdirat_;
    t.fchmod = &PowerCut::fchmod_;
    table_.emplace(t);
    observer_.emplace([this](sqlite::IoCall call, int fd, const char* path, bool done) {
      return on_sqlite(call, fd, path, done);
    });
  }
  ~PowerCut() {
    stop();
    self() = nullptr;
  }
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // How many steps were asked for so far (the failed ones included).
  int steps() const { return steps_; }
  // What each step was, in order ("rename x -> y", "fsync <folder>", ...).
  const std::vector<std::string>& log() const { return log_; }

  // The cuts worth making in a run whose steps were `log`: before the first step, after each
  // step that is not a plain write, and after the last. A cut just after a write leaves the disk
  // as a cut just before it would, since unsynced bytes are dropped either way.
  static std::vector<int> cut_points(const std::vector<std::string>& log) {
    std::vector<int> points{0};
    for (size_t i = 0; i < log.size(); ++i) {
      bool write = log[i].rfind("write ", 0) == 0 || log[i].rfind("sqlite write ", 0) == 0;
      if (!write || i + 1 == log.size()) points.push_back(static_cast<int>(i + 1));
    }
    return points;
  }

  // Stops recording and rolls the folder back to its last synced state.
  void power_off() {
    stop();
    namespace fs = std::filesystem;
    const std::string hold = root_ + "/.power-cut-hold";
    ::mkdir(hold.c_str(), 0700);
    // Every file still on disk that the synced state names keeps its inode: a name for it is
    // held aside while the tree is taken down.
    std::map<Key, std::string> held;
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
      struct stat st {};
      if (it->path().string().rfind(hold, 0) == 0) continue;
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      Key k = key_of(st);
      if (!durable_.count(k) || held.count(k)) continue;
      std::string name = hold + "/" + std::to_string(held.size());
      if (::link(it->path().c_str(), name.c_str()) == 0) held[k] = name;
    }
    for (const auto& entry : fs::directory_iterator(root_)) {
      if (entry.path() == hold) continue;
      make_writable(entry.path());
      fs::remove_all(entry.path());
    }
    std::map<Key, std::string> placed;
    std::set<Key> on_path;
    rebuild(root_key_, root_, held, placed, on_path);
    fs::remove_all(hold);
  }

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct Node {
    mode_t mode = 0;                     // type and permission bits
    std::string content;                 // a file's bytes or a link's target, as last synced
    std::map<std::string, Key> entries;  // a folder's names, as last synced
  };

  static PowerCut*& self() {
    static PowerCut* current = nullptr;
    return current;
  }
  static Key key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

  static void make_writable(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) {
      std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
      for (const auto& e : std::filesystem::directory_iterator(p, ec)) make_writable(e.path());
    }
  }

  // Records `path` and everything below it as synced.
  void snapshot(const std::string& path, const struct stat& st) {
    Node& node = durable_[key_of(st)];
    node.mode = st.st_mode;
    if (S_ISREG(st.st_mode)) {
      node.content = read_file(path);
    } else if (S_ISLNK(st.st_mode)) {
      node.content = std::filesystem::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        struct stat child {};
        if (::lstat(entry.path().c_str(), &child) != 0) continue;
        durable_[key_of(st)].entries[entry.path().filename().string()] = key_of(child);
        snapshot(entry.path().string(), child);
      }
    }
  }

  // The fsync of `fd` succeeded: its bytes, or its folder's names, are now the synced state.
  void synced(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    Node& node = durable_[key_of(st)];
    node.mode = st.st_mode;
    if (S_ISREG(st.st_mode)) {
      node.content = read_file(proc);
      return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    int dfd = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
      ::close(dfd);
      return;
    }
    std::map<std::string, Key> names;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat child {};
      if (::fstatat(dfd, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
      names[name] = key_of(child);
      // A name new to the synced state: its kind and mode are known, its bytes are not.
      if (!durable_.count(key_of(child))) {
        Node& fresh = durable_[key_of(child)];
        fresh.mode = child.st_mode;
        if (S_ISLNK(child.st_mode)) {
          char target[4096];
          ssize_t n = ::readlinkat(dfd, name.c_str(), target, sizeof target);
          if (n > 0) fresh.content.assign(target, static_cast<size_t>(n));
        }
      }
    }
    ::closedir(dir);
    durable_[key_of(st)].entries = std::move(names);
  }

  // Counts a step; false once the power is gone.
  bool step(std::string what) {
    log_.push_back(std::move(what));
    ++steps_;
    return cut_after_ < 0 || steps_ <= cut_after_;
  }

  static std::string at(int dirfd, const char* path) {
    if (path[0] == '/' || dirfd == AT_FDCWD) return path;
    char buf[4096];
    std::string proc = "/proc/self/fd/" + std::to_string(dirfd);
    ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf);
    std::string folder = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
    return path[0] == '\0' ? folder : folder + "/" + path;
  }

  static int openat_(int dirfd, const char* path, int flags, mode_t mode) {
    if ((flags & (O_CREAT | O_TRUNC)) != 0 &&
        !self()->step("open " + at(dirfd, path) + ((flags & O_TRUNC) ? " (truncate)" : ""))) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().openat(dirfd, path, flags, mode);
  }
  static ssize_t write_(int fd, const void* buf, size_t n) {
    if (!self()->step("write " + at(fd, "") + " " + std::to_string(n) + " bytes")) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().write(fd, buf, n);
  }
  static int fsync_(int fd) {
    if (!self()->step("fsync " + at(fd, ""))) {
      errno = EIO;
      return -1;
    }
    int rc = sys::real_table().fsync(fd);
    if (rc == 0) self()->synced(fd);
    return rc;
  }
  static int renameat2_(int od, const char* op, int nd, const char* np, unsigned flags) {
    if (!self()->step("rename " + at(od, op) + " -> " + at(nd, np))) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().renameat2(od, op, nd, np, flags);
  }
  static int linkat_(int od, const char* op, int nd, const char* np, int flags) {
    if (!self()->step("link " + at(od, op) + " -> " + at(nd, np))) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().linkat(od, op, nd, np, flags);
  }
  static int unlinkat_(int dirfd, const char* path, int flags) {
    if (!self()->step("unlink " + at(dirfd, path))) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().unlinkat(dirfd, path, flags);
  }
  static int mkdirat_(int dirfd, const char* path, mode_t mode) {
    if (!self()->step("mkdir " + at(dirfd, path))) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().mkdirat(dirfd, path, mode);
  }
  static int fchmod_(int fd, mode_t mode) {
    if (!self()->step("chmod " + at(fd, ""))) {
      errno = EIO;
      return -1;
    }
    return sys::real_table().fchmod(fd, mode);
  }

  int on_sqlite(sqlite::IoCall call, int fd, const char* path, bool done) {
    const std::string name = path != nullptr ? path : "(temporary)";
    if (done) {
      if (call == sqlite::IoCall::Sync && fd >= 0) synced(fd);
      if (call == sqlite::IoCall::Delete) {
        int dfd = ::open(std::filesystem::path(name).parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
          synced(dfd);
          ::close(dfd);
        }
      }
      return SQLITE_OK;
    }
    switch (call) {
      case sqlite::IoCall::Write:
        return step("sqlite write " + name) ? SQLITE_OK : SQLITE_IOERR_WRITE;
      case sqlite::IoCall::Truncate:
        return step("sqlite truncate " + name) ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
      case sqlite::IoCall::Sync:
        return step("sqlite sync " + name) ? SQLITE_OK : SQLITE_IOERR_FSYNC;
      case sqlite::IoCall::Delete:
        return step("sqlite delete " + name) ? SQLITE_OK : SQLITE_IOERR_DELETE;
    }
    return SQLITE_OK;
  }

  void stop() {
    observer_.reset();
    table_.reset();
  }

  // Lays out the synced state of folder `key` at `path` (which exists).
  void rebuild(const Key& key, const std::string& path, const std::map<Key, std::string>& held,
               std::map<Key, std::string>& placed, std::set<Key>& on_path) {
    on_path.insert(key);
    for (const auto& [name, child] : durable_[key].entries) {
      const Node& node = durable_[child];
      const std::string p = path + "/" + name;
      if (S_ISDIR(node.mode)) {
        if (on_path.count(child)) continue;
        ::mkdir(p.c_str(), 0700);
        rebuild(child, p, held, placed, on_path);
        ::chmod(p.c_str(), node.mode & 07777);
      } else if (S_ISLNK(node.mode)) {
        (void)::symlink(node.content.c_str(), p.c_str());
      } else if (S_ISREG(node.mode)) {
        if (auto it = placed.find(child); it != placed.end()) {
          (void)::link(it->second.c_str(), p.c_str());
          continue;
        }
        auto h = held.find(child);
        if (h == held.end() || ::link(h->second.c_str(), p.c_str()) != 0 ||
            read_file(p) != node.content) {
          ::chmod(p.c_str(), 0600);
          int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          if (fd >= 0) {
            (void)!::write(fd, node.content.data(), node.content.size());
            ::close(fd);
          }
        }
        ::chmod(p.c_str(), node.mode & 07777);
        placed[child] = p;
      }
    }
    on_path.erase(key);
  }

  std::string root_;
  int cut_after_;
  int steps_ = 0;
  std::vector<std::string> log_;
  Key root_key_{};
  std::map<Key, Node> durable_;
  std::optional<sys::ScopedTable> table_;
  std::optional<sqlite::ScopedIoObserver> observer_;
};

// The steps of a run, one a line, with the cut marked, for failure messages.
inline std::string steps_text(const std::vector<std::string>& log, int cut) {
  std::string out;
  for (size_t i = 0; i < log.size(); ++i) {
    if (static_cast<int>(i) == cut) out += "  --- power cut ---\n";
    out += "  " + std::to_string(i + 1) + ". " + log[i] + "\n";
  }
  return out;
}

}  // namespace quendry::testing
