// Test support shared by every test binary: a scratch folder removed with everything in it, files
// written and read in one call, environment overrides, and a forked child for work that needs a
// private mount namespace or another user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/file_id.h"

namespace quendry::testing {

class Scratch {
 public:
  // A fresh folder below `parent` (the temporary folder by default).
  explicit Scratch(const std::string& parent = std::filesystem::temp_directory_path().string()) {
    std::string tmpl = parent + "/quendry-test-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    // By its canonical name, so that paths built here compare equal to resolved ones.
    path_ = std::filesystem::canonical(made).string();
  }
  ~Scratch() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Tests leave folders without write or search permission behind: give them back first, or
    // their contents outlive the test.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  std::string sub(const std::string& rel) const { return path_ + "/" + rel; }
  // Creates the folder `rel` (and its parents) and answers its path.
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(sub(rel));
    return sub(rel);
  }
  // Writes `bytes` to the file `rel` and answers its path.
  std::string file(const std::string& rel, const std::string& bytes = "x") const {
    std::ofstream(sub(rel), std::ios::binary | std::ios::trunc) << bytes;
    return sub(rel);
  }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// Deterministic bytes that differ at every offset class (not all zeros, not periodic in 64 KiB).
inline std::string pattern_bytes(size_t n, uint32_t seed = 1) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

// The stable file id of the file the path names, or "" when there is none.
inline std::string file_id_of(const std::string& path) {
  auto id = file_id_of_path(path);
  return id ? *id : "";
}

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline bool exists_nofollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Sets (or with nullopt unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (previous_)
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Runs `body` in a forked child and answers what it returned (the child's report), or
// "child failed" when it died. The child never returns into the test runner.
inline std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "child failed: pipe";
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return "child failed: fork";
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = body();
    ssize_t ignored = ::write(fds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: status";
  return out;
}

// Runs `body` in a forked child (see in_child) as a user for whom file permissions hold: root
// becomes the user nobody (65534), anyone else stays who they are. Answers the child's report, or
// why it was skipped when root cannot give up its rights.
inline std::string in_child_as_nobody(const std::function<std::string()>& body) {
  return in_child([&]() -> std::string {
    const uid_t nobody = 65534;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
      return "SKIP cannot become nobody";
    return body();
  });
}

// Inside a child: a private mount namespace in which mounts vanish with the child. Answers ""
// or why mounting is refused here (the caller then skips).
inline std::string private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) return "SKIP unshare refused";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "SKIP cannot make mounts private";
  return "";
}

inline bool mount_tmpfs(const std::string& at) {
  std::filesystem::create_directories(at);
  return ::mount("quendry-test", at.c_str(), "tmpfs", 0, "size=8m,mode=0755") == 0;
}

// Remounts the mount at `at` read-only, as `mount -o remount,ro` does.
inline bool remount_read_only(const std::string& at) {
  return ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Runs `body` in a forked child (see in_child) with mounts of its own and a fresh tmpfs mounted
// at `vol`; answers the child's report, or why it was skipped when mounting is refused.
inline std::string in_child_with_tmpfs(const std::string& vol,
                                       const std::function<std::string()>& body) {
  return in_child([&]() -> std::string {
    if (auto why = private_mounts(); !why.empty()) return why;
    if (!mount_tmpfs(vol)) return "SKIP tmpfs mount refused";
    return body();
  });
}

}  // namespace quendry::testing
