// `quendry-dev review DIR --settings S [--pool N] [--hold-promotion]`: builds a review of DIR as
// the scan job does (a demo root "mock://…" as the demo scan does), prints a ready line, then
// answers one line per operation line on standard input (a line with an "id" runs on its own
// thread and its reply carries that id; with --hold-promotion every promotion stops where it has
// let go of the engine's lock, prints {"t":"held","group_id":N} and waits for the operation
// release_promotion):
//   in:  {"op": NAME, "args": {...}}       (NAME: a ReviewBackend operation, a plan operation,
//                                           "rescan", or "content_digest": {groups, sha256 over
//                                           every group's detail record, one line each})
//   out: {"t":"ok","v":...} | {"t":"bin","hex":".."} | {"t":"err","v":<command error>}
//        | {"t":"argerr","message":".."}
// Arguments use the page's keys. Diagnostics go to standard error unchanged.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/backends/demo_library.h"
#include "app/backends/engine_promotion.h"
#include "app/backends/mock_backend.h"
#include "app/backends/review_backend.h"
#include "app/commands/plan_operations.h"
#include "app/plan/pending_plan.h"
#include "app/plan/plan_runs.h"
#include "app/plan/recovery_report.h"
#include "app/records/args.h"
#include "app/records/json_parse.h"
#include "app/records/json_write.h"
#include "app/review/dismiss.h"
#include "app/review/store/dismissal_file.h"
#include "engine/mutate/removal/recycle.h"
#include "engine/pipeline/comparison_pool.h"
#include "engine/platform/hex.h"
#include "engine/platform/sha256.h"
#include "tools/quendry-dev/engine_review.h"
#include "tools/quendry-dev/plan_json.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

using backends::SharedReviewBackend;

struct Session {
  std::string root;
  std::string settings;
  uint64_t pool = 1;
  SharedReviewBackend backend;
  std::optional<std::string> cache_path;  // none for a demo library
  // The one stored plan, as the application keeps it across rescans.
  std::shared_ptr<plan::PendingPlanSlot> pending = std::make_shared<plan::PendingPlanSlot>();
};

std::string ready_line(const Session& s) {
  const auto root = s.backend->library_root();
  OrderedJson j = {{"t", "ready"},
                   {"library_root", root ? OrderedJson(*root) : OrderedJson(nullptr)},
                   {"cache_path", s.cache_path ? OrderedJson(*s.cache_path) : OrderedJson(nullptr)},
                   {"groups", s.backend->group_count()},
                   {"review_revision", s.backend->review_revision()}};
  return json_dump(j);
}

std::string failed_line(const std::string& message) {
  return json_dump(OrderedJson{{"t", "failed"}, {"message", message}});
}

// Steps of the scan job after the command's checks: cache path, dismissal file, scan and
// compare, dismissals, build, bind. No events are sent.
Result<void, std::string> build_review(Session& s) {
  if (backends::is_demo_root(s.root)) {
    // The demo scan: the dismissal file keyed by the root text, then the generated review.
    s.backend = backends::build_mock_backend(
        review::load_dismissal_records(review::dismissals_path(s.settings, s.root)));
    s.cache_path.reset();
    return {};
  }
  auto built = build_engine_review(
      s.settings, s.root, "dev-review-" + std::to_string(std::time(nullptr)), s.pool,
      "scan aborted: a cancelled scan records no completion; rerun to build a review");
  if (!built) return err(built.error());
  s.backend = std::move(built->engine);
  s.cache_path = std::move(built->cache_path);
  return {};
}

// ---- replies ----

template <class T>
std::string ok_line(const T& value) {
  OrderedJson j = {{"t", "ok"}};
  j["v"] = value;
  return json_dump(j);
}

std::string null_line() {
  return json_dump(OrderedJson{{"t", "ok"}, {"v", nullptr}});
}

// One whole line at a time: replies of operations running on their own threads never mix.
void print_line(const std::string& line) {
  static std::mutex out;
  std::lock_guard lock(out);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string error_line(const CommandError& e) {
  return "{\"t\":\"err\",\"v\":" + command_error_text(e) + "}";
}

template <class T>
std::string result_line(const CommandResult<T>& r) {
  if (!r) return error_line(r.error());
  if constexpr (std::is_void_v<T>)
    return null_line();
  else
    return ok_line(r.value());
}

OrderedJson thumb_json(const backends::ThumbSource& t) {
  return {{"path", t.path},
          {"file_id", t.file_id},
          {"size_bytes", t.size_bytes},
          {"mtime_ns", t.mtime_ns}};
}

OrderedJson identity_json(const backends::ReviewIdentity& id) {
  return {{"scan_id", id.scan_id},
          {"epoch", id.epoch},
          {"incarnation", id.incarnation},
          {"pipeline_id", id.pipeline_id},
          {"review_revision", id.review_revision},
          {"role_revision", id.role_revision}};
}

// ---- plans ----

// Execute and copy from their gates on, as the application runs them.
CommandResult<RunReportDto> execute(Session& s, const std::string& digest) {
  const auto plans = commands::plan_library_operations();
  QUENDRY_TRY_ASSIGN(plan::PlanForRun taken,
                     plans->prepare_execution(*s.pending, s.backend, digest, s.root));
  return plans->run_removal(taken);
}

CommandResult<CopyReportDto> copy(Session& s, const std::string& digest,
                                  const std::string& destination) {
  const auto plans = commands::plan_library_operations();
  QUENDRY_TRY_ASSIGN(plan::PlanForRun given,
                     plans->prepare_copy(*s.pending, s.backend, digest, s.root));
  return plans->run_copy(given, destination);
}

// --hold-promotion: a promotion stops where it has let go of the engine's lock, says so, and
// waits for the release_promotion operation.
class HeldPromotion {
 public:
  void wait_here(uint64_t group_id) {
    std::unique_lock lock(mutex_);
    print_line(json_dump(OrderedJson{{"t", "held"}, {"group_id", group_id}}));
    released_.wait(lock, [&] { return released_flag_; });
    released_flag_ = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_flag_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;  // guards released_flag_
  std::condition_variable released_;
  bool released_flag_ = false;
};

HeldPromotion& held_promotion() {
  static HeldPromotion held;
  return held;
}

// ---- arguments ----

using Reply = ArgResult<std::string>;
using OpFn = std::function<Reply(const OrderedJson& args, Session& s)>;

template <class Read>
auto arg(const OrderedJson& args, std::string_view key, Read read)
    -> decltype(read(std::declval<const OrderedJson&>())) {
  const OrderedJson* v = find_member(args, key);
  if (v == nullptr) return err(missing_field(key));
  return read(*v);
}

// As the set_member_mark command maps it: "keep", "remove" or null; anything else refused.
CommandResult<std::optional<Mark>> mark_of(const std::optional<std::string>& text) {
  if (!text) return std::optional<Mark>{};
  if (*text == "keep") return std::optional<Mark>{Mark::Keep};
  if (*text == "remove") return std::optional<Mark>{Mark::Remove};
  return err(command_error::NotImplemented{
      "set_member_mark", "unknown mark value; expected 'keep' | 'remove' | null"});
}

#define ARG(name, key, reader) QUENDRY_TRY_ASSIGN(auto name, arg(a, key, reader))

const std::map<std::string, OpFn>& operations() {
  static const std::map<std::string, OpFn> ops = {
      {"group_count", [](auto&, Session& s) -> Reply { return ok_line(s.backend->group_count()); }},
      {"group_window",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(start, "start", read_u64);
         ARG(count, "count", read_u32);
         const auto bytes = s.backend->group_window(start, count);
         return json_dump(
             OrderedJson{{"t", "bin"}, {"hex", hex_lower(bytes.data(), bytes.size())}});
       }},
      {"group_view",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(view, "view", read_group_view);
         return ok_line(s.backend->group_view(view));
       }},
      {"group_detail",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(group, "groupId", read_u64);
         return result_line(s.backend->group_detail(group));
       }},
      {"set_member_mark",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(group, "groupId", read_u64);
         ARG(item, "itemId", read_u64);
         QUENDRY_TRY_ASSIGN(auto text, read_optional_text(find_member(a, "mark")));
         auto mark = mark_of(text);
         if (!mark) return error_line(mark.error());
         return result_line(s.backend->set_member_mark(group, item, *mark));
       }},
      {"decision_summary",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->decision_summary()); }},
      {"review_identity",
       [](auto&, Session& s) -> Reply {
         return ok_line(identity_json(s.backend->review_identity()));
       }},
      {"report_accounting",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->report_accounting()); }},
      {"skipped_invalid_count",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->skipped_invalid_count()); }},
      {"library_root",
       [](auto&, Session& s) -> Reply {
         const auto root = s.backend->library_root();
         return root ? ok_line(*root) : null_line();
       }},
      {"promote_group",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(group, "groupId", read_u64);
         return result_line(s.backend->promote_group(group));
       }},
      {"promote_all",
       [](auto&, Session& s) -> Reply { return result_line(s.backend->promote_all()); }},
      {"thumb_source",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(item, "itemId", read_u64);
         const auto source = s.backend->thumb_source(item);
         return source ? ok_line(thumb_json(*source)) : null_line();
       }},
      {"review_revision",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->review_revision()); }},
      {"folder_rollup",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->folder_rollup()); }},
      {"removals_view",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(start, "start", read_u64);
         ARG(count, "count", read_u32);
         QUENDRY_TRY_ASSIGN(auto sort, read_removals_sort_key(find_member(a, "sort")));
         return ok_line(
             s.backend->removals_view(start, count, sort.value_or(RemovalsSortKey::SizeDesc)));
       }},
      {"build_full_plan",
       [](auto&, Session& s) -> Reply {
         auto plan = s.backend->build_full_plan();
         if (!plan) return error_line(plan.error());
         return ok_line(plan_json(*plan));
       }},
      {"build_executable_subset",
       [](auto&, Session& s) -> Reply {
         auto subset = s.backend->build_executable_subset();
         if (!subset) return error_line(subset.error());
         OrderedJson v = {{"groups", plan_json(subset->groups)}};
         v["ledger"] = subset->ledger;
         return ok_line(v);
       }},
      {"undo_mark", [](auto&, Session& s) -> Reply { return result_line(s.backend->undo_mark()); }},
      {"redo_mark", [](auto&, Session& s) -> Reply { return result_line(s.backend->redo_mark()); }},
      {"clear_mark_history",
       [](auto&, Session& s) -> Reply {
         s.backend->clear_mark_history();
         return null_line();
       }},
      {"dismiss_group",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(group, "groupId", read_u64);
         return result_line(s.backend->dismiss_group(group));
       }},
      {"undismiss_group",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(group, "groupId", read_u64);
         return result_line(s.backend->undismiss_group(group));
       }},
      {"dismissal_summary",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->dismissal_summary()); }},
      {"pin_member",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(group, "groupId", read_u64);
         ARG(item, "itemId", read_u64);
         ARG(pinned, "pinned", read_bool);
         return result_line(s.backend->pin_member(group, item, pinned));
       }},
      {"apply_bulk_rule",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(rule, "rule", read_bulk_rule);
         return ok_line(s.backend->apply_bulk_rule(rule));
       }},
      {"clear_rule_marks",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->clear_rule_marks()); }},
      {"add_folder_role",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(path, "path", read_path_text);
         ARG(role, "role", read_folder_role);
         return result_line(s.backend->add_folder_role(s.root, path, role));
       }},
      {"remove_folder_role",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(role, "roleId", read_u64);
         return result_line(s.backend->remove_folder_role(role));
       }},
      {"list_folder_roles",
       [](auto&, Session& s) -> Reply { return ok_line(s.backend->list_folder_roles()); }},
      {"set_preferred_rank",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(role, "roleId", read_u64);
         ARG(rank, "rank", read_u32);
         return result_line(s.backend->set_preferred_rank(role, rank));
       }},
      {"list_series", [](auto&, Session& s) -> Reply { return ok_line(s.backend->list_series()); }},
      {"set_series_params",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(window, "windowNs", read_i64);
         ARG(min_size, "minSize", read_u32);
         return ok_line(s.backend->set_series_params(window, min_size));
       }},
      {"set_series_collapsed",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(key, "seriesKey", read_text);
         ARG(collapsed, "collapsed", read_bool);
         return result_line(s.backend->set_series_collapsed(key, collapsed));
       }},
      {"set_series_lead",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(key, "seriesKey", read_text);
         ARG(item, "itemId", read_u64);
         return result_line(s.backend->set_series_lead(key, item));
       }},
      {"plan_preview",
       [](auto&, Session& s) -> Reply {
         return result_line(plan::plan_preview_build(*s.pending, *s.backend, s.root));
       }},
      {"plan_preview_subset",
       [](auto&, Session& s) -> Reply {
         return result_line(plan::plan_preview_subset_build(*s.pending, *s.backend, s.root));
       }},
      {"confirm_plan",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(digest, "planDigest", read_text);
         return result_line(plan::confirm_pending_plan(*s.pending, *s.backend, digest));
       }},
      {"execute_plan",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(digest, "planDigest", read_text);
         return result_line(execute(s, digest));
       }},
      {"copy_plan",
       [](const OrderedJson& a, Session& s) -> Reply {
         ARG(digest, "planDigest", read_text);
         ARG(destination, "destination", read_path_text);
         return result_line(copy(s, digest, destination));
       }},
      {"recovery_report",
       [](auto&, Session& s) -> Reply { return result_line(plan::build_recovery_report(s.root)); }},
      {"recovery_gate",
       [](auto&, Session& s) -> Reply { return result_line(plan::recovery_gate(s.root)); }},
      {"release_promotion",
       [](auto&, Session&) -> Reply {
         held_promotion().release();
         return null_line();
       }},
      {"content_digest",
       [](auto&, Session& s) -> Reply {
         std::string details;
         const uint64_t groups = s.backend->group_count();
         for (uint64_t g = 0; g < groups; ++g) {
           auto detail = s.backend->group_detail(g);
           if (!detail) return error_line(detail.error());
           details += reply_text(*detail);
           details += '\n';
         }
         const auto digest = sha256(details);
         OrderedJson v = {{"groups", groups}, {"sha256", hex_lower(digest.data(), digest.size())}};
         return ok_line(v);
       }},
      {"rescan",
       [](const OrderedJson& a, Session& s) -> Reply {
         QUENDRY_TRY_ASSIGN(auto empty_pending, read_optional_bool(find_member(a, "emptyPending")));
         if (empty_pending.value_or(true)) s.pending->clear();
         Session next = s;
         if (auto built = build_review(next); !built) return failed_line(built.error());
         s = std::move(next);
         return ready_line(s);
       }},
  };
  return ops;
}

#undef ARG

std::string argerr_line(const std::string& message) {
  return json_dump(OrderedJson{{"t", "argerr"}, {"message", message}});
}

std::string answer(const std::string& line, Session& s) {
  auto parsed = parse_json_text(line);
  if (!parsed) return argerr_line(parsed.error().message);
  const OrderedJson* op = find_member(*parsed, "op");
  if (op == nullptr || !op->is_string()) return argerr_line("missing field `op`");
  const auto& ops = operations();
  auto it = ops.find(op->get<std::string>());
  if (it == ops.end()) return argerr_line("unknown operation " + op->get<std::string>());
  static const OrderedJson kNoArgs = OrderedJson::object();
  const OrderedJson* args = find_member(*parsed, "args");
  auto reply = it->second(args != nullptr && !args->is_null() ? *args : kNoArgs, s);
  return reply ? *reply : argerr_line(reply.error().message);
}

int usage() {
  std::printf("%s\n",
              failed_line("usage: quendry-dev review DIR --settings DIR [--pool N]").c_str());
  return 2;
}

int run_review(const std::vector<std::string>& args) {
  Session s;
  bool have_pool = false;
  bool hold_promotion = false;
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--hold-promotion") {
      hold_promotion = true;
    } else if (args[k] == "--settings" && k + 1 < args.size()) {
      s.settings = args[++k];
    } else if (args[k] == "--pool" && k + 1 < args.size()) {
      const std::string& text = args[++k];
      char* end = nullptr;
      s.pool = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0') return usage();
      have_pool = true;
    } else if (s.root.empty()) {
      s.root = args[k];
    } else {
      return usage();
    }
  }
  if (s.root.empty() || s.settings.empty()) return usage();
  if (!have_pool && !backends::is_demo_root(s.root)) s.pool = pipeline::calibrate_pool_size();

  if (auto built = build_review(s); !built) {
    std::printf("%s\n", failed_line(built.error()).c_str());
    return 1;
  }
  if (hold_promotion)
    backends::set_promotion_unlocked_hook([](uint64_t g) { held_promotion().wait_here(g); });
  print_line(ready_line(s));
  // A line with an "id" runs on its own thread; its reply carries the id.
  std::vector<std::thread> running;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    auto parsed = parse_json_text(line);
    const OrderedJson* id = parsed ? find_member(*parsed, "id") : nullptr;
    if (id == nullptr) {
      print_line(answer(line, s));
      continue;
    }
    running.emplace_back([line, tag = json_dump(*id), &s] {
      const std::string reply = answer(line, s);
      print_line("{\"id\":" + tag + "," + reply.substr(1));
    });
  }
  for (std::thread& t : running) t.join();
  backends::set_promotion_unlocked_hook({});
  return 0;
}

Registrar review_cmd{{"review", "DIR --settings DIR [--pool N] [--hold-promotion]", run_review}};

}  // namespace
}  // namespace quendry::dev
