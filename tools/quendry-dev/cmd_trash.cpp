// `quendry-dev trash FILE…`: sends each file through the trash call with its safety link and
// prints one JSON line per file. QUENDRY_CRASH_AT stops the process at a named step.
#include <cstdio>
#include <string_view>

#include "engine/mutate/removal/trash_call.h"
#include "engine/platform/json_text.h"
#include "tools/quendry-dev/crash_point.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_trash(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: quendry-dev trash FILE...\n");
    return 2;
  }
  int status = 0;
  for (const std::string& path : args) {
    auto got = mutate::trash_with_safety_link(path, [](std::string_view p) { crash_point(p); });
    OrderedJson line;
    line["path"] = path;
    line["outcome"] = got ? "trashed" : "failed";
    line["detail"] = got ? std::string() : got.error();
    line["trash_entry"] = got ? OrderedJson(got->entry_path) : OrderedJson(nullptr);
    std::printf("%s\n", json_dump(line).c_str());
    std::fflush(stdout);
    if (!got) status = 1;
  }
  return status;
}

Registrar trash_cmd{{"trash", "FILE...", run_trash}};

}  // namespace
}  // namespace quendry::dev
