// `quendry-dev cmd [--settings DIR] [--hold-at POINT] [--hold-long-work]
// [--fill-after-trash VOLUME]`: the command layer without the window.
// Reads one JSON directive per line and prints one line per answer and per event:
//   {"cmd":NAME,"args":VALUE}        run a command (args absent: {})
//   {"wait":"reply","cmd":NAME}      print the next unawaited asynchronous answer of NAME
//   {"wait":"event","name":N|[N..]}  wait for the next unawaited such event (earlier ones count)
//   {"wait":"idle"}                  wait until no scan, asynchronous command or warm-up runs
//   waits take "timeout_ms" (default 600000); {"sleep_ms":N}; {"echo":TEXT}
//   {"unlink":PATH}                  remove a file (a test gives a full disk its room back)
//   {"wait":"long-work"}             wait until --hold-long-work holds some work
//   {"release":"long-work"}          let the work --hold-long-work holds go on
//   {"hold":"long-work"}             hold long work again from now on
// Output: OK <cmd> <reply> | BYTES <cmd> <hex> | ERR <cmd> <error> | ERRTEXT <cmd> <string> |
// NOTFOUND <string> | EVENT <name> <payload> | ECHO <text> | UNLINKED <path> | RELEASED |
// HOLDING | TIMEOUT <directive>
// | BADLINE <string>. At end of input the open asynchronous calls are awaited, and then every scan,
// asynchronous command and warm-up still at work: the process ends only once the command layer is
// idle, so that no thread of it is cut off between its end and its join. The exit status is 1
// after a TIMEOUT or BADLINE, else 0.
// --hold-at POINT holds the thumbnail warm-up at that named point (see warm_thumbs.h) until the
// tool, at the end of input, waits for the command layer to be idle: a test's way of keeping open
// a window that is otherwise microseconds wide.
// --hold-long-work holds every real scan before its walk and every asynchronous command before its
// long work until {"release":"long-work"} (or the end of input): what a page sees while such work
// is under way, kept still for as long as it looks.
// --fill-after-trash VOLUME fills VOLUME (a mount of its own) at the first database write on it
// after a photo reached the home trash: a journal disk that fills part way through a run (see
// fill_after_trash.h).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/commands/default_services.h"
#include "app/commands/dispatcher.h"
#include "app/records/json_parse.h"
#include "engine/platform/json_text.h"
#include "tools/quendry-dev/fill_after_trash.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

using namespace quendry::commands;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultTimeoutMs = 600000;

// Each line is written and flushed whole, from whichever thread.
class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::string out = text + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

std::string json_string(const std::string& text) {
  return json_dump(OrderedJson(text));
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string answer_line(const std::string& cmd, const Answer& answer) {
  switch (answer.kind) {
    case AnswerKind::Json:
      return "OK " + cmd + " " + answer.body;
    case AnswerKind::Bytes:
      return "BYTES " + cmd + " " + hex(answer.body);
    case AnswerKind::Error:
      return "ERR " + cmd + " " + answer.body;
    case AnswerKind::Text:
      break;
  }
  return "ERRTEXT " + cmd + " " + json_string(answer.body);
}

// Prints every event as it passes the gate and remembers it for the event waits.
class PrintingSink final : public EventSink {
 public:
  explicit PrintingSink(Output& out) : out_(out) {}

  void emit(std::string_view name, const std::string& payload) noexcept override {
    try {
      out_.line("EVENT " + std::string(name) + " " + payload);
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), false});
      changed_.notify_all();
    } catch (...) {
    }
  }

  // Claims the first unclaimed event named in `names`; false when none came by `deadline`.
  bool wait_for(const std::set<std::string>& names, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] {
      for (auto& event : events_) {
        if (!event.claimed && names.count(event.name) > 0) {
          event.claimed = true;
          return true;
        }
      }
      return false;
    });
  }

 private:
  struct Seen {
    std::string name;
    bool claimed;
  };
  Output& out_;
  std::mutex mutex_;  // guards events_
  std::condition_variable changed_;
  std::deque<Seen> events_;
};

// The asynchronous calls, in the order they were made.
class AsyncCalls {
 public:
  struct Call {
    std::string cmd;
    std::optional<Answer> answer;
    bool printed = false;
  };

  std::shared_ptr<Call> open(const std::string& cmd) {
    auto call = std::make_shared<Call>();
    call->cmd = cmd;
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    return call;
  }
  void answered(const std::shared_ptr<Call>& call, Answer answer) {
    std::lock_guard lock(mutex_);
    call->answer = std::move(answer);
    changed_.notify_all();
  }
  // Waits for the first unprinted call of `cmd` (any command when empty) to be answered and
  // marks it printed; answers its line, or none at the deadline (or when there is none).
  std::optional<std::string> take(const std::string& cmd, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Call> call;
    changed_.wait_until(lock, deadline, [&] {
      call = nullptr;
      for (auto& c : calls_) {
        if (c->printed || (!cmd.empty() && c->cmd != cmd)) continue;
        call = c;
        break;
      }
      return call != nullptr && call->answer.has_value();
    });
    if (call == nullptr || !call->answer) return std::nullopt;
    call->printed = true;
    return answer_line(call->cmd, *call->answer);
  }
  bool any_open() {
    std::lock_guard lock(mutex_);
    for (auto& c : calls_) {
      if (!c->printed) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;  // guards calls_ and what they hold
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Call>> calls_;
};

// What --hold-at and --hold-long-work hold waits here until the session releases it.
class Hold {
 public:
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Holds again what comes to wait from now on.
  void arm() {
    std::lock_guard lock(mutex_);
    released_ = false;
  }
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    --waiting_;
  }
  // Waits until something is held here; false when `deadline` passed first.
  bool wait_held(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;  // guards released_ and waiting_
  std::condition_variable changed_;
  bool released_ = false;
  int waiting_ = 0;
};

std::optional<std::string> option_value(const std::vector<std::string>& args,
                                        std::string_view name) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return std::nullopt;
}

std::string settings_folder(const std::vector<std::string>& args) {
  if (auto given = option_value(args, "--settings")) return *given;
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.local/share";
  }
  return base + "/dev.brevalith.app";
}

// A real scan's engine that waits for `hold` before it walks the library.
class HeldEngine final : public ScanEngine {
 public:
  HeldEngine(std::shared_ptr<ScanEngine> engine, std::shared_ptr<Hold> hold)
      : engine_(std::move(engine)), hold_(std::move(hold)) {}
  Result<std::string, std::string> fingerprint_cache_path(const std::string& data_dir,
                                                          const std::string& root) override {
    return engine_->fingerprint_cache_path(data_dir, root);
  }
  std::uint64_t calibrate_pool_size() override { return engine_->calibrate_pool_size(); }
  ScanRunResult run_scan_and_match(const RealScanInputs& inputs) override {
    hold_->wait();
    return engine_->run_scan_and_match(inputs);
  }

 private:
  std::shared_ptr<ScanEngine> engine_;
  std::shared_ptr<Hold> hold_;
};

class Session {
 public:
  Session(Dispatcher& dispatcher, PrintingSink& sink, Output& out, Hold& held, Hold& long_work)
      : dispatcher_(dispatcher), sink_(sink), out_(out), held_(held), long_work_(long_work) {}

  void line(const std::string& text) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) return;
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_object()) return bad(text);
    const OrderedJson& d = *parsed;
    if (const OrderedJson* wait = find_member(d, "wait")) return wait_directive(text, d, *wait);
    if (const OrderedJson* cmd = find_member(d, "cmd")) {
      if (!cmd->is_string()) return bad(text);
      const OrderedJson* args = find_member(d, "args");
      return run(cmd->get<std::string>(), args != nullptr ? json_dump(*args) : "{}");
    }
    if (const OrderedJson* ms = find_member(d, "sleep_ms")) {
      if (!ms->is_number_unsigned() && !(ms->is_number_integer() && ms->get<std::int64_t>() >= 0))
        return bad(text);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms->get<std::uint64_t>()));
      return;
    }
    if (const OrderedJson* echo = find_member(d, "echo")) {
      if (!echo->is_string()) return bad(text);
      out_.line("ECHO " + echo->get<std::string>());
      return;
    }
    if (const OrderedJson* path = find_member(d, "unlink")) {
      if (!path->is_string() || ::unlink(path->get<std::string>().c_str()) != 0) return bad(text);
      out_.line("UNLINKED " + path->get<std::string>());
      return;
    }
    if (const OrderedJson* what = find_member(d, "release")) {
      if (*what != "long-work") return bad(text);
      long_work_.release();
      out_.line("RELEASED");
      return;
    }
    if (const OrderedJson* what = find_member(d, "hold")) {
      if (*what != "long-work") return bad(text);
      long_work_.arm();
      out_.line("HOLDING");
      return;
    }
    bad(text);
  }

  // Prints the asynchronous answers not yet printed, in call order, then waits for the command
  // layer to be idle.
  void finish() {
    long_work_.release();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDefaultTimeoutMs);
    while (calls_.any_open()) {
      auto line = calls_.take("", deadline);
      if (!line) return timed_out();
      out_.line(*line);
    }
    held_.release();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!dispatcher_.wait_idle(std::max(left, std::chrono::milliseconds(0)))) timed_out();
  }

  bool failed() const { return failed_; }

 private:
  void timed_out() {
    out_.line("TIMEOUT {\"wait\":\"end of input\"}");
    failed_ = true;
  }

  void bad(const std::string& text) {
    out_.line("BADLINE " + json_string(text));
    failed_ = true;
  }

  void run(const std::string& name, const std::string& args) {
    if (is_async_command(name)) {
      auto call = calls_.open(name);
      Responder responder(name, [this, call](Answer a) { calls_.answered(call, std::move(a)); });
      dispatcher_.dispatch(name, args, responder);
      return;
    }
    std::optional<Answer> answer;
    Responder responder(name, [&answer](Answer a) { answer = std::move(a); });
    if (!dispatcher_.dispatch(name, args, responder)) {
      out_.line("NOTFOUND " + json_string(name));
      return;
    }
    if (answer) out_.line(answer_line(name, *answer));
  }

  void wait_directive(const std::string& text, const OrderedJson& d, const OrderedJson& kind) {
    std::uint64_t timeout = kDefaultTimeoutMs;
    if (const OrderedJson* t = find_member(d, "timeout_ms")) {
      if (!t->is_number_unsigned() && !(t->is_number_integer() && t->get<std::int64_t>() >= 0))
        return bad(text);
      timeout = t->get<std::uint64_t>();
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    if (kind == "reply") {
      const OrderedJson* cmd = find_member(d, "cmd");
      if (cmd == nullptr || !cmd->is_string()) return bad(text);
      auto line = calls_.take(cmd->get<std::string>(), deadline);
      if (line) return out_.line(*line);
    } else if (kind == "event") {
      const OrderedJson* name = find_member(d, "name");
      std::set<std::string> names;
      if (name != nullptr && name->is_string()) {
        names.insert(name->get<std::string>());
      } else if (name != nullptr && name->is_array()) {
        for (const auto& n : *name) {
          if (!n.is_string()) return bad(text);
          names.insert(n.get<std::string>());
        }
      } else {
        return bad(text);
      }
      if (sink_.wait_for(names, deadline)) return;
    } else if (kind == "idle") {
      if (dispatcher_.wait_idle(std::chrono::milliseconds(timeout))) return;
    } else if (kind == "long-work") {
      if (long_work_.wait_held(deadline)) return;
    } else {
      return bad(text);
    }
    out_.line("TIMEOUT " + text);
    failed_ = true;
  }

  Dispatcher& dispatcher_;
  PrintingSink& sink_;
  Output& out_;
  Hold& held_;
  Hold& long_work_;
  AsyncCalls calls_;
  bool failed_ = false;
};

// The services of the command layer, with the warm-up held at `hold_at` until `held` is released,
// and the long work held until `long_work` is, when given.
CommandServices services_holding(const std::optional<std::string>& hold_at,
                                 const std::shared_ptr<Hold>& held,
                                 const std::shared_ptr<Hold>& long_work) {
  CommandServices services = default_command_services();
  if (long_work) {
    services.scan.engine = std::make_shared<HeldEngine>(services.scan.engine, long_work);
    services.before_long_work = [long_work](std::string_view) { long_work->wait(); };
  }
  if (!hold_at) return services;
  services.scan.start_warmup = [start = std::move(services.scan.start_warmup), held,
                                point = *hold_at](WarmupRequest request) {
    request.points = [held, point](std::string_view at) {
      if (at == point) held->wait();
    };
    if (start) start(std::move(request));
  };
  return services;
}

int run_cmd(const std::vector<std::string>& args) {
  std::unique_ptr<FillAfterTrash> filling;
  if (auto volume = option_value(args, "--fill-after-trash")) {
    auto started = FillAfterTrash::start(*volume);
    if (!started) {
      std::fprintf(stderr, "quendry-dev cmd: %s\n", started.error().c_str());
      return 1;
    }
    filling = std::move(started).value();
  }
  const std::string settings = settings_folder(args);
  auto state = AppState::open(settings, settings);
  if (!state) {
    std::fprintf(stderr, "quendry-dev cmd: cannot open the settings folder %s: %s\n",
                 settings.c_str(), state.error().c_str());
    return 1;
  }
  Output out;
  PrintingSink sink(out);
  // The dispatcher and the state live until the process ends: jobs and warm-ups may still run
  // when the input ends, and nothing is torn down under them.
  auto held = std::make_shared<Hold>();
  auto long_work = std::make_shared<Hold>();
  const bool hold_long_work = std::find(args.begin(), args.end(), "--hold-long-work") != args.end();
  if (!hold_long_work) long_work->release();
  auto* dispatcher = new Dispatcher(**state, sink,
                                    services_holding(option_value(args, "--hold-at"), held,
                                                     hold_long_work ? long_work : nullptr));
  static_cast<void>(state->release());
  Session session(*dispatcher, sink, out, *held, *long_work);
  std::string text;
  while (std::getline(std::cin, text)) session.line(text);
  session.finish();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(session.failed() ? 1 : 0);
}

Registrar cmd_cmd{
    {"cmd", "[--settings DIR] [--hold-at POINT] [--hold-long-work] [--fill-after-trash VOLUME]",
     run_cmd}};

}  // namespace
}  // namespace quendry::dev
