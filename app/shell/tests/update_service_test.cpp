// The updater's page services: their jobs end before the service does, and a job the system
// gives no thread is answered at once with the refusal.
#include "app/shell/internal/update_service.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/platform/os_error.h"
#include "engine/platform/testing/thread_refusal.h"

namespace quendry::shell {
namespace {

class NoEvents final : public EventOutlet {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

// Where an answer lands; shared with the deliver callback, which may run on a pool thread.
struct Answers {
  std::mutex mutex;  // guards got
  std::optional<Answer> got;
  Deliver deliver() {
    return [this](Answer a) {
      std::lock_guard lock(mutex);
      got = std::move(a);
    };
  }
  std::optional<Answer> taken() {
    std::lock_guard lock(mutex);
    return got;
  }
};

TEST(UpdateServiceTest, AServiceThatGoesWaitsForItsCheckToAnswer) {
  NoEvents events;
  auto answers = std::make_shared<Answers>();
  {
    UpdateService service(UpdateSettings{}, events);
    service.check_service()("{}", answers->deliver());
  }  // the check reads the service's settings: it must have ended here
  const auto got = answers->taken();
  ASSERT_TRUE(got.has_value()) << "the check was still running after its service was gone";
  EXPECT_EQ(got->kind, AnswerKind::Text);
  EXPECT_EQ(got->body, kUpdatesNotConfigured);
}

TEST(UpdateServiceTest, ACheckTheSystemGivesNoThreadIsAnsweredWithTheRefusal) {
  NoEvents events;
  UpdateService service(UpdateSettings{}, events);
  auto answers = std::make_shared<Answers>();
  {
    quendry::testing::ScopedThreadRefusal refused(0);
    service.check_service()("{}", answers->deliver());
    const auto got = answers->taken();
    ASSERT_TRUE(got.has_value()) << "a refused check must be answered before the call returns";
    EXPECT_EQ(got->kind, AnswerKind::Text);
    EXPECT_EQ(got->body, "the updater could not start its work: " + OsError{EAGAIN}.text());
  }
}

}  // namespace
}  // namespace quendry::shell
