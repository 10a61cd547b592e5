// `quendry-dev journal`: drives the execution journal of a library from outside the program, so
// that tests can kill a process at a named crash point and recover in a fresh one.
//
//   journal script LIBRARY [--crash-at POINT[:N]]   reads a plan (JSON) on stdin and journals it
//       as a run would: the plan, then each item's scripted outcome with the crash points around
//       every write. Nothing on disk is touched besides the journal.
//   journal recover LIBRARY [--crash-at POINT[:N]]  runs a recovery pass; one line per row.
//   journal recheck LIBRARY [--crash-at POINT[:N]]  looks on disk again for the unresolved items;
//       one line per item found and resolved.
//   journal resolve LIBRARY PATH... [--crash-at POINT[:N]]  records that the person checked the
//       given unresolved paths (no recovery pass); one line per resolution written.
//   journal dump LIBRARY                             every item row, one line each (no lease), with
//       how it was resolved when it was.
//   journal runs LIBRARY                             every run, one line each (no lease), with how
//       its end was recorded (null: never; the next recovery report names it).
//
// --crash-at kills the process with SIGKILL at the Nth (default 1st) call of that point.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_recovery.h"
#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/plan.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sqlite.h"
#include "tools/quendry-dev/json_fields.h"
#include "tools/quendry-dev/run_options.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

using namespace quendry::mutate;

std::string stamped_run_id(const char* prefix) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::string(prefix) + std::to_string(ns);
}

// "--crash-at POINT[:N]" or QUENDRY_CRASH_AT: a hook that dies by SIGKILL at the Nth call of POINT.
PointHook crash_hook_from(const std::vector<std::string>& args) {
  return PointHook(killer_at(crash_at_from(args)));
}

struct Opened {
  RunLease lease;
  Journal journal;
};

Result<Opened, std::string> lease_and_journal(const std::string& library,
                                              const std::string& run_id) {
  auto lease = acquire_run_lease(anchor_of(library));
  if (!lease) return err(lease.error().text());
  auto journal = open_journal(anchor_of(library), run_id);
  if (!journal) return err(journal.error().text());
  return Opened{std::move(*lease), std::move(*journal)};
}

enum class Outcome { trashed, failed, skipped, binding_skip };

struct ScriptItem {
  std::string group_id;
  std::string path;
  Outcome outcome;
};

// The plan on stdin: {"run_id", "groups": [{"group_id", "tier", "survivor_path",
// "survivor_reason", "survivor_hash", "items": [{"path", "content_hash", "file_id",
// "size_bytes", "mtime_ns", "outcome"}]}]}. A field left out takes its default; one of the wrong
// type is an error. A null or missing "file_id" is journalled as none, as a run journals a file
// without a stable id.
Result<std::pair<std::vector<JournalGroupRow>, std::vector<ScriptItem>>, std::string> read_plan(
    const Json& plan) {
  std::vector<JournalGroupRow> groups;
  std::vector<ScriptItem> script;
  if (!plan.is_object() || !plan.contains("groups") || !plan["groups"].is_array())
    return err(std::string("no groups"));
  size_t index = 0;
  for (const Json& g : plan["groups"]) {
    ++index;
    const std::string group = "group " + std::to_string(index);
    JournalGroupRow row;
    QUENDRY_TRY_ASSIGN(row.group_id, optional_field(g, "group_id", std::string(), group));
    QUENDRY_TRY_ASSIGN(row.tier, optional_field(g, "tier", std::string("verified"), group));
    QUENDRY_TRY_ASSIGN(row.survivor_path, optional_field(g, "survivor_path", std::string(), group));
    QUENDRY_TRY_ASSIGN(row.survivor_reason,
                       optional_field(g, "survivor_reason", std::string(), group));
    QUENDRY_TRY_ASSIGN(row.survivor_hash, optional_field(g, "survivor_hash", std::string(), group));
    QUENDRY_TRY_ASSIGN(const Json items, optional_field(g, "items", Json::array(), group));
    size_t n = 0;
    for (const Json& it : items) {
      const std::string where = "item " + std::to_string(++n) + " of " + group;
      JournalItemRow item;
      QUENDRY_TRY_ASSIGN(item.path, optional_field(it, "path", std::string(), where));
      QUENDRY_TRY_ASSIGN(item.content_hash,
                         optional_field(it, "content_hash", std::string(), where));
      if (const auto id = it.find("file_id"); id != it.end() && !id->is_null()) {
        if (!id->is_string()) return err(wrong_field("file_id", where, "a string or null"));
        item.file_id = id->get<std::string>();
      }
      QUENDRY_TRY_ASSIGN(item.size_bytes, optional_field(it, "size_bytes", int64_t{0}, where));
      QUENDRY_TRY_ASSIGN(item.mtime_ns, optional_field(it, "mtime_ns", int64_t{0}, where));
      QUENDRY_TRY_ASSIGN(const std::string outcome,
                         optional_field(it, "outcome", std::string("trashed"), where));
      Outcome o = outcome == "failed"         ? Outcome::failed
                  : outcome == "skipped"      ? Outcome::skipped
                  : outcome == "binding_skip" ? Outcome::binding_skip
                                              : Outcome::trashed;
      script.push_back({row.group_id, item.path, o});
      row.items.push_back(std::move(item));
    }
    row.member_count = static_cast<int64_t>(row.items.size()) + 1;
    groups.push_back(std::move(row));
  }
  return std::make_pair(std::move(groups), std::move(script));
}

// One item's journal writes, in the order a removal run makes them, with its crash points.
Result<void, JournalError> journal_outcome(Opened& o, const ScriptItem& item,
                                           const PointHook& hook) {
  namespace cp = crash_point;
  auto set = [&](JournalItemState to, std::optional<std::string> detail) {
    return set_item_state(o.journal, o.lease, item.group_id, item.path, to, detail, detail);
  };
  if (item.outcome == Outcome::skipped) {
    hook(cp::kBeforeSkippedState);
    QUENDRY_TRY(set(JournalItemState::Skipped, "refused before the trash call"));
    hook(cp::kAfterSkippedState);
    return {};
  }
  hook(cp::kBeforeTrashingState);
  QUENDRY_TRY(set_item_state(o.journal, o.lease, item.group_id, item.path,
                             JournalItemState::Trashing, std::nullopt, std::nullopt));
  hook(cp::kAfterTrashingState);
  switch (item.outcome) {
    case Outcome::binding_skip:
      hook(cp::kBeforeBindingSkipState);
      QUENDRY_TRY(set(JournalItemState::Skipped, "refused by the last check"));
      hook(cp::kAfterBindingSkipState);
      return {};
    case Outcome::failed:
      hook(cp::kBeforeFailedState);
      QUENDRY_TRY(set(JournalItemState::Failed, "OS trash call failed: scripted"));
      hook(cp::kAfterFailedState);
      return {};
    default:
      hook(cp::kAfterOsTrashBeforeRecord);
      QUENDRY_TRY(set(JournalItemState::Trashed, "moved to OS Trash from scripted"));
      hook(cp::kAfterTrashedRecorded);
      return {};
  }
}

int run_script(const std::string& library, const PointHook& hook) {
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) text.append(buf, n);
  Json plan = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (plan.is_discarded()) return fail("the plan on stdin is not JSON");
  auto parsed = read_plan(plan);
  if (!parsed) return fail(parsed.error());
  auto run_id = optional_field(plan, "run_id", stamped_run_id("run-"), "the plan");
  if (!run_id) return fail(run_id.error());
  auto opened = lease_and_journal(library, *run_id);
  if (!opened) return fail(opened.error());
  auto unresolved = journal_plan(opened->journal, opened->lease, parsed->first);
  if (!unresolved) return fail(unresolved.error().text());
  hook(crash_point::kAfterPlanJournalled);
  for (const ScriptItem& item : parsed->second) {
    if (unresolved->count(item.path) != 0) continue;
    auto r = journal_outcome(*opened, item, hook);
    if (!r) return fail(r.error().text());
  }
  std::printf("%s\n", json_dump(OrderedJson{{"unresolved", *unresolved}}).c_str());
  return 0;
}

int run_recover(const std::string& library, const PointHook& hook) {
  auto opened = lease_and_journal(library, stamped_run_id("recovery-"));
  if (!opened) return fail(opened.error());
  auto rows = recover_interrupted(opened->journal, opened->lease, hook);
  if (!rows) return fail(rows.error().text());
  for (const RecoveredRow& r : *rows) {
    OrderedJson line = {
        {"run_id", r.run_id}, {"group_id", r.group_id},        {"path", r.path},
        {"detail", r.detail}, {"was", item_state_text(r.was)}, {"now", item_state_text(r.now)}};
    std::printf("%s\n", json_dump(line).c_str());
  }
  return 0;
}

void print_resolution(const ResolutionRow& r) {
  OrderedJson line = {{"run_id", r.run_id},
                      {"group_id", r.group_id},
                      {"path", r.path},
                      {"by", resolved_by_text(r.by)}};
  std::printf("%s\n", json_dump(line).c_str());
}

int run_recheck(const std::string& library, const PointHook& hook) {
  auto opened = lease_and_journal(library, stamped_run_id("recheck-"));
  if (!opened) return fail(opened.error());
  auto recheck = recheck_unresolved(opened->journal, opened->lease, hook);
  if (!recheck) return fail(recheck.error().text());
  for (const ResolutionRow& r : recheck->found) print_resolution(r);
  return 0;
}

int run_resolve(const std::string& library, const std::vector<std::string>& args,
                const PointHook& hook) {
  std::vector<std::string> paths;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--crash-at") {
      ++i;
      continue;
    }
    paths.push_back(args[i]);
  }
  auto opened = lease_and_journal(library, stamped_run_id("resolve-"));
  if (!opened) return fail(opened.error());
  auto rows = resolve_checked_by_person(opened->journal, opened->lease, paths, hook);
  if (!rows) return fail(rows.error().text());
  for (const ResolutionRow& r : *rows) print_resolution(r);
  return 0;
}

int run_dump(const std::string& library) {
  auto journal = open_journal(anchor_of(library), stamped_run_id("dump-"));
  if (!journal) return fail(journal.error().text());
  auto has_table = journal->connection().query_text(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'resolutions'");
  if (!has_table) return fail(has_table.error().text());
  const char* resolved_by =
      *has_table ? "(SELECT r.resolved_by FROM resolutions r WHERE r.run_id = i.run_id AND "
                   "r.group_id = i.group_id AND r.path = i.path)"
                 : "NULL";
  auto st = sqlite::Statement::prepare(
      journal->connection(),
      std::string("SELECT run_id, group_id, path, state, detail, trash_id, ") + resolved_by +
          " FROM items i ORDER BY run_id, group_id, path");
  if (!st) return fail(st.error().text());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error().text());
    if (!*row) break;
    auto optional_text = [&](int i) -> OrderedJson {
      return st->column_is_null(i) ? OrderedJson(nullptr) : OrderedJson(st->column_text(i));
    };
    OrderedJson line = {{"run_id", st->column_text(0)},   {"group_id", st->column_text(1)},
                        {"path", st->column_text(2)},     {"state", st->column_text(3)},
                        {"detail", optional_text(4)},     {"trash_id", optional_text(5)},
                        {"resolved_by", optional_text(6)}};
    std::printf("%s\n", json_dump(line).c_str());
  }
  return 0;
}

int run_runs(const std::string& library) {
  auto journal = open_journal(anchor_of(library), stamped_run_id("runs-"));
  if (!journal) return fail(journal.error().text());
  auto has_table = journal->connection().query_text(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'run_ends'");
  if (!has_table) return fail(has_table.error().text());
  const char* ended_by =
      *has_table ? "(SELECT e.ended_by FROM run_ends e WHERE e.run_id = r.run_id)" : "NULL";
  auto st = sqlite::Statement::prepare(
      journal->connection(),
      std::string("SELECT r.run_id, ") + ended_by + " FROM runs r ORDER BY r.run_id");
  if (!st) return fail(st.error().text());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error().text());
    if (!*row) break;
    OrderedJson line = {{"run_id", st->column_text(0)},
                        {"ended_by", st->column_is_null(1) ? OrderedJson(nullptr)
                                                           : OrderedJson(st->column_text(1))}};
    std::printf("%s\n", json_dump(line).c_str());
  }
  return 0;
}

int run_journal(const std::vector<std::string>& args) {
  if (args.size() < 2)
    return fail(
        "usage: journal script|recover|recheck|resolve|dump|runs LIBRARY [PATH...] [--crash-at P]");
  const std::string& verb = args[0];
  const std::string& library = args[1];
  PointHook hook = crash_hook_from(args);
  int rc = 2;
  if (verb == "script")
    rc = run_script(library, hook);
  else if (verb == "recover")
    rc = run_recover(library, hook);
  else if (verb == "recheck")
    rc = run_recheck(library, hook);
  else if (verb == "resolve")
    rc = run_resolve(library, args, hook);
  else if (verb == "dump")
    rc = run_dump(library);
  else if (verb == "runs")
    rc = run_runs(library);
  else
    return fail("unknown journal verb: " + verb);
  std::fflush(stdout);
  return rc;
}

Registrar journal_cmd{{"journal",
                       "script|recover|recheck|resolve|dump|runs LIBRARY [PATH...] "
                       "[--crash-at POINT[:N]]",
                       run_journal}};

}  // namespace
}  // namespace quendry::dev
