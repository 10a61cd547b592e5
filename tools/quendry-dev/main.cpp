// quendry-dev: runs one layer of the program without the window; output is JSON, one object
// per line. Tests and benchmarks drive it; users never need it.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/quendry-dev/crash_point.h"
#include "tools/quendry-dev/subcommand.h"
#include "tools/quendry-dev/volume_sources.h"

namespace quendry::dev {
namespace {

std::vector<Subcommand>& registry() {
  static std::vector<Subcommand> r;
  return r;
}

}  // namespace

Registrar::Registrar(Subcommand cmd) {
  registry().push_back(std::move(cmd));
}

const std::vector<Subcommand>& subcommands() {
  return registry();
}

}  // namespace quendry::dev

int main(int argc, char** argv) {
  using quendry::dev::subcommands;
  std::string name = argc > 1 ? argv[1] : "";
  for (const auto& cmd : subcommands()) {
    if (name != cmd.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    // Before anything is touched: a crash point the tool would never reach is an error, not a
    // run to the end.
    if (auto refused = quendry::dev::crash_settings_refusal(args)) {
      std::fprintf(stderr, "quendry-dev: %s\n", refused->c_str());
      return 2;
    }
    if (auto refused = quendry::dev::apply_volume_sources_setting()) {
      std::fprintf(stderr, "quendry-dev: %s\n", refused->c_str());
      return 2;
    }
    if (auto refused = quendry::dev::apply_mount_ids_setting()) {
      std::fprintf(stderr, "quendry-dev: %s\n", refused->c_str());
      return 2;
    }
    return cmd.run(args);
  }
  std::fprintf(stderr, "usage: quendry-dev <subcommand> [args]\n");
  for (const auto& cmd : subcommands()) std::fprintf(stderr, "  %s %s\n", cmd.name, cmd.usage);
  return 2;
}
