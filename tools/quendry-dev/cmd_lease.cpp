// `quendry-dev lease-hold LIBRARY`: takes the library's run lease, prints one JSON line once it
// is held (or the refusal), and keeps it until standard input closes or the process is killed.
// Lets tests put a live lease holder in another process; QUENDRY_CRASH_AT kills it at one of the
// acquisition's named points.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/platform/json_text.h"
#include "engine/platform/path_components.h"
#include "tools/quendry-dev/crash_point.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_lease_hold(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: quendry-dev lease-hold LIBRARY\n");
    return 2;
  }
  const std::string anchor = join_path(args[0], mutate::kJournalAnchorName);
  auto lease = mutate::acquire_run_lease(
      anchor, PointHook([](std::string_view point) { crash_point(point); }));
  OrderedJson out;
  if (!lease) {
    out["held"] = false;
    out["error"] = lease.error().text();
    std::printf("%s\n", json_dump(out).c_str());
    return 1;
  }
  out["held"] = true;
  out["pid"] = static_cast<long>(::getpid());
  out["journal_uuid"] = lease->journal_uuid();
  out["lease_lock"] = lease->lease_lock_path();
  out["boot_lock"] = lease->boot_lock_path();
  std::printf("%s\n", json_dump(out).c_str());
  std::fflush(stdout);
  char buf[256];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  return 0;
}

Registrar lease_hold_cmd{{"lease-hold", "LIBRARY", run_lease_hold}};

}  // namespace
}  // namespace quendry::dev
