// `quendry-dev make-demo DIR`: writes the demonstration folder.
#include <cstdio>

#include "engine/platform/json_text.h"
#include "tools/quendry-dev/demo_folder.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_make_demo(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: quendry-dev make-demo DIR\n");
    return 2;
  }
  std::string error;
  // A negative count means failure, with the message in error; otherwise it is the number of files
  // written.
  const int n = make_demo_folder(args[0], error);
  OrderedJson j;
  if (n < 0) {
    j["error"] = error;
  } else {
    j["dir"] = args[0];
    j["files"] = n;
  }
  std::printf("%s\n", json_dump(j).c_str());
  // A failure exits 1, a usage error 2.
  return n < 0 ? 1 : 0;
}

Registrar make_demo_cmd{{"make-demo", "DIR", run_make_demo}};

}  // namespace
}  // namespace quendry::dev
