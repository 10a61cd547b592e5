// `quendry-dev version`: the tool's version as JSON.
#include <cstdio>

#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_version(const std::vector<std::string>&) {
  std::printf("{\"version\":\"0.1.0\"}\n");
  return 0;
}

Registrar version_cmd{{"version", "", run_version}};

}  // namespace
}  // namespace quendry::dev
