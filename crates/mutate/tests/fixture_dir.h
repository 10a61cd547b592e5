// Test fixtures: a temporary folder removed with everything in it, and small file helpers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quendry::mutate::fixtures {

// Owns a uniquely named folder under the system temp folder for its lifetime. It can't be copied,
// so only one owner removes it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qmutate-XXXXXX").string();
    // mkdtemp replaces the six X's in place, hence tmpl.data(). A failure aborts the test process,
    // since no fixture can exist without the folder.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Deterministic bytes that differ at every offset class (not all zeros, not periodic in 64 KiB).
inline std::string pattern_bytes(size_t n, uint32_t seed = 1) {
  std::string out(n, '\0');
  // The seed is multiplied so that nearby seeds start far apart, and 1 is added so that seed 0
  // still gives a nonzero state. A xorshift state of zero would yield only zero bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

inline std::string file_id_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  // Returns empty text when stat fails. Otherwise it joins device and inode with a colon, for
  // example '2049:131'.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace quendry::mutate::fixtures
