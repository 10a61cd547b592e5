// `quendry-dev file-id PATH...`: each file's stable id and which source named its volume, one JSON
// line per path ({"path","file_id","volume","source"}, or {"path","error"}). Exit 1 when any
// path could not be read.
#include <fcntl.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/volume_id.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_file_id(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: quendry-dev file-id PATH...\n");
    return 2;
  }
  int status = 0;
  for (const std::string& path : args) {
    nlohmann::ordered_json line;
    line["path"] = path;
    auto st = sys::stat(path);
    if (!st) {
      line["error"] = st.error().text();
      status = 1;
    } else {
      const VolumeId volume = volume_id_of(*st, AT_FDCWD, path.c_str());
      line["file_id"] = file_id_text(*st, path);
      line["volume"] = volume.text;
      line["source"] = volume_id_source_name(volume.source);
    }
    std::printf("%s\n", line.dump().c_str());
  }
  return status;
}

Registrar file_id_cmd{{"file-id", "PATH...", run_file_id}};

}  // namespace
}  // namespace quendry::dev
