// `quendry-dev descriptor` and `quendry-dev canon FILE`: the canonical-decode descriptor, and one
// photo's canonical image digest and fingerprints.
#include <cstdio>

#include "engine/decode/decode.h"
#include "tools/quendry-dev/canon_json.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

// Any arguments are ignored, and the exit status is always 0.
int run_descriptor(const std::vector<std::string>&) {
  OrderedJson j;
  j["descriptor"] = decode::canonical_decode_descriptor();
  std::printf("%s\n", json_dump(j).c_str());
  return 0;
}

int run_canon(const std::vector<std::string>& args) {
  // A wrong argument count returns 2, which keeps it apart from status 1 for a read or decode
  // failure.
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: quendry-dev canon FILE\n");
    return 2;
  }
  std::string bytes, error;
  // A read failure is still reported as JSON on stdout, in the same error shape canon_json uses.
  if (!read_whole_file(args[0], bytes, error)) {
    OrderedJson j;
    j["error"] = error;
    std::printf("%s\n", json_dump(j).c_str());
    return 1;
  }
  bool ok = false;
  // The JSON is printed whether or not decoding worked; only the exit status reflects ok.
  OrderedJson j = canon_json({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, ok);
  std::printf("%s\n", json_dump(j).c_str());
  return ok ? 0 : 1;
}

Registrar descriptor_cmd{{"descriptor", "", run_descriptor}};
Registrar canon_cmd{{"canon", "FILE", run_canon}};

}  // namespace
}  // namespace quendry::dev
