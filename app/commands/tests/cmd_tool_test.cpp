// `quendry-dev cmd` end to end: the line protocol, the library file, demo and real scans, and
// that nothing of a replaced library's scan is printed after the library changed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/commands/tests/cmd_tool_fixture.h"
#include "app/commands/tests/tool_session.h"
#include "app/records/library_records.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

using testing::CmdRun;

TEST_F(CmdToolTest, NamesAreMatchedExactly) {
  std::string input;
  // Other case, a trailing space, a missing letter and the empty name: none may match a command.
  for (const char* name : {"App_version", "app_version ", "app_versio", ""})
    input += "{\"cmd\":\"" + std::string(name) + "\"}\n";
  for (std::string_view name : command_names())
    input += "{\"cmd\":\"" + std::string(name) + "\"}\n";
  const CmdRun r = run(input);
  const auto lines = r.lines();
  ASSERT_GE(lines.size(), 4u) << r.err;
  EXPECT_EQ(lines[0], "NOTFOUND \"App_version\"");
  EXPECT_EQ(lines[1], "NOTFOUND \"app_version \"");
  EXPECT_EQ(lines[2], "NOTFOUND \"app_versio\"");
  EXPECT_EQ(lines[3], "NOTFOUND \"\"");
  // Pinned here so that adding or removing a command also changes the line total checked below.
  EXPECT_EQ(command_names().size(), 51u);
  EXPECT_EQ(starting(lines, "NOTFOUND").size(), 4u);
  // 4 + 51 = 55: each input line, known or not, prints exactly one line.
  EXPECT_EQ(lines.size(), 4u + 51u);
  // Every name has its body in this build: none answers that it is missing.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("not available in this build"), std::string::npos) << line;
  }
}

// Every command here answers with no library selected and no review. A refusal by the command
// itself prints ERR with a kind, while an argument that cannot be decoded prints ERRTEXT with the
// decoder's text. 9223372036854775808 is one above the largest i64, and 4294967296 is one above
// the largest u32. Each case is checked against the line at its own index.
TEST_F(CmdToolTest, AnswersBeforeAnyScan) {
  // Each line of input with the line it must print.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {cmd("app_version"), std::string(R"(OK app_version {"version":")") + kAppVersion +
                               R"(","identifier":"dev.brevalith.app"})"},
      {cmd("capabilities"),
       R"(OK capabilities {"accepted_extensions":["jpg","jpeg","png","gif","webp","bmp","tif","tiff"],)"
       R"("known_unsupported":["heic","heif","avif","raw","dng","cr2","nef","arw"]})"},
      {cmd("group_detail", R"({"groupId":1})"),
       R"(ERR group_detail {"kind":"NoActiveReview","message":"no review model: run a scan first"})"},
      {cmd("group_detail", R"({"groupId":"1"})"),
       R"(ERRTEXT group_detail "command group_detail: argument groupId: invalid type: string \"1\", expected u64")"},
      {cmd("group_detail", R"({"groupId":1.5})"),
       R"(ERRTEXT group_detail "command group_detail: argument groupId: invalid type: floating point `1.5`, expected u64")"},
      {cmd("group_detail", R"({"groupId":-1})"),
       R"(ERRTEXT group_detail "command group_detail: argument groupId: invalid value: integer `-1`, expected u64")"},
      {cmd("group_detail", R"({"groupId":null})"),
       R"(ERRTEXT group_detail "command group_detail: argument groupId: invalid type: null, expected u64")"},
      {cmd("group_detail"),
       R"(ERRTEXT group_detail "command group_detail: argument groupId: missing field `groupId`")"},
      {cmd("group_detail", R"({"groupId":1,"groupId":1})"),
       R"(ERRTEXT group_detail "command group_detail: argument groupId: duplicate field `groupId`")"},
      {cmd("set_member_mark", R"({"groupId":0,"itemId":1,"mark":"KEEP"})"),
       R"(ERR set_member_mark {"command":"set_member_mark","kind":"NotImplemented","message":"unknown mark value; expected 'keep' | 'remove' | null"})"},
      {cmd("set_member_mark", R"({"groupId":0,"itemId":1,"mark":1})"),
       R"(ERRTEXT set_member_mark "command set_member_mark: argument mark: invalid type: integer `1`, expected a string")"},
      {cmd("start_scan", R"({"discardReview":true})"),
       R"(ERR start_scan {"kind":"NoLibrarySelected","message":"select a library before scanning"})"},
      {cmd("cancel_scan"),
       R"(ERR cancel_scan {"kind":"ScanFailed","message":"no scan in progress"})"},
      {cmd("plan_preview_subset"),
       R"(ERR plan_preview_subset {"kind":"NoActiveReview","message":"no review model: run a scan first"})"},
      {cmd("add_folder_role", R"({"path":"/x","role":"Protected"})"),
       R"(ERR add_folder_role {"kind":"NoLibrarySelected","message":"select a library before assigning folder roles"})"},
      {cmd("recovery_report"),
       R"(ERR recovery_report {"kind":"NoLibrarySelected","message":"select a library first"})"},
      {cmd("set_series_params", R"({"windowNs":-1,"minSize":2})"),
       R"(ERR set_series_params {"kind":"NoActiveReview","message":"no review model: run a scan first"})"},
      {cmd("set_series_params", R"({"windowNs":9223372036854775808,"minSize":2})"),
       R"(ERRTEXT set_series_params "command set_series_params: argument windowNs: invalid value: integer `9223372036854775808`, expected i64")"},
      {cmd("group_window", R"({"start":0,"count":4294967296})"),
       R"(ERRTEXT group_window "command group_window: argument count: invalid value: integer `4294967296`, expected u32")"},
      {cmd("pin_member", R"({"groupId":0,"itemId":1})"),
       R"(ERRTEXT pin_member "command pin_member: argument pinned: missing field `pinned`")"},
      {cmd("select_library", R"({"root":"/a\u0000b"})"),
       R"(ERRTEXT select_library "command select_library: argument root: invalid value: string containing a NUL character, expected a path")"},
      {R"({"echo":"done {x}"})"
       "\n",
       "ECHO done {x}"},
  };
  std::string input;
  for (const auto& c : cases) input += c.first;
  // execute_plan goes last because it answers from its task, after the synchronous answers; the
  // count check below needs exactly one line per input line.
  const CmdRun r = run(input + cmd("execute_plan", "{}"));
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), cases.size() + 1) << r.out << r.err;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lines[i], cases[i].second) << cases[i].first;
  // The asynchronous call answers later, by its task, still with the plain text.
  EXPECT_EQ(
      lines.back(),
      R"(ERRTEXT execute_plan "command execute_plan: argument planDigest: missing field `planDigest`")");
  // Refusals, whether ERR or ERRTEXT, leave the exit code at 0.
  EXPECT_EQ(r.exit_code, 0);
  // Nothing was saved: the refused root never reached the list.
  EXPECT_FALSE(quendry::testing::exists_nofollow(settings() + "/remembered-libraries.json"));
}

TEST_F(CmdToolTest, BadLinesAndTimeoutsFailTheRun) {
  // A timeout_ms of 1 is too short for the wait for a reply to be met.
  const CmdRun r = run("not json\n{\"wait\":\"reply\",\"cmd\":\"promote_all\",\"timeout_ms\":1}\n" +
                       cmd("app_version"));
  const auto lines = r.lines();
  // Three lines: reading goes on after a bad line and after a timeout, so app_version still
  // answers.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "BADLINE \"not json\"");
  EXPECT_EQ(lines[1], "TIMEOUT {\"wait\":\"reply\",\"cmd\":\"promote_all\",\"timeout_ms\":1}");
  // Either a BADLINE or a TIMEOUT is enough to make the exit code 1.
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(CmdToolTest, AToolThatFailsShowsItsStandardErrorInTheFailedCheck) {
  // A settings folder that cannot be made: the tool says why on standard error and exits 1.
  const std::vector<std::string> args = {"--settings", "/proc/self/no/such/folder"};
  const CmdRun r = testing::run_cmd_tool(args, cmd("app_version"), env());
  // The captured failure must quote the child's standard error, both for a one-shot run and for a
  // session.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(r.exit_code, 0), "cannot open the settings folder");
  testing::ToolSession s({"cmd", "--settings", "/proc/self/no/such/folder"}, env());
  const auto ended = s.finish();
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ended, 0), "cannot open the settings folder");
  // Outside the capturing macro, the session's exit code must really be 1.
  EXPECT_EQ(ended, 1);
}

// The disk-filling option of the tool fills only a mount of its own: a folder of a larger
// volume (or one that does not exist) is refused before anything runs, and nothing is written.
TEST_F(CmdToolTest, FillAfterTrashRefusesAFolderThatIsNotAMountOfItsOwn) {
  const std::string folder = home_ / "state";
  std::filesystem::create_directories(folder);
  // An existing folder on the scratch volume, a path that does not exist and a relative path: each
  // is refused.
  for (const std::string& volume : {folder, home_ / "missing", std::string("relative")}) {
    const CmdRun r = testing::run_cmd_tool({"--settings", settings(), "--fill-after-trash", volume},
                                           cmd("app_version"), env());
    EXPECT_EQ(r.exit_code, 1) << volume;
    // Refused before any input is read: no line at all is printed.
    EXPECT_TRUE(r.lines().empty()) << volume;
    EXPECT_NE(r.err.find("--fill-after-trash " + volume + ": not a mount of its own"),
              std::string::npos)
        << r.err;
  }
  // The existing folder is still empty afterwards.
  EXPECT_TRUE(quendry::testing::names_in(folder).empty());
}

TEST_F(CmdToolTest, RememberedLibrariesFile) {
  const std::string file = settings() + "/remembered-libraries.json";
  // Listing alone gives the two mock roots and writes no file.
  CmdRun r = run(cmd("list_remembered_libraries"));
  EXPECT_EQ(r.lines().at(0),
            R"(OK list_remembered_libraries [{"root":"mock://Photos","last_opened_unix":0},)"
            R"({"root":"mock://Pictures/Mock Library","last_opened_unix":0}])");
  EXPECT_FALSE(quendry::testing::exists_nofollow(file));

  // Non-ASCII letters and quote marks check escaping both in the command and in the saved file;
  // Json::dump gives the quoted form used for both.
  const std::string folder = library("Ünïcode \"q\"");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string quoted = Json(folder).dump();
  r = run(cmd("select_library", R"({"root":"mock://Photos"})") +
          cmd("select_library", R"({"root":)" + quoted + "}"));
  // For the mock root the library_id is fixed, so the whole answer can be compared.
  EXPECT_EQ(r.lines().at(0),
            R"(OK select_library {"root":"mock://Photos","library_id":"lib-e7965efb0c5020f4",)"
            R"("network_volume":false,"no_recycle_bin":null,"no_recycle_bin_kind":null,)"
            R"("not_remembered":null})");
  const std::string text = quendry::testing::read_file(file);
  // The real folder's record opens the file, in two-space indented JSON.
  const std::string head = "[\n  {\n    \"root\": " + quoted + ",\n  ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Three opening braces, which the folder name does not contain, so the file holds three objects.
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 3);
  EXPECT_EQ(text.back(), ']');
  // Only the list file is left in the settings folder, with nothing else written beside it.
  EXPECT_EQ(quendry::testing::names_in(settings()),
            std::vector<std::string>{"remembered-libraries.json"});
}

// A path that is gone, a file or a folder that cannot be read is answered as selected (the scan
// then says what is wrong with it) but never remembered, so it cannot stay in the list unscanned.
TEST_F(CmdToolTest, OnlyAFolderAScanWouldAcceptIsRemembered) {
  const std::string lib = library("lib");
  ASSERT_EQ(::mkdir(lib.c_str(), 0700), 0);
  const std::string a_file = library("photo.jpg");
  quendry::testing::write_file(a_file, "not a folder");
  const std::string missing = library("missing");
  // Each refused root is selected and then scanned, so that the scan's failure is seen as well as
  // the selection.
  CmdRun r =
      run(cmd("select_library", R"({"root":)" + Json(missing).dump() + "}") + cmd("start_scan") +
          cmd("select_library", R"({"root":)" + Json(a_file).dump() + "}") + cmd("start_scan") +
          cmd("list_remembered_libraries"));
  const auto lines = r.lines();
  ASSERT_EQ(starting(lines, "OK select_library ").size(), 2u) << r.out;
  EXPECT_EQ(starting(lines, "ERR start_scan ").size(), 2u) << r.out;
  // The list is unchanged and no file was written.
  EXPECT_EQ(starting(lines, "OK list_remembered_libraries ").at(0),
            R"(OK list_remembered_libraries [{"root":"mock://Photos","last_opened_unix":0},)"
            R"({"root":"mock://Pictures/Mock Library","last_opened_unix":0}])");
  EXPECT_FALSE(quendry::testing::exists_nofollow(settings() + "/remembered-libraries.json"));

  // A second run with the same settings: the readable folder is saved and listed first.
  r = run(cmd("select_library", R"({"root":)" + Json(lib).dump() + "}") +
          cmd("list_remembered_libraries"));
  const std::string listed = starting(r.lines(), "OK list_remembered_libraries ").at(0);
  // Only the prefix is compared, because the last_opened_unix value changes from run to run.
  EXPECT_EQ(listed.rfind(R"(OK list_remembered_libraries [{"root":)" + Json(lib).dump() +
                             R"(,"last_opened_unix":)",
                         0),
            0u)
      << listed;
  EXPECT_EQ(listed.find(missing), std::string::npos);
  EXPECT_EQ(listed.find(a_file), std::string::npos);
}

TEST_F(CmdToolTest, DemoScanProgressCompletionAndRefusal) {
  // The demo review comes with marked groups, so the plain start_scan is refused. The one with
  // discardReview starts a second scan, and the idle wait lets it finish.
  const CmdRun r = run(cmd("select_library", R"({"root":"mock://Photos"})") + cmd("start_scan") +
                       R"({"wait":"event","name":["scan-complete","scan-failed"]})"
                       "\n" +
                       cmd("group_window", R"({"start":0,"count":100})") + cmd("decision_summary") +
                       cmd("start_scan", "{}") + cmd("start_scan", R"({"discardReview":true})") +
                       R"({"wait":"idle"})"
                       "\n");
  const auto lines = r.lines();
  const auto progress = starting(lines, "EVENT scan-progress ");
  // 26 progress events per scan. The first 20 are the scan phase in steps of 5000, with index 19
  // at 95000, and index 20 is the first compare event.
  ASSERT_EQ(progress.size(), 52u) << r.out;  // two scans
  EXPECT_EQ(progress[0], R"(EVENT scan-progress {"phase":"scan","scanned":0,"total":125000})");
  EXPECT_EQ(progress[20],
            R"(EVENT scan-progress {"phase":"compare","scanned":100000,"total":125000})");
  EXPECT_EQ(progress[19], R"(EVENT scan-progress {"phase":"scan","scanned":95000,"total":125000})");
  const auto complete = starting(lines, "EVENT scan-complete ");
  ASSERT_EQ(complete.size(), 2u);
  EXPECT_EQ(complete[0],
            R"(EVENT scan-complete {"groups":50000,"files_considered":150000,)"
            R"("skipped_invalid":0,"dismissed":0,"stale_dismissals":0,)"
            R"("unreadable_folders":0,"unreadable_folder_paths":[],"dismissed_before_rescan":0,)"
            R"("dismissed_before_rescan_group_ids":[]})");
  const std::string window = starting(lines, "BYTES group_window ").at(0);
  // Hex text: two characters per byte, so 9632 bytes follow the 19-character prefix.
  EXPECT_EQ(window.size(), std::string("BYTES group_window ").size() + 2 * 9632);
  // The first 32 bytes of the window, compared as they are.
  EXPECT_EQ(window.substr(19, 64),
            "57475642030020006000000064000000000000000000000050c3000000000000");
  // The refusal counts the groups holding marks, as the decision summary gives them.
  const std::string summary = starting(lines, "OK decision_summary ").at(0);
  // 20 is the length of "groups_with_marks": with its quotes and colon; the value runs up to the
  // next comma.
  const auto at = summary.find("\"groups_with_marks\":") + 20;
  const std::string marked = summary.substr(at, summary.find(',', at) - at);
  EXPECT_NE(marked, "0");
  EXPECT_EQ(
      starting(lines, "ERR start_scan ").at(0),
      R"(ERR start_scan {"kind":"PlanRefused","message":"the open review has )" + marked +
          R"( marked decision(s); rescanning replaces the review model, so discard them explicitly first"})");
  // One OK for the first scan and one for the discardReview start; the plain retry is the ERR
  // above.
  EXPECT_EQ(starting(lines, "OK start_scan ").size(), 2u);
}

TEST_F(CmdToolTest, RealScanOfByteIdenticalGroups) {
  const std::string root = library("lib");
  // Nine photos: groups of 2, 3 and 2 copies plus 2 singles.
  make_library(root, {2, 3, 2}, 2);
  const CmdRun r = run(cmd("select_library", "{\"root\":\"" + root + "\"}") + cmd("start_scan") +
                       R"({"wait":"event","name":["scan-complete","scan-failed"]})"
                       "\n" +
                       cmd("decision_summary") +
                       R"({"wait":"idle"})"
                       "\n");
  const auto lines = r.lines();
  // Here the compare phase reports a single event at 1 of 1.
  const auto compare =
      index_of(lines, R"(EVENT scan-progress {"phase":"compare","scanned":1,"total":1})");
  ASSERT_LT(compare, lines.size()) << r.out << r.err;
  EXPECT_EQ(starting(lines, R"(EVENT scan-progress {"phase":"compare")").size(), 1u);
  // After compare has begun, no scan-phase progress may appear, even out of order.
  for (std::size_t i = compare + 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find("\"phase\":\"scan\""), std::string::npos) << lines[i];
  // files_considered 9 = 2 + 3 + 2 + 2 singles; groups 3 are the three copy sets.
  EXPECT_EQ(starting(lines, "EVENT scan-complete ").at(0),
            R"(EVENT scan-complete {"groups":3,"files_considered":9,"skipped_invalid":0,)"
            R"("dismissed":0,"stale_dismissals":0,"unreadable_folders":0,)"
            R"("unreadable_folder_paths":[],"dismissed_before_rescan":0,)"
            R"("dismissed_before_rescan_group_ids":[]})");
  EXPECT_EQ(starting(lines, "OK decision_summary ").size(), 1u);
  EXPECT_EQ(r.exit_code, 0);
}

// A folder its user may not read holds a group of duplicates: the scan completes without it and
// says so, with the folder's path, rather than passing for a scan of the whole library.
TEST_F(CmdToolTest, ARealScanNamesTheFolderItCouldNotRead) {
  const std::string root = library("lib");
  make_library(root, {2}, 0);
  const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 99), 90);
  for (const char* name : {"/locked/a.jpg", "/locked/b.jpg"})
    fixtures::write_file(root + name, bytes);
  // Mode 0 lets no one but root read the folder, so the tool must run under another user.
  ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(home_.path().c_str(), 0777), 0);  // the tool's settings are made there
  // When the tool cannot be run as that user, the child reports a line beginning with SKIP and the
  // test is skipped.
  const std::string out = quendry::testing::in_child_as_nobody([&] {
    return run(cmd("select_library", "{\"root\":\"" + root + "\"}") + cmd("start_scan") +
               R"({"wait":"event","name":["scan-complete","scan-failed"]})"
               "\n" +
               R"({"wait":"idle"})"
               "\n")
        .out;
  });
  if (out.rfind("SKIP", 0) == 0) GTEST_SKIP() << out;
  // A CmdRun with only out filled in, so that lines() can be used on the child's output.
  CmdRun r;
  r.out = out;
  const auto lines = r.lines();
  // The locked pair counts neither as a group nor among files_considered: 1 group from 2 files,
  // with 1 unreadable folder named by its path.
  EXPECT_EQ(starting(lines, "EVENT scan-complete ").at(0),
            R"(EVENT scan-complete {"groups":1,"files_considered":2,"skipped_invalid":0,)"
            R"("dismissed":0,"stale_dismissals":0,"unreadable_folders":1,)"
            R"("unreadable_folder_paths":[")" +
                root +
                R"(/locked"],"dismissed_before_rescan":0,)"
                R"("dismissed_before_rescan_group_ids":[]})")
      << out;
}

TEST_F(CmdToolTest, ACancelledRealScanFailsOnceWithTheAbortText) {
  const std::string root = library("lib");
  // 30 singles besides the pair, so that cancel_scan arrives while the scan is still running.
  make_library(root, {2}, 30);
  // The second cancel, sent after the idle wait, finds no scan; group_detail then shows that the
  // cancelled scan left no review.
  const CmdRun r = run(cmd("select_library", "{\"root\":\"" + root + "\"}") + cmd("start_scan") +
                       cmd("cancel_scan") +
                       R"({"wait":"idle"})"
                       "\n" +
                       cmd("cancel_scan") + cmd("group_detail", R"({"groupId":0})"));
  const auto lines = r.lines();
  // Cancelling fails the scan exactly once and gives no scan-complete.
  EXPECT_EQ(starting(lines, "EVENT scan-failed ").size(), 1u) << r.out;
  EXPECT_EQ(
      starting(lines, "EVENT scan-failed ").at(0),
      R"(EVENT scan-failed {"message":"scan aborted: a cancelled scan records no completion; rerun to build a review"})");
  EXPECT_TRUE(starting(lines, "EVENT scan-complete").empty());
  // The last two lines are the answers after the idle wait: no scan is left to cancel and no
  // review was built.
  EXPECT_EQ(lines.at(lines.size() - 2),
            R"(ERR cancel_scan {"kind":"ScanFailed","message":"no scan in progress"})");
  EXPECT_EQ(
      lines.back(),
      R"(ERR group_detail {"kind":"NoActiveReview","message":"no review model: run a scan first"})");
}

TEST_F(CmdToolTest, SelectingAnotherLibrarySilencesTheRunningScans) {
  const std::string root = library("big");
  // Two pairs and 400 singles keep the real scan running past its first progress event.
  make_library(root, {2, 2}, 400);
  // The same check for a real folder and for the demo root.
  for (const std::string& scanned : {root, std::string("mock://Photos")}) {
    // The selection is sent once the first progress event is seen, so a scan is surely running
    // when the library changes.
    const CmdRun r =
        run(cmd("select_library", "{\"root\":\"" + scanned + "\"}") + cmd("start_scan") +
            R"({"wait":"event","name":"scan-progress"})"
            "\n" +
            cmd("select_library", R"({"root":"/elsewhere"})") +
            R"({"wait":"idle"})"
            "\n" +
            cmd("group_detail", R"({"groupId":0})"));
    const auto lines = r.lines();
    const std::size_t selected = index_of(lines, R"(OK select_library {"root":"/elsewhere")");
    ASSERT_LT(selected, lines.size()) << r.out;
    // Every line after the new selection's OK must be something other than a scan event.
    for (std::size_t i = selected + 1; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("EVENT scan-", 0), std::string::npos) << scanned << ": " << lines[i];
    // Changing library also drops any review of the old one.
    EXPECT_EQ(
        lines.back(),
        R"(ERR group_detail {"kind":"NoActiveReview","message":"no review model: run a scan first"})");
  }
}

TEST_F(CmdToolTest, AFinishedRealScanWarmsItsThumbnailsBehindTheLibraryGate) {
  const std::string root = library("lib");
  make_library(root, {2, 3, 2}, 2);
  const std::string scan = cmd("select_library", "{\"root\":\"" + root + "\"}") +
                           cmd("start_scan") +
                           R"({"wait":"event","name":["scan-complete","scan-failed"]})"
                           "\n";
  const CmdRun warmed = run(scan + R"({"wait":"idle"})"
                                   "\n");
  const auto lines = warmed.lines();
  const auto complete = index_of(lines, "EVENT scan-complete ");
  const auto events = starting(lines, "EVENT thumbs-warmed ");
  ASSERT_FALSE(events.empty()) << warmed.out << warmed.err;
  // The warm-up starts only after scan-complete has been printed.
  EXPECT_LT(complete, index_of(lines, "EVENT thumbs-warmed "));
  // Up to four representatives of every group: the seven copies; the two singles belong to no
  // group.
  EXPECT_EQ(events.back(), R"(EVENT thumbs-warmed {"done":7,"total":7})");
  // The warmed thumbnails are written below the settings folder.
  EXPECT_FALSE(quendry::testing::names_in(settings() + "/thumbs").empty());

  // Another library chosen at once: nothing of the warm-up is printed after its answer.
  const CmdRun left = run(scan + cmd("select_library", R"({"root":"/elsewhere"})") +
                          R"({"wait":"idle"})"
                          "\n");
  // No EVENT at all, neither scan nor warm-up, may follow the answer to the new selection.
  const auto after = left.lines();
  const std::size_t selected = index_of(after, R"(OK select_library {"root":"/elsewhere")");
  ASSERT_LT(selected, after.size()) << left.out;
  for (std::size_t i = selected + 1; i < after.size(); ++i)
    EXPECT_EQ(after[i].rfind("EVENT ", 0), std::string::npos) << after[i];
}

TEST_F(CmdToolTest, TheToolEndsOnlyOnceTheWarmUpHasJoinedItsWorkers) {
  // The input ends while the warm-up's workers have finished and are not joined yet (held there
  // until the input ends): the tool must wait for the warm-up before it ends the process, or the
  // workers are cut off unjoined (ThreadSanitizer reports them as leaked threads).
  const std::string root = library("lib");
  make_library(root, {2}, 0);
  // The hold point stops the warm-up before its workers are joined, until the input ends.
  testing::ToolSession s(
      {"cmd", "--settings", settings(), "--hold-at", "before_warm_workers_joined"}, env());
  // Input is sent without ending it, so the tool keeps running while the next line is awaited.
  s.send(cmd("select_library", "{\"root\":\"" + root + "\"}") + cmd("start_scan"));
  // The last worker sends the final count just before it ends, the other one at most a job later.
  EXPECT_EQ(s.next_starting("EVENT thumbs-warmed "), R"(EVENT thumbs-warmed {"done":2,"total":2})")
      << s.out();
  const auto ended = s.finish();
  // A clean exit code of 0 means the tool waited for the held warm-up rather than ending under it.
  EXPECT_EQ(ended, 0);
  // One thumbnail file per member of the group.
  EXPECT_EQ(quendry::testing::names_in(settings() + "/thumbs").size(), 2u);
}

}  // namespace
}  // namespace quendry::commands
