// The measurement commands: whether the mode is on, which workload and library, stage marks to
// the progress file, and the report that ends the process.
#include "app/commands/internal/measurement_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/commands/internal/command_call.h"
#include "engine/platform/fatal.h"
#include "engine/platform/os_error.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/thread.h"
#include "engine/platform/utf8.h"

namespace quendry::commands {
namespace {

constexpr std::string_view kDefaultMode = "measure";
constexpr std::string_view kDefaultLibrary = "mock://Photos";
constexpr auto kExitDelay = std::chrono::milliseconds(300);

// The variable's value when it is set and valid UTF-8, else `fallback`.
std::string text_variable(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::string(fallback);
  return value;
}

// One line to standard error in one write, so that lines of other threads cannot split it.
void stderr_line(const std::string& text) {
  const std::string line = text + "\n";
  (void)sys::write_all(STDERR_FILENO, line.data(), line.size());
}

std::optional<std::uint64_t> own_rss_kb() {
  std::ifstream in("/proc/self/status");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return vm_rss_kb(text.str());
}

// Creates the file or replaces its contents.
Result<void, OsError> write_report_file(const std::string& path, const std::string& text) {
  auto file = sys::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!file) return err(file.error());
  return sys::write_all(file->get(), text.data(), text.size());
}

// Ends the process a moment after the answer has left. Nothing is closed, flushed or joined:
// exit() would run static destructors under a running scan or warm-up.
void start_exit_thread() {
  auto started = Thread::start([] {
    std::this_thread::sleep_for(kExitDelay);
    ::_exit(0);
  });
  if (!started) {
    fatal("cannot start the thread that ends the measured run: " + started.error().text());
  }
  started->detach();
}

Answer bench_enabled_command(CommandContext&, const Args&) {
  const bool enabled = std::getenv(kBenchOutVar) != nullptr;
  stderr_line(std::string("[bench] bench_enabled asked; answering ") +
              (enabled ? "true" : "false"));
  return Answer{AnswerKind::Json, enabled ? "true" : "false"};
}

Answer bench_mode_command(CommandContext&, const Args&) {
  return reply(text_variable(kBenchModeVar, kDefaultMode));
}

Answer bench_library_command(CommandContext&, const Args&) {
  return reply(text_variable(kBenchLibraryVar, kDefaultLibrary));
}

Answer bench_mark_command(CommandContext&, const Args& args) {
  QUENDRY_ARG(stage, args.text("stage"));
  const char* out = std::getenv(kBenchOutVar);
  if (out == nullptr) return reply_null();
  const std::string line = stage + "\n";
  // A progress file that cannot be opened or written is no reason to disturb the workload.
  if (auto file = sys::open(std::string(out) + ".progress",
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    (void)sys::write_all(file->get(), line.data(), line.size());
  }
  stderr_line("[bench] " + stage);
  return reply_null();
}

Answer bench_report_command(CommandContext&, const Args& args) {
  QUENDRY_ARG(report, args.text("report"));
  const char* out = std::getenv(kBenchOutVar);
  if (out == nullptr) {
    return refuse(command_error::NotImplemented{"bench_report",
                                                "bench mode is off (BREVALITH_BENCH_OUT unset)"});
  }
  const std::string text =
      measurement_header(static_cast<long>(::getpid()), own_rss_kb()) + report + "\n";
  if (auto written = write_report_file(out, text); !written) {
    return refuse(
        command_error::ExecutionFailed{"bench report write failed: " + written.error().text()});
  }
  start_exit_thread();
  return reply_null();
}

}  // namespace

std::optional<std::uint64_t> vm_rss_kb(std::string_view status) {
  constexpr std::string_view kKey = "VmRSS:";
  std::size_t at = 0;
  while (at < status.size()) {
    const std::size_t end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
      if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(line[digits] - '0');
    }
    if (digits == 0 || line.substr(digits) != " kB") return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string measurement_header(long pid, std::optional<std::uint64_t> rss_kb) {
  std::string header = "=== Brevalith back-end memory measurement (linux) =============\n";
  header += "pid:             " + std::to_string(pid) + "\n";
  header +=
      "backend_rss_kb:  " + (rss_kb ? std::to_string(*rss_kb) : std::string("unknown")) + "\n";
  header += "profile:         release\n";
  header += std::string(62, '=') + "\n";
  header += "\n";
  return header;
}

CommandBody measurement_command_body(std::string_view name) {
  if (name == "bench_enabled") return bench_enabled_command;
  if (name == "bench_mode") return bench_mode_command;
  if (name == "bench_library") return bench_library_command;
  if (name == "bench_mark") return bench_mark_command;
  if (name == "bench_report") return bench_report_command;
  return nullptr;
}

}  // namespace quendry::commands
