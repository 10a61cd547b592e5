// The developer tool's subcommands: each lives in its own cmd_*.cpp and registers itself here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quendry::dev {

// Runs with the arguments after the subcommand's name; returns the process exit status.
using SubcommandFn = std::function<int(const std::vector<std::string>& args)>;

struct Subcommand {
  const char* name;
  const char* usage;
  SubcommandFn run;
};

// Registers at static-initialisation time: `static Registrar r{{"name", "usage", fn}};`.
struct Registrar {
  explicit Registrar(Subcommand cmd);
};

const std::vector<Subcommand>& subcommands();

}  // namespace quendry::dev
