// A temporary folder removed with everything in it when the test ends: the shared scratch
// folder, by its canonical path, with the helpers the review tests use.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "crates/platform/testing/scratch.h"

namespace quendry::review::testing {

class TempDir {
 public:
  const std::string& path() const { return path_; }
  std::string sub(const std::string& rel) const { return path_ + "/" + rel; }
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(sub(rel));
    return sub(rel);
  }
  std::string file(const std::string& rel) const {
    std::ofstream(sub(rel)) << "x";
    return sub(rel);
  }

 private:
  quendry::testing::Scratch scratch_;
  std::string path_ = std::filesystem::canonical(scratch_.path()).string();
};

}  // namespace quendry::review::testing
