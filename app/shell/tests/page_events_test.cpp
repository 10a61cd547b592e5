// Events reach the main loop in the order each thread emitted them, and a scan event whose
// library was replaced before it arrived there is dropped.
#include "app/shell/internal/page_events.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/internal/drop_target.h"

namespace quendry::shell {
namespace {

// Dispatch declines everything and no image is rendered. library_generation reads an atomic the
// test can bump to stand for a newly selected library.
class FakeCommands final : public CommandPort {
 public:
  bool dispatch(std::string_view, std::string_view, Deliver) override { return false; }
  std::uint64_t library_generation() const override { return generation.load(); }
  std::optional<std::string> render_image(ImageKind, std::uint64_t) override { return {}; }
  std::atomic<std::uint64_t> generation{0};
};

// The defaulted == lets a whole sequence of deliveries be compared at once.
struct Delivered {
  std::string name;
  std::string payload;
  bool operator==(const Delivered&) const = default;
};

void run_main_loop_until_idle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Events emitted to the page, as the page receives them once the main loop has run.
class PageEventsTest : public ::testing::Test {
 protected:
  // Delivery appends to `seen` only when the main loop runs, so it is read only after a drain.
  void SetUp() override {
    events.set_commands(&commands);
    events.set_delivery([this](const std::string& n, const std::string& p) {
      seen.push_back({n, p});
    });
  }

  MainLoopQueue main_loop;
  FakeCommands commands;
  PageEvents events{main_loop};
  std::vector<Delivered> seen;
};

// Four threads send 500 events each, 2000 in all. Threads may interleave freely; only each
// thread's own order is checked.
TEST_F(PageEventsTest, EachThreadsEventsArriveInOrder) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        events.emit("scan-progress", std::to_string(t) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  run_main_loop_until_idle();

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  // next[t] is the index expected next from thread t. A payload "2:17" must arrive while next[2]
  // is 17.
  std::vector<int> next(kThreads, 0);
  for (const auto& event : seen) {
    const auto colon = event.payload.find(':');
    const auto thread = std::stoul(event.payload.substr(0, colon));
    EXPECT_EQ(std::stoi(event.payload.substr(colon + 1)), next[thread]++) << event.payload;
  }
}

// The two scan events sent under generation 0 arrive when it is 1, so they are dropped. The
// drag-drop event is kept because it is not a scan event, and "new" was sent under 1.
TEST_F(PageEventsTest, ScanEventsOfAReplacedLibraryAreDropped) {
  events.emit("scan-progress", "old");
  events.emit("scan-complete", "old");
  events.emit("shell:drag-drop", "kept");
  // The bump comes before any loop turn, so nothing has been delivered yet.
  commands.generation = 1;  // another library selected before the loop ran
  events.emit("scan-progress", "new");
  run_main_loop_until_idle();

  EXPECT_EQ(seen, (std::vector<Delivered>{{"shell:drag-drop", "kept"}, {"scan-progress", "new"}}));
}

// Only file URIs are kept, percent-decoded into raw bytes. Comment lines and other schemes are
// dropped, and the lines are split on CRLF.
TEST(DropTargetTest, UriListsGiveLocalPathsOnly) {
  EXPECT_EQ(paths_of_uri_list("file:///photos/a%20b.jpg\r\n# a comment\r\nhttps://example.com/x\r\n"
                              "file:///photos/%C3%A9t%C3%A9\r\n"),
            (std::vector<std::string>{"/photos/a b.jpg", "/photos/\xc3\xa9t\xc3\xa9"}));
  EXPECT_TRUE(paths_of_uri_list("").empty());
  // Paths are quoted as JSON strings with the quote escaped, and an empty list gives [].
  EXPECT_EQ(drag_drop_payload("drop", {"/a\"b", "/c"}),
            R"({"type":"drop","paths":["/a\"b","/c"]})");
  EXPECT_EQ(drag_drop_payload("leave", {}), R"({"type":"leave","paths":[]})");
}

}  // namespace
}  // namespace quendry::shell
