// `quendry-dev review DIR --settings S [--pool N] [--hold-promotion]`: builds a review of DIR as
// the scan job does (a demo root "mock://…" as the demo scan does), installs it as the selected
// library's review of the command layer, prints a ready line, then answers one line per operation
// line on standard input. With --hold-promotion every promotion stops where it has let go of the
// engine's lock, prints {"t":"held","group_id":N} and waits for the operation release_promotion.
//   in:  {"op": NAME, "args": {...}, "id"?: ID}
//   out: {"t":"ok","v":...} | {"t":"bin","hex":".."} | {"t":"err","v":<command error>}
//        | {"t":"argerr","message":".."}, carrying "id" when the line had one
// NAME is one of the page's commands, run through the program's dispatcher with the page's
// argument keys ("copy_plan" is copy_plan_to_folder), or one of the tool's own probes below
// (review figures the page gets from events, "rescan", "release_promotion", "content_digest":
// {groups, sha256 over every group's detail record, one line each}). Commands run one at a time,
// as the program's event loop runs them; an asynchronous command (a promotion, a run, a copy)
// given an "id" answers later, tagged with it, while the next lines are read; without one it is
// awaited. Diagnostics go to standard error unchanged.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backends/demo_backend.h"
#include "app/backends/demo_library.h"
#include "app/backends/engine_promotion.h"
#include "app/backends/review_backend.h"
#include "app/commands/app_state.h"
#include "app/commands/default_services.h"
#include "app/commands/dispatcher.h"
#include "app/records/args.h"
#include "app/records/json_parse.h"
#include "app/records/json_write.h"
#include "app/review/store/dismissal_file.h"
#include "engine/pipeline/comparison_pool.h"
#include "engine/platform/hex.h"
#include "engine/platform/sha256.h"
#include "tools/quendry-dev/engine_review.h"
#include "tools/quendry-dev/plan_json.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

using backends::SharedReviewBackend;
using commands::Answer;
using commands::AnswerKind;

// The tool prints nothing of the command layer's events: no scan job runs through it.
class SilentSink final : public commands::EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

struct Session {
  std::string root;
  std::string settings;
  uint64_t pool = 1;
  std::optional<std::string> cache_path;  // none for a demo library
  commands::AppState* state = nullptr;
  commands::Dispatcher* dispatcher = nullptr;

  // The installed review; the tool always has one once it printed its ready line.
  SharedReviewBackend review() const { return state->current_review().value(); }
};

std::string ready_line(const Session& s) {
  const SharedReviewBackend review = s.review();
  const auto root = review->library_root();
  OrderedJson j = {{"t", "ready"},
                   {"library_root", root ? OrderedJson(*root) : OrderedJson(nullptr)},
                   {"cache_path", s.cache_path ? OrderedJson(*s.cache_path) : OrderedJson(nullptr)},
                   {"groups", review->group_count()},
                   {"review_revision", review->review_revision()}};
  return json_dump(j);
}

std::string failed_line(const std::string& message) {
  return json_dump(OrderedJson{{"t", "failed"}, {"message", message}});
}

// Steps of the scan job after the command's checks: cache path, dismissal file, scan and
// compare, dismissals, build, bind; then the review becomes the selected library's. No events
// are sent.
Result<void, std::string> build_review(Session& s) {
  SharedReviewBackend review;
  std::optional<std::string> cache_path;
  if (backends::is_demo_root(s.root)) {
    // The demo scan: the dismissal file keyed by the root text, then the generated review.
    review = backends::build_demo_backend(
        review::load_dismissal_records(review::dismissals_path(s.settings, s.root)));
  } else {
    auto built = build_engine_review(
        s.settings, s.root, "dev-review-" + std::to_string(std::time(nullptr)), s.pool,
        "scan aborted: a cancelled scan records no completion; rerun to build a review");
    if (!built) return err(built.error());
    review = std::move(built->engine);
    cache_path = std::move(built->cache_path);
  }
  // Nothing else selects a library in the tool, so the generation is always the current one.
  static_cast<void>(s.state->store_review(s.state->library_generation(), std::move(review)));
  s.cache_path = std::move(cache_path);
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

std::string argerr_line(const std::string& message) {
  return json_dump(OrderedJson{{"t", "argerr"}, {"message", message}});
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

// A command's answer as the tool's reply line; the bodies are the texts the page receives.
std::string answer_line(const Answer& answer) {
  switch (answer.kind) {
    case AnswerKind::Json:
      return "{\"t\":\"ok\",\"v\":" + answer.body + "}";
    case AnswerKind::Bytes:
      return json_dump(OrderedJson{
          {"t", "bin"},
          {"hex",
           hex_lower(reinterpret_cast<const uint8_t*>(answer.body.data()), answer.body.size())}});
    case AnswerKind::Error:
      return "{\"t\":\"err\",\"v\":" + answer.body + "}";
    case AnswerKind::Text:
      break;
  }
  return argerr_line(answer.body);
}

// One whole line at a time: replies of commands answering on pool threads never mix.
void print_line(const std::string& line) {
  static std::mutex out;
  std::lock_guard lock(out);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// `reply` with the line's id in front: {"id":ID,"t":...}.
std::string tagged(const std::optional<std::string>& id, const std::string& reply) {
  return id ? "{\"id\":" + *id + "," + reply.substr(1) : reply;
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

// ---- the tool's own probes: what the page learns from events, or never asks ----

using Reply = ArgResult<std::string>;
using ProbeFn = std::function<Reply(const OrderedJson& args, Session& s)>;

std::string content_digest(const backends::ReviewBackend& review) {
  std::string details;
  const uint64_t groups = review.group_count();
  for (uint64_t g = 0; g < groups; ++g) {
    auto detail = review.group_detail(g);
    if (!detail) return error_line(detail.error());
    details += reply_text(*detail);
    details += '\n';
  }
  const auto digest = sha256(details);
  return ok_line(
      OrderedJson{{"groups", groups}, {"sha256", hex_lower(digest.data(), digest.size())}});
}

const std::map<std::string, ProbeFn, std::less<>>& probes() {
  static const std::map<std::string, ProbeFn, std::less<>> table = {
      {"group_count",
       [](auto&, Session& s) -> Reply { return ok_line(s.review()->group_count()); }},
      {"review_revision",
       [](auto&, Session& s) -> Reply { return ok_line(s.review()->review_revision()); }},
      {"review_identity",
       [](auto&, Session& s) -> Reply {
         return ok_line(identity_json(s.review()->review_identity()));
       }},
      {"report_accounting",
       [](auto&, Session& s) -> Reply { return ok_line(s.review()->report_accounting()); }},
      {"skipped_invalid_count",
       [](auto&, Session& s) -> Reply { return ok_line(s.review()->skipped_invalid_count()); }},
      {"library_root",
       [](auto&, Session& s) -> Reply {
         const auto root = s.review()->library_root();
         return root ? ok_line(*root) : null_line();
       }},
      {"thumb_source",
       [](const OrderedJson& a, Session& s) -> Reply {
         const OrderedJson* item = find_member(a, "itemId");
         if (item == nullptr) return err(missing_field("itemId"));
         QUENDRY_TRY_ASSIGN(const uint64_t item_id, read_u64(*item));
         const auto source = s.review()->thumb_source(item_id);
         return source ? ok_line(thumb_json(*source)) : null_line();
       }},
      {"build_full_plan",
       [](auto&, Session& s) -> Reply {
         auto plan = s.review()->build_full_plan();
         if (!plan) return error_line(plan.error());
         return ok_line(plan_json(*plan));
       }},
      {"build_executable_subset",
       [](auto&, Session& s) -> Reply {
         auto subset = s.review()->build_executable_subset();
         if (!subset) return error_line(subset.error());
         OrderedJson v = {{"groups", plan_json(subset->groups)}};
         v["ledger"] = subset->ledger;
         return ok_line(v);
       }},
      {"clear_mark_history",
       [](auto&, Session& s) -> Reply {
         s.review()->clear_mark_history();
         return null_line();
       }},
      {"recovery_gate",
       [](auto&, Session& s) -> Reply {
         return result_line(s.dispatcher->services().plans->recovery_gate(s.root));
       }},
      {"release_promotion",
       [](auto&, Session&) -> Reply {
         held_promotion().release();
         return null_line();
       }},
      {"content_digest", [](auto&, Session& s) -> Reply { return content_digest(*s.review()); }},
      {"rescan",
       [](const OrderedJson& a, Session& s) -> Reply {
         QUENDRY_TRY_ASSIGN(auto empty_pending, read_optional_bool(find_member(a, "emptyPending")));
         if (empty_pending.value_or(true)) s.state->pending_plan().clear();
         if (auto built = build_review(s); !built) return failed_line(built.error());
         return ready_line(s);
       }},
  };
  return table;
}

// ---- one operation line ----

// Runs the page's command `name` through the dispatcher and prints its reply line. An
// asynchronous command with an id prints when it answers; everything else is awaited here.
void run_command(Session& s, std::string_view name, const std::string& args,
                 const std::optional<std::string>& id) {
  if (id && commands::is_async_command(name)) {
    commands::Responder later(std::string(name),
                              [id](Answer a) { print_line(tagged(id, answer_line(a))); });
    s.dispatcher->dispatch(name, args, later);
    return;
  }
  std::promise<Answer> answered;
  std::future<Answer> answer = answered.get_future();
  commands::Responder now(std::string(name),
                          [&answered](Answer a) { answered.set_value(std::move(a)); });
  s.dispatcher->dispatch(name, args, now);
  print_line(tagged(id, answer_line(answer.get())));
}

// The tool's names for the page's commands where they differ.
std::string_view command_name(std::string_view op) {
  return op == "copy_plan" ? std::string_view("copy_plan_to_folder") : op;
}

void answer(const std::string& line, Session& s) {
  auto parsed = parse_json_text(line);
  if (!parsed) return print_line(argerr_line(parsed.error().message));
  const OrderedJson* id_member = find_member(*parsed, "id");
  const std::optional<std::string> id =
      id_member != nullptr ? std::optional(json_dump(*id_member)) : std::nullopt;
  const OrderedJson* op = find_member(*parsed, "op");
  if (op == nullptr || !op->is_string())
    return print_line(tagged(id, argerr_line("missing field `op`")));
  const std::string name = op->get<std::string>();
  static const OrderedJson kNoArgs = OrderedJson::object();
  const OrderedJson* args_member = find_member(*parsed, "args");
  const OrderedJson& args =
      args_member != nullptr && !args_member->is_null() ? *args_member : kNoArgs;

  if (commands::is_command_name(command_name(name)))
    return run_command(s, command_name(name), json_dump(args), id);
  const auto& table = probes();
  auto probe = table.find(name);
  if (probe == table.end()) return print_line(tagged(id, argerr_line("unknown operation " + name)));
  auto reply = probe->second(args, s);
  print_line(tagged(id, reply ? *reply : argerr_line(reply.error().message)));
}

int review_usage() {
  std::printf("%s\n",
              failed_line("usage: quendry-dev review DIR --settings DIR [--pool N]").c_str());
  return 2;
}

struct Options {
  std::string root;
  std::string settings;
  std::optional<uint64_t> pool;
  bool hold_promotion = false;
};

std::optional<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--hold-promotion") {
      o.hold_promotion = true;
    } else if (args[k] == "--settings" && k + 1 < args.size()) {
      o.settings = args[++k];
    } else if (args[k] == "--pool" && k + 1 < args.size()) {
      const std::string& text = args[++k];
      char* end = nullptr;
      o.pool = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0') return std::nullopt;
    } else if (o.root.empty()) {
      o.root = args[k];
    } else {
      return std::nullopt;
    }
  }
  if (o.root.empty() || o.settings.empty()) return std::nullopt;
  return o;
}

int run_review(const std::vector<std::string>& args) {
  const std::optional<Options> options = parse_options(args);
  if (!options) return review_usage();
  auto state = commands::AppState::open(options->settings, options->settings);
  if (!state) {
    std::printf("%s\n", failed_line("cannot open the settings folder " + options->settings + ": " +
                                    state.error())
                            .c_str());
    return 1;
  }
  SilentSink sink;
  commands::Dispatcher dispatcher(**state, sink, commands::default_command_services());
  (*state)->set_library(options->root);

  Session s;
  s.root = options->root;
  s.settings = options->settings;
  if (options->pool)
    s.pool = *options->pool;
  else if (!backends::is_demo_root(s.root))
    s.pool = pipeline::calibrate_pool_size();
  s.state = state->get();
  s.dispatcher = &dispatcher;
  if (auto built = build_review(s); !built) {
    std::printf("%s\n", failed_line(built.error()).c_str());
    return 1;
  }
  if (options->hold_promotion)
    backends::set_promotion_unlocked_hook([](uint64_t g) { held_promotion().wait_here(g); });
  print_line(ready_line(s));
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty()) answer(line, s);
  }
  // The commands still answering later finish before the state they use goes.
  static_cast<void>(dispatcher.wait_idle(std::chrono::hours(24)));
  backends::set_promotion_unlocked_hook({});
  return 0;
}

Registrar review_cmd{{"review", "DIR --settings DIR [--pool N] [--hold-promotion]", run_review}};

}  // namespace
}  // namespace quendry::dev
