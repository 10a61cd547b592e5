// Test support for runs killed at a named point: the reviewed record of a photo as a plan carries
// it, and one directive line of `quendry-dev cmd`.
#pragma once

#include <sys/stat.h>

#include <string>

#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sha256.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands::testing {

// The photo as a review saw it, for a plan on the developer tool's standard input.
inline Json reviewed_json(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return Json{{"path", path},
              {"file_id", file_id_text(st, path)},
              {"content_hash", sha256_hex(quendry::testing::read_file(path))},
              {"size_bytes", st.st_size},
              {"mtime_ns", mtime_ns_of(st)},
              {"decided_by_human", true}};
}

// {"cmd":NAME} or {"cmd":NAME,"args":ARGS}, one line.
inline std::string command_line(const std::string& name, const std::string& args = "") {
  return "{\"cmd\":\"" + name + "\"" + (args.empty() ? "" : ",\"args\":" + args) + "}\n";
}

}  // namespace quendry::commands::testing
