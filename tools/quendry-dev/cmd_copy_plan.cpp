// `quendry-dev copy-plan LIBRARY DEST [--crash-at after_copy_destination_created[:N]]`: copies
// the reviewed files on standard input (a JSON array, see plan_json.h) to DEST under the
// library's run lease and journal (unjournaled when either is unavailable), one JSON line per
// outcome. `quendry-dev copy-leftovers LIBRARY`: the copies a run left in "copying" whose
// destinations still hold the files those copies created (read only: nothing is settled).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "engine/mutate/copy/copy.h"
#include "engine/mutate/journal/copy_leftovers.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/trash_call.h"
#include "tools/quendry-dev/plan_json.h"
#include "tools/quendry-dev/run_options.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

using namespace quendry::mutate;

void print_report(const CopyReport& report, bool journaled) {
  for (const CopyOutcome& o : report.outcomes) {
    OrderedJson line{{"source", o.source}};
    if (auto* c = std::get_if<CopyOutcome::Copied>(&o.outcome)) {
      line["outcome"] = "copied";
      line["destination"] = c->destination;
    } else if (auto* s = std::get_if<CopyOutcome::Skipped>(&o.outcome)) {
      line["outcome"] = "skipped";
      line["reason"] = s->reason;
    } else if (auto* f = std::get_if<CopyOutcome::Failed>(&o.outcome)) {
      line["outcome"] = "failed";
      line["reason"] = f->reason;
    }
    std::printf("%s\n", json_dump(line).c_str());
  }
  std::printf("%s\n", json_dump(OrderedJson{{"copied", copied_count(report)},
                                            {"skipped", skipped_count(report)},
                                            {"failed", failed_count(report)},
                                            {"journaled", journaled}})
                          .c_str());
}

int run_copy_plan(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail("usage: copy-plan LIBRARY DEST [--crash-at POINT[:N]]");
  const std::string& library = args[0];
  const std::string& dest = args[1];
  PointHook killer = killer_at(crash_at_from(args, 2));

  Json input = Json::parse(read_stdin(), nullptr, /*allow_exceptions=*/false);
  if (!input.is_array()) return fail("the sources on stdin are not a JSON array");
  std::vector<ReviewedFile> sources;
  for (const Json& j : input) {
    auto source = reviewed_file_from(j, "source " + std::to_string(sources.size() + 1));
    if (!source) return fail(source.error());
    // The copy's own check would skip it for the same reason; the input is refused whole instead.
    if (source->no_stable_id)
      return fail("source " + source->file.path +
                  " is unverifiable (no stable file id): it cannot be shown to be the reviewed "
                  "file");
    sources.push_back(std::move(source->file));
  }

  auto lease = acquire_run_lease(anchor_of(library));
  std::optional<Journal> journal;
  if (lease) {
    auto opened = open_journal(anchor_of(library), "copy-" + std::to_string(now_ns_since_epoch()));
    if (opened) journal = std::move(opened).value();
  }
  auto report = lease && journal ? copy_plan_run(sources, dest, {library}, *journal, *lease, killer)
                                 : copy_plan_unjournaled(sources, dest, {library}, killer);
  if (!report) return fail(destination_error_display(report.error()));
  print_report(*report, lease && journal);
  std::fflush(stdout);
  return 0;
}

int run_copy_leftovers(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("usage: copy-leftovers LIBRARY");
  auto journal =
      open_journal(anchor_of(args[0]), "leftovers-" + std::to_string(now_ns_since_epoch()));
  if (!journal) return fail(journal.error().text());
  auto left = leftover_copies(*journal);
  if (!left) return fail(left.error().text());
  for (const InterruptedCopy& c : *left)
    std::printf(
        "%s\n",
        json_dump(OrderedJson{{"source", c.source_path}, {"destination", c.destination}}).c_str());
  std::fflush(stdout);
  return 0;
}

Registrar copy_plan_cmd{
    {"copy-plan", "LIBRARY DEST [--crash-at POINT[:N]] < sources.json", run_copy_plan}};
Registrar copy_leftovers_cmd{{"copy-leftovers", "LIBRARY", run_copy_leftovers}};

}  // namespace
}  // namespace quendry::dev
