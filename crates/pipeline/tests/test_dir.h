// A temporary folder removed with everything in it when the test ends: the shared scratch
// folder, with the path type and helper the pipeline tests use.
#pragma once

#include <filesystem>
#include <string>

#include "crates/platform/testing/scratch.h"

namespace quendry::pipeline::testing {

class TempDir {
 public:
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  quendry::testing::Scratch scratch_;
  std::filesystem::path path_{scratch_.path()};
};

}  // namespace quendry::pipeline::testing
