// The crash point settings: parsed and checked once at start, then matched at every point.
#include "tools/quendry-dev/crash_point.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>

#include "engine/mutate/crash_points.h"

namespace quendry::dev {
namespace {

constexpr const char* kVariable = "QUENDRY_CRASH_AT";

// Joins every name in kAll with ", " for the refusal text, so three points a, b and c give "a, b,
// c", and an empty kAll gives an empty string.
std::string known_points() {
  std::string out;
  for (std::string_view name : mutate::crash_point::kAll) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

Result<CrashAt, std::string> parse_crash_at(std::string_view value) {
  CrashAt at;
  std::string_view name = value;
  // Without a colon the whole value is the name and nth stays 1. Only the first colon splits, so
  // for "p:2:3" the count is "2:3", and the end check refuses it because from_chars stops at the
  // second colon.
  if (const size_t colon = value.find(':'); colon != std::string_view::npos) {
    name = value.substr(0, colon);
    const std::string_view count = value.substr(colon + 1);
    // from_chars takes no leading '+', so "+3" is refused. "-1" parses but fails nth < 1, and a
    // count too large for int fails with result_out_of_range.
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), at.nth);
    if (count.empty() || ec != std::errc() || end != count.data() + count.size() || at.nth < 1)
      return err(
          fmt::format("the count after ':' must be a whole number from 1, not \"{}\"", count));
  }
  // The name is checked only after the count, so "bogus:0" is refused for its count. The match is
  // exact and case-sensitive.
  if (std::find(mutate::crash_point::kAll.begin(), mutate::crash_point::kAll.end(), name) ==
      mutate::crash_point::kAll.end())
    return err(fmt::format("\"{}\" is no crash point; give POINT or POINT:N, POINT one of: {}",
                           name, known_points()));
  at.point = std::string(name);
  return at;
}

// The variable is checked before the arguments, and the first refusal is returned. Every
// "--crash-at" is checked, not just the last.
std::optional<std::string> crash_settings_refusal(const std::vector<std::string>& args) {
  if (const char* value = std::getenv(kVariable)) {
    if (auto parsed = parse_crash_at(value); !parsed)
      return fmt::format("{}=\"{}\" is refused: {}", kVariable, value, parsed.error());
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--crash-at") continue;
    if (i + 1 == args.size()) return std::string("--crash-at needs POINT or POINT:N after it");
    if (auto parsed = parse_crash_at(args[i + 1]); !parsed)
      return fmt::format("--crash-at \"{}\" is refused: {}", args[i + 1], parsed.error());
  }
  return std::nullopt;
}

void crash_point(std::string_view point) {
  // Checked at start (crash_settings_refusal): a value that does not parse here is never reached.
  static const CrashAt wanted = [] {
    const char* value = std::getenv(kVariable);
    if (value == nullptr) return CrashAt{};
    auto parsed = parse_crash_at(value);
    return parsed ? *parsed : CrashAt{};
  }();
  // Thanks to the short-circuit, only calls that name the wanted point increment this count.
  // Because the count is atomic, exactly one call sees it equal nth, and later calls count past it
  // without matching again.
  static std::atomic<int> seen{0};
  if (!wanted.point.empty() && point == wanted.point && ++seen == wanted.nth)
    ::kill(::getpid(), SIGKILL);
}

}  // namespace quendry::dev
