// quendry-dev: runs one layer of the program without the window; output is JSON, one object
// per line. Tests and benchmarks drive it; users never need it.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/quendry-dev/subcommand.h"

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
    if (name == cmd.name) return cmd.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "usage: quendry-dev <subcommand> [args]\n");
  for (const auto& cmd : subcommands()) std::fprintf(stderr, "  %s %s\n", cmd.name, cmd.usage);
  return 2;
}
