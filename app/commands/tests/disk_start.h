// Test support for libraries on real disks: one start of the program that selects a library,
// reads its recovery report, scans, and plans and executes all it can; the photos of a library of
// pairs; what a trash folder holds and what a run's reply names; the recovery report of a start
// and its lists; the journals kept and the loop device a disk is on. Built on disk_library.h.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/tests/disk_library.h"
#include "app/commands/tests/tool_session.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands::testing {

// What one start of the program answered: the library selected, its recovery report, then a
// scan, promote_all, the executable plan previewed and confirmed, and its execution.
struct OneStart {
  Json library;          // select_library's reply
  Json report;           // recovery_report's
  Json preview;          // plan_preview_subset's
  int removals = -1;     // how many the confirmed plan holds
  std::string executed;  // execute_plan's answer, "OK ..." or "ERR ..."
  std::string out;       // everything the program said
};

// The JSON after `prefix` on `line`; null when the line does not begin with it.
inline Json payload(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix, 0) != 0) return Json();
  return Json::parse(line.substr(prefix.size()), nullptr, false);
}

inline OneStart select_and_execute(const std::string& home, const std::string& library) {
  OneStart a;
  ToolSession s({"cmd", "--settings", home + "/settings"}, program_env(home));
  if (!s.started()) return a;
  auto answer = [&](const std::string& name, const std::string& args = "", bool async = false) {
    s.send(command_line(name, args) +
           (async ? R"({"wait":"reply","cmd":")" + name + "\"}\n" : std::string()));
    for (;;) {
      std::string line = s.next_starting("");
      if (line.empty() || line.rfind("OK " + name + " ", 0) == 0 ||
          line.rfind("ERR " + name + " ", 0) == 0)
        return line;
    }
  };
  a.library =
      payload(answer("select_library", json_dump(Json{{"root", library}})), "OK select_library ");
  a.report = payload(answer("recovery_report"), "OK recovery_report ");
  s.send(command_line("start_scan") + kScanEnd);
  std::string end;
  do end = s.next_starting("EVENT scan-");
  while (end.rfind("EVENT scan-progress ", 0) == 0);
  answer("promote_all", "", true);
  a.preview = payload(answer("plan_preview_subset"), "OK plan_preview_subset ");
  const Json& preview = a.preview;
  if (preview.is_object() && preview.contains("digest")) {
    a.removals = preview["total_removals"].get<int>();
    const std::string digest = json_dump(Json{{"planDigest", preview["digest"]}});
    answer("confirm_plan", digest);
    a.executed = answer("execute_plan", digest, true);
  }
  (void)s.finish();
  a.out = s.out() + s.err();
  return a;
}

// The photos of a library of pairs: <folder>/0.jpg and <folder>/1.jpg, alike within a folder.
inline void write_pairs(const std::string& library, const std::vector<std::string>& folders,
                        uint32_t seed) {
  for (const std::string& folder : folders) {
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed++), 90);
    for (const char* copy : {"0.jpg", "1.jpg"})
      fixtures::write_file(library + "/" + folder + "/" + copy, bytes);
  }
}

// The Path= of every .trashinfo in a trash folder whose entry is in its files/.
inline std::vector<std::string> trashed_paths(const std::string& trash) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(trash + "/info", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string info = quendry::testing::read_file(it->path().string());
    const std::string entry = it->path().stem().string();
    const size_t at = info.find("\nPath=");
    if (at == std::string::npos || !std::filesystem::exists(trash + "/files/" + entry)) continue;
    out.push_back(info.substr(at + 6, info.find('\n', at + 1) - at - 6));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The trash folder every trashed item of a run's reply names as one the GLib desktops' Trash does
// not list;
// "" where the items name none, "(several)" where they differ.
inline std::string unlisted_folder_of_run(const Json& run) {
  std::optional<std::string> folder;
  for (const Json& item : run["items"]) {
    if (item["outcome"] != "trashed") continue;
    const std::string named = item["unlisted_trash_folder"].get<std::string>();
    if (folder && *folder != named) return "(several)";
    folder = named;
  }
  return folder.value_or("(no trashed item)");
}

// The recovery report of a start of the program with `library` selected.
inline Json recovery_report_at(const std::string& home, const std::string& library) {
  return reply(start_program(home, library, command_line("recovery_report")).out,
               "OK recovery_report ");
}

// A list of the report; empty when the report has no such list.
inline Json list_of(const Json& report, const char* list) {
  return report.is_object() && report.contains(list) ? report[list] : Json::array();
}

// The paths of a list of the report, in its order.
inline std::vector<std::string> paths_of(const Json& report, const char* list) {
  std::vector<std::string> out;
  for (const Json& entry : list_of(report, list)) out.push_back(entry["path"].get<std::string>());
  return out;
}

inline std::vector<std::string> stopped_run_ids(const Json& report) {
  std::vector<std::string> out;
  if (report.is_object() && report.contains("stopped_runs"))
    for (const Json& run : report["stopped_runs"]) out.push_back(run["run_id"].get<std::string>());
  return out;
}

// The journals the program keeps below `home`.
inline std::vector<std::string> journals_below(const std::string& home) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(home + "/state/brevalith/journals", ec))
    if (entry.path().extension() == ".db") out.push_back(entry.path().string());
  return out;
}

// The loop device of the disk that holds `path`; "" when it is not on one.
inline std::string loop_device_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || major(st.st_dev) != 7) return "";
  return "/dev/loop" + std::to_string(minor(st.st_dev));
}

}  // namespace quendry::commands::testing
