// The shell's command port over the command layer: AppState in the settings folder, the
// dispatcher with the program's services, events forwarded to the page.
#include <memory>
#include <utility>

#include "app/commands/app_state.h"
#include "app/commands/default_services.h"
#include "app/commands/dispatcher.h"
#include "app/commands/responder.h"
#include "app/commands/review_images.h"
#include "app/shell/internal/command_port.h"

namespace quendry::shell {
namespace {

// Maps each command-layer kind to the shell kind of the same name. Text, and any value the switch
// does not name, reaches the final return and becomes Text.
AnswerKind kind_of(commands::AnswerKind kind) {
  switch (kind) {
    case commands::AnswerKind::Json:
      return AnswerKind::Json;
    case commands::AnswerKind::Bytes:
      return AnswerKind::Bytes;
    case commands::AnswerKind::Error:
      return AnswerKind::Error;
    case commands::AnswerKind::Text:
      break;
  }
  return AnswerKind::Text;
}

// Passes each emit and settle straight to the shell's outlet. It holds only a reference, so the
// outlet must outlive the port.
class ForwardingSink final : public commands::EventSink {
 public:
  explicit ForwardingSink(EventOutlet& outlet) : outlet_(outlet) {}
  void emit(std::string_view name, const std::string& payload) noexcept override {
    outlet_.emit(name, payload);
  }
  void settle() noexcept override { outlet_.settle(); }

 private:
  EventOutlet& outlet_;
};

class CommandLayerPort final : public CommandPort {
 public:
  // Members are built in declaration order: state_, then sink_, then dispatcher_. The dispatcher
  // is handed *state_ and sink_, so moving either field below dispatcher_ would give it an empty
  // pointer or an unbuilt sink.
  CommandLayerPort(std::unique_ptr<commands::AppState> state, EventOutlet& events,
                   PointHook run_points)
      : state_(std::move(state)),
        sink_(events),
        dispatcher_(*state_, sink_, commands::default_command_services(std::move(run_points))) {}

  // The Deliver is moved into a shared slot that the responder's callback captures, so this method
  // can still reach it after handing the responder over. Clearing the slot on a false return keeps
  // the CommandPort rule that deliver is never called for an unknown name.
  bool dispatch(std::string_view name, std::string_view args_json, Deliver deliver) override {
    // When the name is no command the responder stays ours and must not answer on its way out.
    auto target = std::make_shared<Deliver>(std::move(deliver));
    commands::Responder responder(std::string(name), [target](commands::Answer answer) {
      // An answer is forwarded only while the slot still holds a function. Its kind is translated
      // and its body moved into the shell's Answer.
      if (*target) (*target)(Answer{kind_of(answer.kind), std::move(answer.body), answer.call});
    });
    if (dispatcher_.dispatch(name, args_json, responder)) return true;
    *target = nullptr;
    return false;
  }

  std::uint64_t library_generation() const override { return state_->library_generation(); }

  std::optional<std::string> selected_library_root() const override {
    return state_->selected_root();
  }

  // Thumbnail maps to the command layer's Thumbnail, and every other ImageKind maps to Preview.
  std::optional<std::string> render_image(ImageKind kind, std::uint64_t item_id) override {
    return commands::render_review_image(*state_,
                                         kind == ImageKind::Thumbnail
                                             ? commands::ReviewImage::Thumbnail
                                             : commands::ReviewImage::Preview,
                                         item_id);
  }

 private:
  std::unique_ptr<commands::AppState> state_;
  ForwardingSink sink_;
  commands::Dispatcher dispatcher_;
};

}  // namespace

// On failure, AppState's error is returned as it stands and no port is built. On success,
// ownership of the state moves into the port.
Result<std::unique_ptr<CommandPort>, std::string> open_command_port(const std::string& settings_dir,
                                                                    const std::string& data_dir,
                                                                    EventOutlet& events,
                                                                    PointHook run_points) {
  auto state = commands::AppState::open(settings_dir, data_dir);
  if (!state) return err(std::move(state).error());
  return std::unique_ptr<CommandPort>(
      std::make_unique<CommandLayerPort>(std::move(state).value(), events, std::move(run_points)));
}

}  // namespace quendry::shell
