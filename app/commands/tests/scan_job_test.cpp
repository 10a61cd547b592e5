// The scan jobs over a scripted engine: final events, the cancel token, the guard, and the
// library gate that keeps a replaced library's events and review out.
#include "app/commands/internal/scan_job.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/backends/warm_thumbs.h"
#include "app/commands/dispatcher.h"
#include "app/commands/internal/command_call.h"
#include "app/commands/internal/thumb_warmup.h"
#include "app/commands/tests/answer_slot.h"
#include "app/commands/tests/fake_review.h"
#include "app/commands/tests/scanned_engine.h"
#include "app/records/json_parse.h"
#include "app/review/store/dismissal_file.h"
#include "engine/platform/os_error.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/thread_refusal.h"

namespace quendry::commands {
namespace {

using quendry::testing::Scratch;
using testing::FakeReview;

struct Event {
  std::string name;
  std::string payload;
  bool operator==(const Event&) const = default;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, const std::string& payload) noexcept override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
    changed_.notify_all();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return events_.size() >= n; });
  }
  // Waits until `n` events named `name` have been sent.
  void wait_for_named(std::string_view name, std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                    [&](auto& e) { return e.name == name; })) >= n;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

enum class Script { Matched, Cancelled, Failure, Throw, BindFails };

class MatchedFake final : public MatchedScan {
 public:
  MatchedFake(bool bind_fails, ReviewHandle review)
      : bind_fails_(bind_fails), review_(std::move(review)) {}
  Result<ReviewHandle, std::string> build_and_bind(review::DismissalStore,
                                                   const std::string&) override {
    if (bind_fails_) return err(std::string("No such file or directory (os error 2)"));
    return review_;
  }

 private:
  bool bind_fails_;
  ReviewHandle review_;
};

// Each run reports that it started, then blocks until released, then answers its script.
class ScriptedEngine final : public ScanEngine {
 public:
  Script script = Script::Matched;
  std::string failure = "cache write failed: disk I/O error";
  std::atomic<int> calibrations{0};
  // The review each matched run builds; none: a FakeReview. Called on the scan's thread.
  std::function<ReviewHandle()> review_for_run;

  Result<std::string, std::string> fingerprint_cache_path(const std::string& data_dir,
                                                          const std::string&) override {
    return data_dir + "/cache.db";
  }
  std::uint64_t calibrate_pool_size() override {
    ++calibrations;
    return 2;
  }
  ScanRunResult run_scan_and_match(const RealScanInputs& inputs) override {
    {
      std::unique_lock lock(mutex_);
      runs_.push_back(inputs);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_ >= runs_.size(); });
    }
    inputs.progress->found = 9;
    inputs.progress->decoded = 9;
    switch (script) {
      case Script::Matched:
        return std::make_unique<MatchedFake>(
            false, review_for_run ? review_for_run() : std::make_shared<FakeReview>());
      case Script::BindFails:
        return std::make_unique<MatchedFake>(true, nullptr);
      case Script::Cancelled:
        return ScanCancelled{};
      case Script::Failure:
        return failure;
      case Script::Throw:
        break;
    }
    throw std::runtime_error("pipeline broke");
  }

  // Waits until `n` runs have started; answers their inputs.
  std::vector<RealScanInputs> wait_started(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return runs_.size() >= n; });
    return runs_;
  }
  void release_all() {
    std::lock_guard lock(mutex_);
    released_ = 1000;
    changed_.notify_all();
  }
  // Runs started from now on block again until released.
  void hold_further_runs() {
    std::lock_guard lock(mutex_);
    released_ = runs_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RealScanInputs> runs_;
  std::size_t released_ = 0;
};

class ScanJobTest : public ::testing::Test {
 protected:
  ScanJobTest() {
    state_ = std::move(AppState::open(dir_ / "settings", dir_ / "settings")).value();
    CommandServices services;
    services.scan.engine = engine_;
    services.scan.progress_period = std::chrono::milliseconds(1);
    services.scan.demo_step = std::chrono::milliseconds(0);
    services.scan.build_demo_backend = [](review::DismissalStore) -> ReviewHandle {
      return std::make_shared<FakeReview>();
    };
    dispatcher_ = std::make_unique<Dispatcher>(*state_, sink_, services);
    ::mkdir((dir_ / "lib").c_str(), 0700);
    ::mkdir((dir_ / "other").c_str(), 0700);
  }
  ~ScanJobTest() override {
    engine_->release_all();
    dispatcher_.reset();
  }

  Answer call(const std::string& name, const std::string& args = "{}") {
    AnswerSlot slot(name);
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher_->dispatch(name, args, responder)) << name;
    return slot.await(std::chrono::minutes(1));
  }
  // What a page loaded now would read of the session.
  OrderedJson session() {
    const Answer answer = call("session_state");
    EXPECT_EQ(answer.kind, AnswerKind::Json) << answer.body;
    auto parsed = parse_json_text(answer.body);
    return parsed ? std::move(parsed).value() : OrderedJson(nullptr);
  }
  void select(const std::string& root) { call("select_library", "{\"root\":\"" + root + "\"}"); }
  void finish() {
    engine_->release_all();
    ASSERT_TRUE(dispatcher_->wait_idle(std::chrono::minutes(5)));
  }
  std::vector<Event> finals() const {
    std::vector<Event> out;
    for (const Event& e : sink_.events())
      if (e.name != kScanProgress) out.push_back(e);
    return out;
  }

  Scratch dir_;
  std::unique_ptr<AppState> state_;
  RecordingSink sink_;
  std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
  std::unique_ptr<Dispatcher> dispatcher_;
};

const Answer kNull{AnswerKind::Json, "null"};
const Answer kNoScan{AnswerKind::Error, R"({"kind":"ScanFailed","message":"no scan in progress"})"};

Event failed(std::string_view message) {
  return Event{"scan-failed", R"({"message":")" + std::string(message) + R"("})"};
}

TEST_F(ScanJobTest, ACompletedScanInstallsItsReviewAfterTheCompareEvent) {
  select(dir_ / "lib");
  ASSERT_EQ(call("start_scan"), kNull);
  engine_->wait_started(1);
  finish();
  const auto events = sink_.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), (Event{"scan-complete", R"({"groups":3,"files_considered":9,)"
                                                   R"("skipped_invalid":0,"dismissed":0,)"
                                                   R"("stale_dismissals":0,"unreadable_folders":0,)"
                                                   R"("unreadable_folder_paths":[],)"
                                                   R"("dismissed_before_rescan":0,)"
                                                   R"("dismissed_before_rescan_group_ids":[]})"}));
  EXPECT_EQ(events[events.size() - 2],
            (Event{"scan-progress", R"({"phase":"compare","scanned":1,"total":1})"}));
  EXPECT_TRUE(state_->current_review().ok());
  EXPECT_EQ(call("cancel_scan"), kNoScan);  // the finished job cleared its token
  EXPECT_EQ(engine_->wait_started(1)[0].scan_id.rfind("review-", 0), 0u);
}

// The folders the scan could not read travel to the page with the scan's end: their count and
// the first of their paths, as the review keeps them.
TEST_F(ScanJobTest, ScanCompleteNamesTheFoldersTheScanCouldNotRead) {
  engine_->review_for_run = [] {
    auto review = std::make_shared<FakeReview>();
    review->unreadable = {21, {"/lib/locked", "/lib/\"quoted\""}};
    return review;
  };
  select(dir_ / "lib");
  ASSERT_EQ(call("start_scan"), kNull);
  finish();
  EXPECT_EQ(
      sink_.events().back(),
      (Event{"scan-complete", R"({"groups":3,"files_considered":9,"skipped_invalid":0,)"
                              R"("dismissed":0,"stale_dismissals":0,"unreadable_folders":21,)"
                              R"("unreadable_folder_paths":["/lib/locked","/lib/\"quoted\""],)"
                              R"("dismissed_before_rescan":0,)"
                              R"("dismissed_before_rescan_group_ids":[]})"}));
}

// The dismissal counts of scan-complete, and the groups it names, are those of the new review's
// dismissal summary.
TEST_F(ScanJobTest, ScanCompleteCountsTheDismissalsAsTheReviewDoes) {
  engine_->review_for_run = [] {
    auto review = std::make_shared<FakeReview>();
    review->dismissals = {1, 2, {}, 3, {0, 4, 7}};
    return review;
  };
  select(dir_ / "lib");
  ASSERT_EQ(call("start_scan"), kNull);
  finish();
  EXPECT_EQ(sink_.events().back(),
            (Event{"scan-complete", R"({"groups":3,"files_considered":9,"skipped_invalid":0,)"
                                    R"("dismissed":1,"stale_dismissals":2,"unreadable_folders":0,)"
                                    R"("unreadable_folder_paths":[],"dismissed_before_rescan":3,)"
                                    R"("dismissed_before_rescan_group_ids":[0,4,7]})"}));
}

TEST_F(ScanJobTest, EveryWayAJobEndsSendsExactlyOneFinalEvent) {
  // The script, whether the user cancels while it runs, and the one final event expected.
  struct Case {
    Script script;
    bool cancel;
    Event want;
  };
  const Case cases[] = {
      {Script::Cancelled, true, failed(kScanAborted)},
      // A cancel after the walk surfaces from the scan as a cache failure: still the abort.
      {Script::Failure, true, failed(kScanAborted)},
      {Script::Matched, true, failed(kScanAborted)},
      {Script::Failure, false, failed("cache write failed: disk I/O error")},
      {Script::Throw, false, failed(kScanWorkerStopped)},
      {Script::BindFails, false,
       failed("could not resolve the library folder: No such file or directory (os error 2)")},
  };
  for (const Case& c : cases) {
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script = c.script;
    RecordingSink sink;
    CommandServices services;
    services.scan.engine = engine;
    services.scan.progress_period = std::chrono::milliseconds(1);
    {
      Dispatcher dispatcher(*state_, sink, services);
      auto run = [&](const std::string& name, const std::string& args) {
        AnswerSlot slot(name);
        Responder responder = slot.responder();
        EXPECT_TRUE(dispatcher.dispatch(name, args, responder)) << name;
        return slot.await(std::chrono::minutes(1));
      };
      run("select_library", "{\"root\":\"" + (dir_ / "lib") + "\"}");
      ASSERT_EQ(run("start_scan", "{}"), kNull);
      engine->wait_started(1);
      if (c.cancel) {
        EXPECT_EQ(run("cancel_scan", "{}"), kNull);
      }
      engine->release_all();
      ASSERT_TRUE(dispatcher.wait_idle(std::chrono::minutes(5)));
      EXPECT_EQ(run("cancel_scan", "{}"), kNoScan);
    }
    std::vector<Event> finals;
    for (const Event& e : sink.events())
      if (e.name != kScanProgress) finals.push_back(e);
    ASSERT_EQ(finals.size(), 1u) << static_cast<int>(c.script);
    EXPECT_EQ(finals[0], c.want) << static_cast<int>(c.script);
    // Nothing follows the final event.
    EXPECT_EQ(sink.events().back(), c.want);
    EXPECT_EQ(state_->current_review().ok(), c.script == Script::Matched && !c.cancel);
  }
}

TEST_F(ScanJobTest, RefusalsComeInOrderAndChangeNothing) {
  EXPECT_EQ(
      call("start_scan", R"({"discardReview":true})"),
      (Answer{AnswerKind::Error,
              R"({"kind":"NoLibrarySelected","message":"select a library before scanning"})"}));
  select(dir_ / "lib");
  auto keep_only = std::make_shared<FakeReview>();
  keep_only->summary.groups_with_marks = 1;  // a keep mark: no removal counted
  ASSERT_TRUE(state_->store_review(state_->library_generation(), keep_only));
  EXPECT_EQ(
      call("start_scan"),
      (Answer{AnswerKind::Error,
              R"({"kind":"PlanRefused","message":"the open review has 1 marked decision(s); )"
              R"(rescanning replaces the review model, so discard them explicitly first"})"}));
  EXPECT_EQ(call("cancel_scan"), kNoScan);
  select(dir_ / "missing");
  EXPECT_EQ(call("start_scan"),
            (Answer{AnswerKind::Error, R"({"kind":"ScanFailed","message":"the library folder )" +
                                           (dir_ / "missing") + R"( does not exist"})"}));
  ASSERT_EQ(::close(::open((dir_ / "a-file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
  select(dir_ / "a-file");
  EXPECT_EQ(call("start_scan"),
            (Answer{AnswerKind::Error, R"({"kind":"ScanFailed","message":"the library folder )" +
                                           (dir_ / "a-file") + R"( is a file, not a folder"})"}));
  EXPECT_TRUE(engine_->wait_started(0).empty());
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ScanJobTest, AScanTheSystemGivesNoThreadIsRefusedAndLeavesNoScanBehind) {
  const Answer refused_answer{
      AnswerKind::Error,
      R"({"kind":"ScanFailed","message":"the scan could not start: the system refused a new )"
      R"(thread ()" +
          OsError{EAGAIN}.text() + R"x()"})x"};
  for (const std::string& root : {dir_ / "lib", std::string("mock://Photos")}) {
    SCOPED_TRACE(root);
    select(root);
    {
      quendry::testing::ScopedThreadRefusal refused(0);
      EXPECT_EQ(call("start_scan"), refused_answer);
    }
    EXPECT_EQ(call("cancel_scan"), kNoScan) << "the refused scan's token was kept";
    EXPECT_TRUE(dispatcher_->idle());
    EXPECT_EQ(session()["scan"], nullptr)
        << "a page loaded now would wait for a scan that never ran";
  }
  EXPECT_TRUE(engine_->wait_started(0).empty());
  EXPECT_TRUE(sink_.events().empty());
  // With threads to be had again, the scan starts.
  select(dir_ / "lib");
  ASSERT_EQ(call("start_scan"), kNull);
  finish();
  EXPECT_EQ(finals().back().name, "scan-complete");
}

// The folder a failing call is made to fail for, and the error it fails with.
std::string g_failing_path;
int g_failing_code = 0;

// A library folder whose entries cannot be read would be walked as an empty folder and reported
// as holding no photos: start_scan refuses it, naming the folder and the reason, and starts
// nothing.
TEST_F(ScanJobTest, AFolderThatCannotBeReadIsRefusedWithTheReason) {
  const std::string lib = dir_ / "lib";
  g_failing_path = lib;
  struct Case {
    const char* name;
    void (*inject)(sys::Table&);
    int code;
  } cases[] = {
      {"it cannot be reached",
       [](sys::Table& t) {
         t.fstatat = [](int dirfd, const char* path, struct stat* st, int flags) {
           if (path == g_failing_path) return errno = g_failing_code, -1;
           return sys::real_table().fstatat(dirfd, path, st, flags);
         };
       },
       EACCES},
      {"it cannot be opened",
       [](sys::Table& t) {
         t.openat = [](int dirfd, const char* path, int flags, mode_t mode) {
           if (path == g_failing_path) return errno = g_failing_code, -1;
           return sys::real_table().openat(dirfd, path, flags, mode);
         };
       },
       EACCES},
      {"its listing fails",
       [](sys::Table& t) {
         t.readdir = [](DIR*) -> dirent* {
           errno = g_failing_code;
           return nullptr;
         };
       },
       EIO},
      {"it cannot be searched",
       [](sys::Table& t) {
         t.faccessat = [](int dirfd, const char* path, int mode, int flags) {
           if (path == g_failing_path && (mode & X_OK) != 0) return errno = g_failing_code, -1;
           return sys::real_table().faccessat(dirfd, path, mode, flags);
         };
       },
       EACCES},
  };
  select(lib);
  for (const Case& c : cases) {
    g_failing_code = c.code;
    sys::Table table = sys::real_table();
    c.inject(table);
    Answer answer;
    {
      sys::ScopedTable scoped(table);
      answer = call("start_scan");
    }
    EXPECT_EQ(answer, (Answer{AnswerKind::Error,
                              R"({"kind":"ScanFailed","message":"the library folder )" + lib +
                                  " cannot be read: " + os_error_text(c.code) + R"("})"}))
        << c.name;
  }
  EXPECT_TRUE(engine_->wait_started(0).empty());
  EXPECT_TRUE(sink_.events().empty());
  // Readable again, it scans.
  ASSERT_EQ(call("start_scan"), kNull);
  finish();
}

// The same through the file system's own permissions, as a user who may not list the folder.
TEST(ScanRootPermissionTest, AFolderWithoutReadPermissionIsRefused) {
  Scratch scratch;
  const std::string lib = scratch / "lib";
  ASSERT_EQ(::mkdir(lib.c_str(), 0700), 0);
  testing::write_photo_triples(lib, 1);
  ASSERT_EQ(::chmod(lib.c_str(), 0300), 0);             // may enter, may not list
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);  // the settings are made there
  const std::string report = quendry::testing::in_child([&]() -> std::string {
    // Root may list any folder: the child becomes nobody, for whom the folder is unlistable.
    const uid_t nobody = 65534;
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
      return "SKIP cannot become nobody";
    auto state = AppState::open(scratch / "settings", scratch / "settings");
    if (!state) return "no state: " + state.error();
    RecordingSink sink;
    // No engine: a folder let through is answered at once, never left scanning.
    Dispatcher dispatcher(**state, sink, CommandServices{});
    auto run = [&](const std::string& name, const std::string& args) {
      AnswerSlot slot(name);
      Responder responder = slot.responder();
      dispatcher.dispatch(name, args, responder);
      return slot.await(std::chrono::minutes(1));
    };
    run("select_library", R"({"root":")" + lib + R"("})");
    return run("start_scan", "{}").body;
  });
  ::chmod(lib.c_str(), 0700);
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, R"({"kind":"ScanFailed","message":"the library folder )" + lib +
                        " cannot be read: " + os_error_text(EACCES) + R"("})");
}

// The check runs on the event-loop thread before select_library and start_scan answer: one batch
// of the root's entries proves it can be listed, however many photos it holds, and an empty
// folder proves it as well.
TEST(ScanRootPermissionTest, OneBatchOfEntriesProvesTheRootReadable) {
  Scratch scratch;
  const std::string empty = scratch.mkdir("empty");
  const std::string full = scratch.mkdir("full");
  for (int i = 0; i < 3000; ++i) scratch.file("full/photo-" + std::to_string(i) + ".jpg");
  static int entries_read;
  sys::Table table = sys::real_table();
  table.readdir = [](DIR* dir) -> dirent* {
    ++entries_read;
    return sys::real_table().readdir(dir);
  };
  for (const std::string& root : {empty, full}) {
    SCOPED_TRACE(root);
    entries_read = 0;
    std::optional<CommandError> refusal;
    {
      sys::ScopedTable counting(table);
      refusal = library_root_refusal(root);
    }
    EXPECT_FALSE(refusal.has_value());
    EXPECT_EQ(entries_read, 1) << "the root's listing was read past its first entry";
  }
}

TEST_F(ScanJobTest, DiscardReviewStartsOverMarks) {
  select(dir_ / "lib");
  auto marked = std::make_shared<FakeReview>();
  marked->summary.groups_with_marks = 2;
  marked->summary.removals_marked = 5;
  ASSERT_TRUE(state_->store_review(state_->library_generation(), marked));
  ASSERT_EQ(call("start_scan", R"({"discardReview":true})"), kNull);
  finish();
  EXPECT_EQ(finals().back().name, "scan-complete");
}

TEST_F(ScanJobTest, TwoScansRunSideBySideAndCancelStopsOnlyTheLater) {
  select(dir_ / "lib");
  ASSERT_EQ(call("start_scan"), kNull);
  ASSERT_EQ(call("start_scan"), kNull);
  const auto runs = engine_->wait_started(2);
  ASSERT_EQ(call("cancel_scan"), kNull);
  const bool first = cancel_requested(runs[0].cancel);
  const bool second = cancel_requested(runs[1].cancel);
  EXPECT_NE(first, second);  // exactly one, the one started last (whichever ran first)
  finish();
  const auto f = finals();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(std::count(f.begin(), f.end(), failed(kScanAborted)), 1);
}

// A page loaded while a scan runs finds the scan under way with its latest progress, and once it
// ended, the events the page would have heard: the last progress of each phase and the final one,
// beside the review it installed. A rescan starts over; another library forgets it all.
TEST_F(ScanJobTest, SessionStateFollowsTheLatestScanOfTheSelectedLibrary) {
  const std::string lib = dir_ / "lib";
  EXPECT_EQ(json_dump(session()),
            R"({"library":null,"scan":null,"review_open":false,"plan":null,"calls":[],)"
            R"("recovery":{"answered":0,"reports":[]}})");
  select(lib);
  EXPECT_EQ(session()["library"]["root"], lib);
  EXPECT_EQ(session()["scan"], nullptr);
  ASSERT_EQ(call("start_scan"), kNull);
  engine_->wait_started(1);
  sink_.wait_for_named(kScanProgress, 3);
  OrderedJson running = session();
  EXPECT_EQ(running["scan"]["running"], true);
  ASSERT_EQ(running["scan"]["events"].size(), 1u) << running.dump();
  EXPECT_EQ(running["scan"]["events"][0]["payload"]["phase"], "scan");
  EXPECT_EQ(running["review_open"], false);

  finish();
  const OrderedJson ended = session();
  EXPECT_EQ(ended["scan"]["running"], false);
  EXPECT_EQ(ended["review_open"], true);
  std::vector<std::string> names;
  for (const auto& e : ended["scan"]["events"]) names.push_back(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"scan-progress", "scan-progress", "scan-complete"}));
  const auto sent = sink_.events();
  EXPECT_EQ(json_dump(ended["scan"]["events"][2]["payload"]), sent.back().payload);
  EXPECT_EQ(json_dump(ended["scan"]["events"][1]["payload"]), sent[sent.size() - 2].payload);

  // A rescan: the earlier scan's events go, the old review stays until the new one is stored.
  engine_->hold_further_runs();
  ASSERT_EQ(call("start_scan", R"({"discardReview":true})"), kNull);
  engine_->wait_started(2);
  const OrderedJson rescan = session();
  EXPECT_EQ(rescan["scan"]["running"], true);
  for (const auto& e : rescan["scan"]["events"]) EXPECT_EQ(e["name"], "scan-progress");
  EXPECT_EQ(rescan["review_open"], true);

  select(dir_ / "other");
  const OrderedJson other = session();
  EXPECT_EQ(other["library"]["root"], dir_ / "other");
  EXPECT_EQ(other["scan"], nullptr);
  EXPECT_EQ(other["review_open"], false);
  finish();
  EXPECT_EQ(session()["scan"], nullptr) << "the scan of the library left behind was kept";
}

// A scan that fails ends in the session as the page would have heard it.
TEST_F(ScanJobTest, SessionStateKeepsTheFailureOfTheLatestScan) {
  engine_->script = Script::Failure;
  select(dir_ / "lib");
  ASSERT_EQ(call("start_scan"), kNull);
  finish();
  const OrderedJson ended = session();
  EXPECT_EQ(ended["scan"]["running"], false);
  EXPECT_EQ(ended["scan"]["events"].back()["name"], "scan-failed");
  EXPECT_EQ(ended["scan"]["events"].back()["payload"]["message"],
            "cache write failed: disk I/O error");
  EXPECT_EQ(ended["review_open"], false);
}

TEST_F(ScanJobTest, ThePoolSizeIsCalibratedOnce) {
  select(dir_ / "lib");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(call("start_scan", R"({"discardReview":true})"), kNull);
    finish();
  }
  EXPECT_EQ(engine_->calibrations.load(), 1);
  EXPECT_EQ(engine_->wait_started(2)[1].pool_size, 2u);
}

TEST_F(ScanJobTest, TheWarmUpKeepsTheDispatcherBusyAndItsEventsPassTheGate) {
  std::promise<WarmupRequest> handed;
  dispatcher_->services().scan.start_warmup = [&handed](WarmupRequest request) {
    handed.set_value(std::move(request));  // "runs" until the test drops it
  };
  select(dir_ / "lib");
  ASSERT_EQ(call("start_scan"), kNull);
  engine_->release_all();
  {
    WarmupRequest warmup = handed.get_future().get();
    EXPECT_EQ(warmup.thumbs_dir, dir_ / "settings/thumbs");
    EXPECT_FALSE(dispatcher_->wait_idle(std::chrono::milliseconds(1)));
    warmup.send(ThumbsWarmedDto{1, 2});
    EXPECT_EQ(sink_.events().back(), (Event{"thumbs-warmed", R"({"done":1,"total":2})"}));
    select(dir_ / "other");
    EXPECT_FALSE(warmup.still_current());
    const std::size_t count = sink_.events().size();
    warmup.send(ThumbsWarmedDto{2, 2});
    EXPECT_EQ(sink_.events().size(), count);
  }
  EXPECT_TRUE(dispatcher_->wait_idle(std::chrono::minutes(1)));
}

// Holds the warm-up's staleness checks after each worker's first one until the test opens it,
// so that a rescan can be stored while the warm-up is surely running.
struct CheckGate {
  std::mutex mutex;
  std::condition_variable changed;
  int checks = 0;
  bool holding = false;
  bool open = false;

  bool pass_or_wait() {
    std::unique_lock lock(mutex);
    if (++checks <= 2) return true;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    return true;
  }
  void wait_holding() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return holding; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

size_t files_below(const std::string& dir) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) ++n;
  return n;
}

// Run under ThreadSanitizer too (the name holds "Stress").
TEST_F(ScanJobTest, StressASameLibraryRescanStopsTheRunningWarmUp) {
  const std::string root = dir_ / "lib";
  testing::write_photo_triples(root, 14);
  std::shared_ptr<backends::EngineBackend> scanned;
  ASSERT_NO_FATAL_FAILURE(testing::scan_engine(dir_ / "data", root, 2, scanned));
  ASSERT_GT(backends::collect_warm_thumbs(*scanned).size(), 32u);  // one event due at 32

  // The first scan stores the scanned review, the rescan a review of its own.
  std::atomic<int> runs{0};
  engine_->review_for_run = [&runs, scanned]() -> ReviewHandle {
    if (runs++ == 0) return scanned;
    return std::make_shared<FakeReview>();
  };
  auto gate = std::make_shared<CheckGate>();
  struct Opener {
    std::shared_ptr<CheckGate> gate;
    ~Opener() { gate->release(); }
  } opener{gate};
  dispatcher_->services().scan.start_warmup = [gate,
                                               start = thumb_warmup_starter()](WarmupRequest r) {
    r.still_current = [gate, check = std::move(r.still_current)] {
      return gate->pass_or_wait() && check();
    };
    start(std::move(r));
  };

  select(root);
  ASSERT_EQ(call("start_scan"), kNull);
  engine_->release_all();
  gate->wait_holding();  // the first warm-up has rendered and looks again
  ASSERT_EQ(call("start_scan", R"({"discardReview":true})"), kNull);
  sink_.wait_for_named(kScanComplete, 2);  // the rescan's review is in place
  const size_t in_place = sink_.events().size();
  gate->release();
  ASSERT_TRUE(dispatcher_->wait_idle(std::chrono::minutes(5)));

  const auto events = sink_.events();
  for (size_t k = in_place; k < events.size(); ++k) EXPECT_NE(events[k].name, kThumbsWarmed);
  // Each worker stops after the rendering in hand: two looks passed, so at most two renderings.
  EXPECT_LE(files_below(state_->thumbs_dir()), 2u);
}

TEST_F(ScanJobTest, DemoScanSendsTwentySixStepsThenCompletes) {
  select("mock://Photos");
  ASSERT_EQ(call("start_scan"), kNull);
  EXPECT_EQ(call("cancel_scan"), kNoScan);  // a demo scan has no token
  ASSERT_TRUE(dispatcher_->wait_idle(std::chrono::minutes(5)));
  const auto events = sink_.events();
  ASSERT_EQ(events.size(), 27u);
  EXPECT_EQ(events[25].payload, R"({"phase":"compare","scanned":125000,"total":125000})");
  EXPECT_EQ(events[26].payload, R"({"groups":3,"files_considered":9,"skipped_invalid":0,)"
                                R"("dismissed":0,"stale_dismissals":0,"unreadable_folders":0,)"
                                R"("unreadable_folder_paths":[],"dismissed_before_rescan":0,)"
                                R"("dismissed_before_rescan_group_ids":[]})");
}

// Run under ThreadSanitizer too (the suite name holds "Stress").
TEST_F(ScanJobTest, StressLibraryChangeSilencesTheRunningScan) {
  for (Script script : {Script::Matched, Script::Failure, Script::Throw}) {
    engine_ = std::make_shared<ScriptedEngine>();
    engine_->script = script;
    dispatcher_->services().scan.engine = engine_;
    select(dir_ / "lib");
    const std::size_t before = sink_.events().size();
    ASSERT_EQ(call("start_scan"), kNull);
    engine_->wait_started(1);
    sink_.wait_for_count(before + 3);  // progress is flowing
    select(dir_ / "other");
    const std::size_t at_change = sink_.events().size();
    finish();
    EXPECT_EQ(sink_.events().size(), at_change) << static_cast<int>(script);
    EXPECT_FALSE(state_->current_review().ok());
    // Selecting another library set the running scan's token.
    EXPECT_TRUE(cancel_requested(engine_->wait_started(1)[0].cancel));
  }
}

// Settled by the sender after each event sent, once the library lock is free: what a sink that
// keeps its sender waiting there (the shell's test hold) needs, since the main loop it waits for
// takes that lock too.
class LockProbingSink final : public EventSink {
 public:
  explicit LockProbingSink(const AppState& state) : state_(state) {}
  void emit(std::string_view, const std::string&) noexcept override { ++emitted; }
  void settle() noexcept override {
    // Another thread takes the library lock: it cannot while the sender still holds it. Kept
    // past the call, so that a sender still holding the lock is not waited for in its own call.
    probes_.push_back(std::async(std::launch::async, [this] { return state_.selected_root(); }));
    if (probes_.back().wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      ++settled_unlocked;
    }
    ++settled;
  }
  int emitted = 0;
  int settled = 0;
  int settled_unlocked = 0;

 private:
  const AppState& state_;
  std::vector<std::future<std::optional<std::string>>> probes_;
};

TEST(AppStateTest, EachEventSentIsSettledOnceTheLibraryLockIsFree) {
  Scratch dir;
  auto state = std::move(AppState::open(dir / "s", dir / "s")).value();
  state->set_library("/lib");
  const std::uint64_t generation = state->library_generation();
  auto review = std::make_shared<FakeReview>();
  ASSERT_TRUE(state->store_review(generation, review));
  LockProbingSink sink(*state);
  EXPECT_TRUE(state->emit_if_current(generation, sink, kScanProgress, "{}"));
  EXPECT_TRUE(state->emit_if_review_current(generation, review.get(), sink, kThumbsWarmed, "{}"));
  // Not sent, not settled.
  EXPECT_FALSE(state->emit_if_current(generation + 1, sink, kScanProgress, "{}"));
  EXPECT_EQ(sink.emitted, 2);
  EXPECT_EQ(sink.settled, 2);
  EXPECT_EQ(sink.settled_unlocked, 2);
}

TEST(AppStateStressTest, AReviewIsInstalledOnlyForTheGenerationItWasBuiltFor) {
  Scratch dir;
  auto state = std::move(AppState::open(dir / "s", dir / "s")).value();
  std::atomic<bool> stop{false};
  std::atomic<int> violations{0};
  std::thread changer([&] {
    for (int i = 0; i < 2000; ++i) state->set_library("/lib" + std::to_string(i % 3));
    stop = true;
  });
  std::thread installer([&] {
    while (!stop) {
      auto review = std::make_shared<FakeReview>();
      review->groups = state->library_generation();  // the generation it was built for
      (void)state->store_review(review->groups, review);
    }
  });
  std::thread checker([&] {
    while (!stop) {
      state->with_current_review([&](const ReviewHandle& r) {
        if (r && r->group_count() != state->library_generation()) ++violations;
      });
    }
  });
  changer.join();
  installer.join();
  checker.join();
  EXPECT_EQ(violations.load(), 0);
}

}  // namespace
}  // namespace quendry::commands
