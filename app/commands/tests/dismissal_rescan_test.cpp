// "Not a duplicate" across rescans of a real library, through the command layer: which marks a
// new scan keeps, which groups the summary calls back, what an undismissal leaves in the file, and
// a dismissal that cannot last because the library's disk was renamed since the scan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/app_state.h"
#include "app/commands/default_services.h"
#include "app/commands/dispatcher.h"
#include "app/commands/responder.h"
#include "app/commands/tests/answer_slot.h"
#include "app/review/store/dismissal_file.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/json_text.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/reused_mount_ids.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;

constexpr const char* kRenamed =
    "the disk's name changed when a disk was mounted or unmounted; scan again, then mark it";

std::string unless(bool cond, const std::string& what) {
  return cond ? "" : what + "; ";
}

// Whether a dismissal's or undismissal's answer says the change was saved.
bool saved(const Json& answer) {
  return answer.is_object() && answer.contains("save_error") && answer["save_error"].is_null();
}

// Keeps the payload of the last scan-complete; every other event is dropped.
class LastScanComplete final : public EventSink {
 public:
  void emit(std::string_view name, const std::string& payload) noexcept override {
    if (name != "scan-complete") return;
    const std::lock_guard<std::mutex> lock(mutex_);
    last_ = payload;
  }
  Json last() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Json::parse(last_, nullptr, false);
  }

 private:
  mutable std::mutex mutex_;  // guards last_: scans send their events from their own thread
  std::string last_;
};

// The command layer of one program over the settings folder of `home`, each command answered
// once it and all it started (a scan, a verification) are done.
class Program {
 public:
  explicit Program(const std::string& home)
      : data_("XDG_DATA_HOME", home + "/data"), state_home_("XDG_STATE_HOME", home + "/state") {
    auto opened = AppState::open(home + "/settings", home + "/settings");
    if (!opened) return;
    state_ = std::move(opened).value();
    dispatcher_ = std::make_unique<Dispatcher>(*state_, events_, default_command_services());
  }
  bool started() const { return dispatcher_ != nullptr; }

  // The JSON answer; null for a refusal or a command that did not end.
  Json call(const std::string& name, const Json& args = Json::object()) {
    const AnswerSlot slot(name);
    Responder responder = slot.responder();
    if (!dispatcher_->dispatch(name, args.dump(), responder)) return Json();
    if (!dispatcher_->wait_idle(std::chrono::minutes(5))) return Json();
    const std::optional<Answer> answer = slot.now();
    if (!answer || answer->kind != AnswerKind::Json) return Json();
    return Json::parse(answer->body, nullptr, false);
  }
  bool scan() {
    const Json started = call("start_scan", {{"discardReview", true}});
    return !started.is_discarded() && call("dismissal_summary").is_object();
  }
  // The payload of the last scan's scan-complete; discarded before any.
  Json scan_complete() const { return events_.last(); }

 private:
  ScopedEnv data_, state_home_;
  LastScanComplete events_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Byte-identical copies in folders "g0", "g1"...: one group each, which "Verify bytes" verifies.
void put_copies(const std::string& library, int groups) {
  for (int g = 0; g < groups; ++g) {
    const auto bytes =
        fixtures::encode_jpeg(fixtures::smooth_image(64, 48, static_cast<uint32_t>(g + 1)), 90);
    for (const char* name : {"/a.jpg", "/b.jpg"})
      fixtures::write_file(library + "/g" + std::to_string(g) + name, bytes);
  }
}

// The library's records in file order: "P" for one made after verifying, "U" for one made before.
std::string records_of(const std::string& settings, const std::string& library) {
  auto path = review::library_dismissals_path(settings, library);
  if (!path) return "?" + path.error();
  std::string out;
  for (const review::DismissalRecord& r : review::load_dismissal_records(*path).records)
    out += r.promoted ? "P" : "U";
  return out;
}

// What the person does to the library's one group, step by step: v verifies its bytes ("Verify
// bytes"), d marks it "Not a duplicate", u undismisses it, s scans the library again. After each
// step the summary's count of groups back is checked (one digit a step); after the last, whether
// the group is dismissed and the records the file holds. A new scan builds every group unverified
// and keeps only the marks made while the group was not yet verified; an undismissal drops the
// records of its files made before and after verifying, so nothing calls the group back.
TEST(DismissalRescanTest, WhatANewScanKeepsAndCallsBack) {
  struct Case {
    const char* name;
    const char* steps;
    const char* back;  // after each step
    bool dismissed;
    const char* records;
  };
  const Case cases[] = {
      {"marked after verifying: back at the rescan", "vds", "001", false, "P"},
      {"marked after verifying, then again after verifying again: back at every rescan", "vdsvds",
       "001101", false, "PP"},
      {"the advice followed: marked before verifying", "vdsds", "00100", true, "PU"},
      {"the advice followed after verifying in the review: scanned first", "vdsvsds", "0011100",
       true, "PU"},
      {"brought back after marking it before verifying: called back never again", "vdsdus",
       "001000", false, ""},
      {"brought back in the review it was verified in", "vdus", "0000", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch home;
    const std::string library = home / "library";
    put_copies(library, 1);
    Program program(home.path());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.call("select_library", {{"root", library}}).is_object());
    ASSERT_TRUE(program.scan());
    const Json group = {{"groupId", 0}};
    std::string back;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      switch (*step) {
        case 'v':
          ASSERT_TRUE(program.call("promote_group", group).is_object()) << "verify";
          break;
        case 'd':
          ASSERT_TRUE(saved(program.call("dismiss_group", group))) << "dismiss";
          break;
        case 'u':
          ASSERT_TRUE(saved(program.call("undismiss_group", group))) << "undismiss";
          break;
        case 's':
          ASSERT_TRUE(program.scan()) << "rescan";
          break;
      }
      back += std::to_string(
          program.call("dismissal_summary").value("dismissed_before_rescan", uint64_t{9}));
    }
    EXPECT_EQ(back, c.back);
    EXPECT_EQ(program.call("group_detail", group).value("dismissed", !c.dismissed), c.dismissed);
    EXPECT_EQ(records_of(home / "settings", library), c.records);
  }
}

// The id of the group whose photos lie in `folder` ("g1"), or -1.
int64_t group_in(Program& program, const std::string& folder) {
  for (int64_t id = 0;; ++id) {
    const Json detail = program.call("group_detail", {{"groupId", id}});
    if (!detail.is_object()) return -1;
    const std::string path = detail["members"][0].value("path", "");
    if (path.find("/" + folder + "/") != std::string::npos) return id;
  }
}

// The groups a new scan shows again because they were marked "Not a duplicate" after verifying
// are named by their ids, at the scan's end and in the summary, which follows each change: two of
// three groups verified and marked; after the rescan those two are named, whatever ids the new
// review gives them; once one is marked again, only the other is.
TEST(DismissalRescanTest, TheGroupsBackAreNamedByTheirIds) {
  Scratch home;
  const std::string library = home / "library";
  put_copies(library, 3);
  Program program(home.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.call("select_library", {{"root", library}}).is_object());
  ASSERT_TRUE(program.scan());
  ASSERT_TRUE(program.call("promote_all").is_object());
  for (const char* folder : {"g1", "g2"})
    ASSERT_TRUE(saved(program.call("dismiss_group", {{"groupId", group_in(program, folder)}})))
        << folder;
  ASSERT_TRUE(program.scan());

  const int64_t g1 = group_in(program, "g1"), g2 = group_in(program, "g2");
  ASSERT_TRUE(g1 >= 0 && g2 >= 0);
  const Json both = Json::array({std::min(g1, g2), std::max(g1, g2)});
  const Json complete = program.scan_complete();
  EXPECT_EQ(complete.value("dismissed_before_rescan", uint64_t{0}), 2u) << complete.dump();
  EXPECT_EQ(complete["dismissed_before_rescan_group_ids"], both) << complete.dump();
  auto named = [&] {
    return program.call("dismissal_summary")["dismissed_before_rescan_group_ids"];
  };
  EXPECT_EQ(named(), both);
  ASSERT_TRUE(saved(program.call("dismiss_group", {{"groupId", g1}})));
  EXPECT_EQ(named(), Json::array({g2}));
}

// On a kernel that gives a freed mount id to the next mount (before 6.8, as Debian 12's), a
// library on a volume without a lasting name is renamed by any mount or unmount. A dismissal made
// after that in the review of before would be written under the old name, which no later scan
// reads: it is unsaved, with the reason the page shows. An undismissal then needs no saving: no
// later scan dismisses the group again. Scanned again, the dismissal is saved and kept. Answers
// "ok" or what went wrong.
std::string renamed_library_in_one_run(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  sys::ScopedTable old_kernel(quendry::testing::without_unique_mount_ids(sys::table()));
  const std::string at = scratch / "media/RAM";
  const std::string library = at + "/Photos";
  if (!quendry::testing::mount_tmpfs(at)) return "SKIP tmpfs mount refused";
  put_copies(library, 2);
  Program program(scratch / "home");
  if (!program.started()) return "the program did not start";
  if (!program.call("select_library", {{"root", library}}).is_object() || !program.scan())
    return "the first scan failed";

  std::string out;
  const Json g0 = {{"groupId", 0}}, g1 = {{"groupId", 1}};
  auto unsaved = [&] { return program.call("dismissal_summary")["unsaved"].dump(); };
  out +=
      unless(saved(program.call("dismiss_group", g0)), "a dismissal before any mount is not saved");
  const std::string other = scratch / "media/stick";
  if (!quendry::testing::mount_tmpfs(other) || !quendry::testing::unmount(other))
    return "mounting another tmpfs failed";

  const Json dismissed = program.call("dismiss_group", g1);
  out += unless(dismissed["save_error"] == kRenamed,
                "the dismissal after the mount answers " + dismissed.dump());
  out += unless(dismissed.value("dismissed", false), "the group is not dismissed for this review");
  const std::string one_unsaved =
      Json::array({{{"group_id", 1}, {"dismissed", true}, {"cause", kRenamed}}}).dump();
  out += unless(unsaved() == one_unsaved, "unsaved after it: " + unsaved());
  // Group 0's record is in the file of the old name, which no later scan reads.
  const Json undismissed = program.call("undismiss_group", g0);
  out += unless(saved(undismissed), "the undismissal answers " + undismissed.dump());
  out += unless(unsaved() == one_unsaved, "unsaved then: " + unsaved());
  program.call("undismiss_group", g1);
  out += unless(unsaved() == "[]", "unsaved once undone: " + unsaved());
  program.call("dismiss_group", g1);

  if (!program.scan()) return out + "the rescan failed";
  auto active = [&] { return program.call("dismissal_summary")["active"]; };
  out += unless(active() == 0, "the rescan dismissed " + active().dump());
  const Json again = program.call("dismiss_group", g1);
  out += unless(saved(again) && unsaved() == "[]",
                "the dismissal after the rescan answers " + again.dump());
  if (!program.scan()) return out + "the last scan failed";
  out += unless(active() == 1 && program.call("group_detail", g1)["dismissed"],
                "the dismissal saved after the rescan was not kept");
  return out.empty() ? "ok" : out;
}

TEST(DismissalRescanTest, ADismissalAfterTheLibrarysDiskWasRenamedIsUnsaved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return renamed_library_in_one_run(scratch); }));
}

}  // namespace
}  // namespace quendry::commands
