// Measurement mode through `quendry-dev cmd`: the variables read on each call, stage marks
// appended to the progress file, the report file, and the process ending after the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/internal/measurement_commands.h"
#include "app/commands/tests/cmd_runner.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

using quendry::testing::Scratch;
using testing::CmdRun;

// vm_rss_kb takes text in the form of a process status file and returns the VmRSS figure in kB.
// Only a plain kB number is accepted: a non-numeric value, another unit, a number too large to
// fit, a missing VmRSS line (VmHWM does not count) and empty text all give nullopt, while 0 is
// accepted.
TEST(MeasurementHeader, ResidentSizeFromTheStatusText) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"Name:\tquendry\nVmPeak:\t  300000 kB\nVmRSS:\t  245760 kB\nRssAnon:\t 1 kB\n", 245760},
      {"VmRSS:\t0 kB", 0},
      {"VmRSS:\t  n/a\n", std::nullopt},
      {"VmRSS:\t 12 MB\n", std::nullopt},
      {"VmRSS:\t 99999999999999999999999 kB\n", std::nullopt},
      {"Name:\tkernel thread\nVmHWM:\t 5 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(vm_rss_kb(text), expected) << text;
}

// Each value starts at index 17 of its line: "pid:" is 4 characters plus 13 spaces, and
// "backend_rss_kb:" is 15 plus 2.
TEST(MeasurementHeader, SixLinesWithValuesInColumnEighteen) {
  EXPECT_EQ(measurement_header(4321, 245760),
            "=== Brevalith back-end memory measurement (linux) =============\n"
            "pid:             4321\n"
            "backend_rss_kb:  245760\n"
            "profile:         release\n"
            "==============================================================\n"
            "\n");
  const std::string unknown = measurement_header(7, std::nullopt);
  // With no size, the value reads "unknown". The 25 characters are the 15-character key, 2 spaces,
  // 7 letters and the newline.
  EXPECT_EQ(unknown.substr(unknown.find("backend_rss_kb:"), 25), "backend_rss_kb:  unknown\n");
  // For every key, index 16 must be the last padding space and index 17 the first character of the
  // value.
  for (const char* key : {"pid:", "backend_rss_kb:", "profile:"}) {
    const std::size_t line = unknown.find(key);
    EXPECT_NE(unknown[line + 17], ' ') << key;
    EXPECT_EQ(unknown[line + 16], ' ') << key;
  }
}

// Builds one command line, in the same form as command_line in killed_run.h.
std::string cmd(const std::string& name, const std::string& args = "") {
  return "{\"cmd\":\"" + name + "\"" + (args.empty() ? "" : ",\"args\":" + args) + "}\n";
}

class MeasurementCommandsTest : public ::testing::Test {
 protected:
  // Clears the three bench variables in the test process, so a child sees only what a case passes
  // in env and an outer environment cannot turn measurement mode on.
  MeasurementCommandsTest() {
    for (const char* name : {kBenchOutVar, kBenchModeVar, kBenchLibraryVar}) ::unsetenv(name);
  }
  // Every run gets HOME, data, state and settings folders inside this test's scratch folder.
  CmdRun run(const std::string& input, std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("HOME", home_ / "home");
    env.emplace_back("XDG_DATA_HOME", home_ / "data");
    env.emplace_back("XDG_STATE_HOME", home_ / "local");
    return testing::run_cmd_tool({"--settings", home_ / "settings"}, input, env);
  }
  Scratch home_;
};

TEST_F(MeasurementCommandsTest, ModeOff) {
  const CmdRun r = run(cmd("bench_enabled") + cmd("bench_mode") + cmd("bench_library") +
                       cmd("bench_mark", R"({"stage":"listen"})") +
                       cmd("bench_report", R"({"report":"{}"})") + cmd("bench_mark"));
  EXPECT_EQ(
      r.lines(),
      (std::vector<std::string>{
          "OK bench_enabled false", R"(OK bench_mode "measure")",
          R"(OK bench_library "mock://Photos")", "OK bench_mark null",
          R"(ERR bench_report {"command":"bench_report","kind":"NotImplemented",)"
          R"x("message":"bench mode is off (BREVALITH_BENCH_OUT unset)"})x",
          R"(ERRTEXT bench_mark "command bench_mark: argument stage: missing field `stage`")"}));
  EXPECT_EQ(r.err, "[bench] bench_enabled asked; answering false\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Values are passed through literally, including an empty mode. A value that is not valid UTF-8
// falls back to the same defaults as an unset variable.
TEST_F(MeasurementCommandsTest, ModeAndLibraryFallBackWhenUnsetOrNotUtf8) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {kBenchModeVar, "updater", R"(OK bench_mode "updater")"},
      {kBenchModeVar, "anything else", R"(OK bench_mode "anything else")"},
      {kBenchModeVar, "", R"(OK bench_mode "")"},
      {kBenchModeVar,
       "upd\xFF"
       "ater",
       R"(OK bench_mode "measure")"},
      {kBenchLibraryVar, "/photos/Été", R"(OK bench_library "/photos/Été")"},
      {kBenchLibraryVar, "/photos/\xC3", R"(OK bench_library "mock://Photos")"},
  };
  for (const auto& [var, value, line] : cases) {
    const std::string name = var == kBenchModeVar ? "bench_mode" : "bench_library";
    EXPECT_EQ(run(cmd(name), {{var, value}}).lines(), std::vector<std::string>{line}) << value;
  }
}

// The progress file already holds "earlier", so the expected "earlier\nlisten\nselect\n" shows
// that marks append one stage per line. The report file is filled with 5000 bytes beforehand.
TEST_F(MeasurementCommandsTest, MarksAppendAndTheReportEndsTheProcess) {
  const std::string out = home_ / "report.txt";
  quendry::testing::write_file(out + ".progress", "earlier\n");
  quendry::testing::write_file(out, std::string(5000, 'x'));
  // The last line waits for an event that never comes: only the exit thread ends this run
  // with code 0 (a timeout would print TIMEOUT and end it with 1).
  const CmdRun r = run(cmd("bench_enabled") + cmd("bench_mark", R"({"stage":"listen"})") +
                           cmd("bench_mark", R"({"stage":"select"})") +
                           cmd("bench_report", R"({"report":"{\n  \"ok\": true\n}"})") +
                           R"({"wait":"event","name":"never","timeout_ms":60000})"
                           "\n",
                       {{kBenchOutVar, out}});
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"OK bench_enabled true", "OK bench_mark null",
                                                 "OK bench_mark null", "OK bench_report null"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "[bench] bench_enabled asked; answering true\n[bench] listen\n[bench] select\n");
  EXPECT_EQ(quendry::testing::read_file(out + ".progress"), "earlier\nlisten\nselect\n");

  const std::string report = quendry::testing::read_file(out);
  const std::string header_end =
      "==============================================================\n\n";
  const std::size_t body = report.find(header_end);
  ASSERT_NE(body, std::string::npos) << report;
  // The body is the report text exactly as given, plus one trailing newline.
  EXPECT_EQ(report.substr(body + header_end.size()), "{\n  \"ok\": true\n}\n");
  const std::size_t pid = report.find("\npid:             ");
  const std::size_t rss = report.find("\nbackend_rss_kb:  ");
  ASSERT_NE(pid, std::string::npos);
  ASSERT_NE(rss, std::string::npos);
  // 18 is the length of "\npid:             ", a newline plus 17 columns. The same offset works
  // for "\nbackend_rss_kb:  ".
  const std::string pid_text = report.substr(pid + 18, report.find('\n', pid + 1) - pid - 18);
  const std::string rss_text = report.substr(rss + 18, report.find('\n', rss + 1) - rss - 18);
  EXPECT_GT(std::stol(pid_text), 0);
  // The pid must be the child back end's, not this test process's.
  EXPECT_NE(std::stol(pid_text), static_cast<long>(::getpid()));
  // Only digits and above zero, so the size was read from a live process rather than written as
  // "unknown".
  EXPECT_EQ(rss_text.find_first_not_of("0123456789"), std::string::npos) << rss_text;
  EXPECT_GT(std::stoull(rss_text), 0u);
}

// A path under a missing folder and an empty variable both count as mode on, and both fail the
// write with "No such file or directory". The process keeps running: app_version is still answered
// and the exit code is 0.
TEST_F(MeasurementCommandsTest, AReportThatCannotBeWrittenLeavesTheProcessRunning) {
  for (const std::string& out : {home_ / "missing/report.txt", std::string()}) {
    const CmdRun r = run(cmd("bench_enabled") + cmd("bench_report", R"({"report":"r"})") +
                             R"({"wait":"idle"})"
                             "\n" +
                             cmd("app_version"),
                         {{kBenchOutVar, out}});
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{
                  "OK bench_enabled true",
                  R"(ERR bench_report {"kind":"ExecutionFailed","message":"bench report write )"
                  R"x(failed: No such file or directory (os error 2)"})x",
                  R"(OK app_version {"version":"0.5.6","identifier":"dev.brevalith.app"})"}))
        << out;
    EXPECT_EQ(r.exit_code, 0);
  }
}

}  // namespace
}  // namespace quendry::commands
