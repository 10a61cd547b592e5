// Real libraries through the whole command layer: scan, review, plan and execute, on removable
// storage and with file names that hold a backslash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "app/commands/default_services.h"
#include "app/commands/dispatcher.h"
#include "app/commands/responder.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sqlite_vfs.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/volume.h"

namespace quendry::commands {
namespace {

using quendry::testing::in_child_with_disk;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;

class DroppedEvents final : public EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

struct Session {
  Dispatcher& dispatcher;

  // Calls a command and waits until it and everything it started are done. A command still
  // running after the wait answers the call with that fact, which no check expects; its late
  // answer lands in storage it shares, not in a variable that is gone.
  Answer call(const std::string& name, const std::string& args = "{}") {
    struct Slot {
      std::mutex mutex;  // guards answer
      std::optional<Answer> answer;
    };
    auto slot = std::make_shared<Slot>();
    Responder responder(name, [slot](Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
    });
    if (!dispatcher.dispatch(name, args, responder)) {
      return Answer{AnswerKind::Error, "test: " + name + " is not a command"};
    }
    if (!dispatcher.wait_idle(std::chrono::minutes(5))) {
      return Answer{AnswerKind::Error, "test: " + name + " was still running after 5 minutes"};
    }
    std::lock_guard lock(slot->mutex);
    if (!slot->answer) return Answer{AnswerKind::Error, "test: " + name + " gave no answer"};
    return *slot->answer;
  }
};

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void set_mtime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A library on removable storage (a small ext4 disk that the volume layer reports as removable)
// is handled like one on a fixed disk: the removed photo goes to the stick's own .Trash-<uid>,
// renamed there, never copied to the home trash on another volume. Everything runs in a child
// with mounts of its own; the child reports "ok" or what went wrong.
TEST(RealLibraryFlowTest, APhotoOnRemovableStorageGoesToThatVolumesOwnTrash) {
  Scratch scratch;
  const std::string stick = scratch / "stick";
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");  // the home trash is on another volume
  ScopedEnv state("XDG_STATE_HOME", scratch / "state");
  const std::string image = scratch / "stick.img";
  const std::string report = in_child_with_disk(image, stick, [&]() -> std::string {
    ScopedVolumeKind removable(stick, VolumeKind::Removable);
    const std::string lib = stick + "/lib";
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 5), 90);
    fixtures::write_file(lib + "/kept.jpg", bytes);
    fixtures::write_file(lib + "/copy.jpg", bytes);
    set_mtime(lib + "/kept.jpg", 1'600'000'000);  // the oldest is kept
    set_mtime(lib + "/copy.jpg", 1'700'000'000);
    const ino_t copy_ino = inode_of(lib + "/copy.jpg");

    auto opened = AppState::open(scratch / "settings", scratch / "settings");
    if (!opened) return "state: " + opened.error();
    DroppedEvents events;
    Dispatcher dispatcher(**opened, events, default_command_services());
    Session s{dispatcher};

    std::string out;
    auto expect = [&out](bool ok, const std::string& what) {
      if (!ok) out += what + "; ";
    };
    const Answer selected = s.call("select_library", R"({"root":")" + lib + R"("})");
    expect(selected.body.find(R"("no_recycle_bin":null)") != std::string::npos,
           "select_library: " + selected.body);
    expect(s.call("start_scan").kind == AnswerKind::Json, "start_scan");
    const Answer promoted = s.call("promote_all");
    expect(promoted.body.find(R"("groups_promoted":1)") != std::string::npos,
           "promote_all: " + promoted.body);
    const Answer preview = s.call("plan_preview_subset");
    const Json plan = Json::parse(preview.body, nullptr, false);
    if (plan.is_discarded() || !plan.contains("digest")) return out + "preview: " + preview.body;
    const std::string digest_arg =
        R"({"planDigest":")" + plan["digest"].get<std::string>() + R"("})";
    expect(s.call("confirm_plan", digest_arg).kind == AnswerKind::Json, "confirm_plan");
    const Answer run = s.call("execute_plan", digest_arg);
    const Json ran = Json::parse(run.body, nullptr, false);
    expect(!ran.is_discarded() && ran.value("trashed", Json(0)) == 1 &&
               ran.value("failed", Json(1)) == 0,
           "execute_plan: " + run.body);

    const std::string trash = stick + "/.Trash-" + std::to_string(::geteuid());
    expect(inode_of(lib + "/copy.jpg") == 0, "the copy is still in the library");
    expect(inode_of(lib + "/kept.jpg") != 0, "the kept photo is gone");
    expect(inode_of(trash + "/files/copy.jpg") == copy_ino, "not renamed into the stick's trash");
    const std::string info = file_text(trash + "/info/copy.jpg.trashinfo");
    expect(info.find("\nPath=lib/copy.jpg\n") != std::string::npos, "trashinfo: " + info);
    expect(inode_of(scratch / "data/Trash") == 0, "the home trash was used");
    return out.empty() ? "ok" : out;
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "ok");
}

// A library whose volume is remounted read-only after its plan was confirmed: its trash folder
// from an earlier run is still there, yet the run is refused before anything is tried, in words
// that say the volume is read-only and that remounting it is the way out; selecting it again
// says the same, with the kind of the refusal for the page.
TEST(RealLibraryFlowTest, AVolumeRemountedReadOnlyIsRefusedAsReadOnly) {
  Scratch scratch;
  const std::string vol = scratch / "vol";
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");  // the home trash is on another volume
  ScopedEnv state("XDG_STATE_HOME", scratch / "state");
  const std::string image = scratch / "vol.img";
  const std::string report = in_child_with_disk(image, vol, [&]() -> std::string {
    const std::string lib = vol + "/lib";
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 6), 90);
    fixtures::write_file(lib + "/kept.jpg", bytes);
    fixtures::write_file(lib + "/copy.jpg", bytes);
    set_mtime(lib + "/kept.jpg", 1'600'000'000);
    set_mtime(lib + "/copy.jpg", 1'700'000'000);
    const std::string trash = vol + "/.Trash-" + std::to_string(::geteuid());
    for (const char* sub : {"/files", "/info"}) std::filesystem::create_directories(trash + sub);
    ::chmod(trash.c_str(), 0700);

    auto opened = AppState::open(scratch / "settings", scratch / "settings");
    if (!opened) return "state: " + opened.error();
    DroppedEvents events;
    Dispatcher dispatcher(**opened, events, default_command_services());
    Session s{dispatcher};
    std::string out;
    auto expect = [&out](bool ok, const std::string& what) {
      if (!ok) out += what + "; ";
    };
    const std::string root_arg = R"({"root":)" + Json(lib).dump() + "}";
    const Answer writable = s.call("select_library", root_arg);
    expect(writable.body.find(R"("no_recycle_bin":null,"no_recycle_bin_kind":null)") !=
               std::string::npos,
           "select_library while writable: " + writable.body);
    expect(s.call("start_scan").kind == AnswerKind::Json, "start_scan");
    expect(s.call("promote_all").body.find(R"("groups_promoted":1)") != std::string::npos,
           "promote_all");
    const Json plan = Json::parse(s.call("plan_preview_subset").body, nullptr, false);
    if (plan.is_discarded() || !plan.contains("digest")) return out + "no preview";
    const std::string digest_arg =
        R"({"planDigest":")" + plan["digest"].get<std::string>() + R"("})";
    expect(s.call("confirm_plan", digest_arg).kind == AnswerKind::Json, "confirm_plan");

    if (!quendry::testing::remount_read_only(vol)) return "SKIP remount refused";
    const std::string read_only =
        vol + " is mounted read-only, so nothing on it can be moved to the trash";
    const Answer run = s.call("execute_plan", digest_arg);
    const Json refused = Json::parse(run.body, nullptr, false);
    expect(run.kind == AnswerKind::Error && refused.is_object() &&
               refused.value("kind", "") == "PlanRefused" &&
               refused.value("message", "") ==
                   read_only +
                       ". Quendry only moves photos to the trash and never deletes them "
                       "permanently, so it can't remove files here — nothing was touched. "
                       "Remount the volume writable to clean the photos up.",
           "execute_plan: " + run.body);
    expect(inode_of(lib + "/copy.jpg") != 0 && inode_of(lib + "/kept.jpg") != 0,
           "a photo left the library");

    const Json selected = Json::parse(s.call("select_library", root_arg).body, nullptr, false);
    expect(selected.is_object() && selected.value("no_recycle_bin", Json()) == read_only &&
               selected.value("no_recycle_bin_kind", Json()) == "read_only",
           "select_library while read-only: " + selected.dump());
    return out.empty() ? "ok" : out;
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "ok");
}

// A run whose journal stops taking writes once its first photo reached the trash (its disk
// filled): the program answers the run's error to the page, and the journal has no record that it
// did. The next recovery report names the run as stopped; it says the run's result was shown when
// the program that showed it asks, and not when a later start of the program does.
TEST(RealLibraryFlowTest, ARunStoppedByItsJournalIsShownOnlyByTheProgramThatShowedIt) {
  for (bool same_program : {true, false}) {
    SCOPED_TRACE(same_program ? "the same program asks" : "the next start asks");
    Scratch scratch;
    ScopedEnv data("XDG_DATA_HOME", scratch / "data");
    ScopedEnv state_home("XDG_STATE_HOME", scratch / "state");
    const std::string lib = scratch / "lib";
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 7), 90);
    fixtures::write_file(lib + "/kept.jpg", bytes);
    fixtures::write_file(lib + "/copy.jpg", bytes);
    set_mtime(lib + "/kept.jpg", 1'600'000'000);
    set_mtime(lib + "/copy.jpg", 1'700'000'000);

    auto opened = AppState::open(scratch / "settings", scratch / "settings");
    ASSERT_TRUE(opened) << opened.error();
    DroppedEvents events;
    auto dispatcher = std::make_unique<Dispatcher>(**opened, events, default_command_services());
    const std::string root_arg = R"({"root":)" + Json(lib).dump() + "}";
    Session s{*dispatcher};
    ASSERT_EQ(s.call("select_library", root_arg).kind, AnswerKind::Json);
    ASSERT_EQ(s.call("start_scan").kind, AnswerKind::Json);
    ASSERT_EQ(s.call("promote_all").kind, AnswerKind::Json);
    const Json plan = Json::parse(s.call("plan_preview_subset").body, nullptr, false);
    ASSERT_TRUE(plan.is_object() && plan.contains("digest")) << plan.dump();
    const std::string digest_arg =
        R"({"planDigest":")" + plan["digest"].get<std::string>() + R"("})";
    ASSERT_EQ(s.call("confirm_plan", digest_arg).kind, AnswerKind::Json);
    {
      const std::string journals = scratch / "state";
      const std::string trashed = scratch / "data/Trash/files/copy.jpg";
      sqlite::ScopedIoObserver full([&](sqlite::IoCall call, int, const char* path, bool done) {
        const bool journal = path != nullptr && std::string_view(path).starts_with(journals);
        return call == sqlite::IoCall::Write && !done && journal && inode_of(trashed) != 0
                   ? SQLITE_FULL
                   : SQLITE_OK;
      });
      const Answer run = s.call("execute_plan", digest_arg);
      ASSERT_EQ(run.kind, AnswerKind::Error) << run.body;
      ASSERT_NE(run.body.find("ExecutionFailed"), std::string::npos) << run.body;
    }
    ASSERT_NE(inode_of(scratch / "data/Trash/files/copy.jpg"), 0u);

    if (!same_program) {
      dispatcher.reset();
      auto next = AppState::open(scratch / "settings", scratch / "settings");
      ASSERT_TRUE(next) << next.error();
      opened = std::move(next);
      dispatcher = std::make_unique<Dispatcher>(**opened, events, default_command_services());
    }
    Session asked{*dispatcher};
    ASSERT_EQ(asked.call("select_library", root_arg).kind, AnswerKind::Json);
    const Answer answer = asked.call("recovery_report");
    const Json report = Json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(report.is_object()) << answer.body;
    ASSERT_EQ(report["stopped_runs"].size(), 1u) << answer.body;
    EXPECT_EQ(report["stopped_runs"][0]["trashed"], 1) << answer.body;
    EXPECT_EQ(report["stopped_runs"][0]["result_shown"], same_program) << answer.body;
    ASSERT_EQ(report["in_trash"].size(), 1u) << answer.body;
    EXPECT_EQ(report["in_trash"][0]["path"], lib + "/copy.jpg");
  }
}

// "a\b.jpg" is one file name beside the folder "a": a Protected role on "a" does not reach it,
// so the plan removes it and keeps "a/b.jpg".
TEST(RealLibraryFlowTest, ABackslashIsPartOfAFileName) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  ScopedEnv state_home("XDG_STATE_HOME", scratch / "state");
  const std::string lib = scratch / "lib";
  const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 9), 90);
  const std::string in_folder = lib + "/a/b.jpg";
  const std::string backslashed = lib + "/a\\b.jpg";
  fixtures::write_file(in_folder, bytes);
  fixtures::write_file(backslashed, bytes);
  set_mtime(in_folder, 1'600'000'000);  // the oldest is kept
  set_mtime(backslashed, 1'700'000'000);
  const ino_t ino = inode_of(backslashed);

  auto opened = AppState::open(scratch / "settings", scratch / "settings");
  ASSERT_TRUE(opened.ok()) << opened.error();
  DroppedEvents events;
  Dispatcher dispatcher(**opened, events, default_command_services());
  Session s{dispatcher};
  const Json root = Json(lib);
  const Json target = Json(lib + "/a");
  s.call("select_library", R"({"root":)" + root.dump() + "}");
  ASSERT_EQ(s.call("start_scan").kind, AnswerKind::Json);
  ASSERT_EQ(
      s.call("add_folder_role", R"({"path":)" + target.dump() + R"(,"role":"Protected"})").kind,
      AnswerKind::Json);
  const Answer promoted = s.call("promote_all");
  ASSERT_NE(promoted.body.find(R"("groups_promoted":1)"), std::string::npos) << promoted.body;
  // A group under a role is left to the hand: the copy in the protected folder cannot be
  // marked for removal, the file beside that folder can.
  const Json detail = Json::parse(s.call("group_detail", R"({"groupId":0})").body, nullptr, false);
  ASSERT_TRUE(detail.is_object() && detail["members"].size() == 2) << detail.dump();
  auto mark = [&](const std::string& path, const char* value) {
    for (const Json& m : detail["members"])
      if (m["path"] == path)
        return s.call("set_member_mark", R"({"groupId":0,"itemId":)" + m["item_id"].dump() +
                                             R"(,"mark":")" + value + R"("})");
    return Answer{AnswerKind::Error, "no member " + path};
  };
  EXPECT_EQ(mark(in_folder, "remove").kind, AnswerKind::Error);
  ASSERT_EQ(mark(in_folder, "keep").kind, AnswerKind::Json);
  const Answer marked = mark(backslashed, "remove");
  ASSERT_EQ(marked.kind, AnswerKind::Json) << marked.body;

  const Answer preview = s.call("plan_preview_subset");
  const Json plan = Json::parse(preview.body, nullptr, false);
  ASSERT_TRUE(plan.is_object() && plan["groups"].is_array()) << preview.body;
  ASSERT_EQ(plan["groups"].size(), 1u) << preview.body;
  EXPECT_EQ(plan["groups"][0]["survivor_path"], in_folder);
  ASSERT_EQ(plan["groups"][0]["removals"].size(), 1u) << preview.body;
  EXPECT_EQ(plan["groups"][0]["removals"][0]["path"], backslashed);

  const std::string digest = R"({"planDigest":")" + plan["digest"].get<std::string>() + R"("})";
  ASSERT_EQ(s.call("confirm_plan", digest).kind, AnswerKind::Json);
  const Answer run = s.call("execute_plan", digest);
  const Json ran = Json::parse(run.body, nullptr, false);
  ASSERT_FALSE(ran.is_discarded()) << run.body;
  EXPECT_EQ(ran.value("trashed", Json(0)), 1) << run.body;
  EXPECT_EQ(inode_of(in_folder) != 0, true);
  EXPECT_EQ(inode_of(backslashed), 0u);
  EXPECT_EQ(inode_of(scratch / "data/Trash/files/a\\b.jpg"), ino);
  EXPECT_NE(file_text(scratch / "data/Trash/info/a\\b.jpg.trashinfo").find("/lib/a%5Cb.jpg\n"),
            std::string::npos);
}

// The folders the review shows are cut at '/' only: "a\b.jpg" is a file of "lib", so the rollup
// lists "lib" and "lib/a" with one file each, and the folder filter finds the group under both.
TEST(RealLibraryFlowTest, TheFolderRollupCutsAtSlashesOnly) {
  Scratch scratch;
  ScopedEnv data("XDG_DATA_HOME", scratch / "data");
  ScopedEnv state_home("XDG_STATE_HOME", scratch / "state");
  const std::string lib = scratch / "lib";
  const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 4), 90);
  fixtures::write_file(lib + "/a/x.jpg", bytes);
  fixtures::write_file(lib + "/a\\b.jpg", bytes);

  auto opened = AppState::open(scratch / "settings", scratch / "settings");
  ASSERT_TRUE(opened.ok()) << opened.error();
  DroppedEvents events;
  Dispatcher dispatcher(**opened, events, default_command_services());
  Session s{dispatcher};
  s.call("select_library", R"({"root":)" + Json(lib).dump() + "}");
  ASSERT_EQ(s.call("start_scan").kind, AnswerKind::Json);

  const Answer rollup = s.call("folder_rollup");
  const Json rows = Json::parse(rollup.body, nullptr, false);
  ASSERT_TRUE(rows.is_array()) << rollup.body;
  std::map<std::string, uint64_t> files;
  for (const Json& row : rows)
    files[row.at("display_path").get<std::string>()] = row.at("member_count").get<uint64_t>();
  EXPECT_EQ(files, (std::map<std::string, uint64_t>{{lib, 1}, {lib + "/a", 1}})) << rollup.body;

  // The group lies in both folders, and each folder's filter finds it.
  for (const Json& row : rows) {
    const Answer viewed =
        s.call("group_view", R"({"view":{"sort":[["WastedBytes","Desc"]],"folder_id":)" +
                                 row["folder_id"].dump() + "}}");
    EXPECT_NE(viewed.body.find(R"("visible_groups":1)"), std::string::npos)
        << row.dump() << " " << viewed.body;
  }
}

}  // namespace
}  // namespace quendry::commands
