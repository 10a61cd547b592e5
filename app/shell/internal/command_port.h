// What the shell needs of the layer below it: a command entry point that answers each call once,
// the current library generation, and rendered pictures for the image schemes. The command layer
// implements these; the shell knows nothing else of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/internal/image_request.h"
#include "engine/platform/fault_points.h"
#include "engine/platform/result.h"

namespace quendry::shell {

enum class AnswerKind {
  Json,   // body: compact JSON text of the reply
  Bytes,  // body: a binary record, sent as it stands
  Error,  // body: compact JSON text of the error object
  Text,   // body: a plain text (not JSON-encoded)
};

struct Answer {
  AnswerKind kind = AnswerKind::Json;
  std::string body;
  // The asynchronous call the answer is for (0: none): the envelope names it, so that the page
  // can say it has the answer.
  std::uint64_t call = 0;
};

// Takes the one answer of one call; may be called from any thread.
using Deliver = std::function<void(Answer)>;

// Where the command layer sends events; thread-safe and never blocking.
class EventOutlet {
 public:
  virtual ~EventOutlet() = default;
  virtual void emit(std::string_view name, const std::string& payload_json) noexcept = 0;
  // Called by a sender after its emits, on the same thread, once it holds no lock: a test's hold
  // on the sender waits here, never in emit.
  virtual void settle() noexcept {}
};

class CommandPort {
 public:
  virtual ~CommandPort() = default;
  // True when `name` is a command: `deliver` is then called exactly once, now or later, on any
  // thread. False for any other name: `deliver` is never called.
  virtual bool dispatch(std::string_view name, std::string_view args_json, Deliver deliver) = 0;
  // The library generation now; an event sent under an older one is stale.
  virtual std::uint64_t library_generation() const = 0;
  // The selected library's root as it was chosen, or none (the folder picker opens there).
  virtual std::optional<std::string> selected_library_root() const { return std::nullopt; }
  // The rendered WebP picture of an item of the current review, or none. Runs on a render
  // thread, never on the event loop.
  virtual std::optional<std::string> render_image(ImageKind kind, std::uint64_t item_id) = 0;
};

// Builds the application state in the settings and data folders (creating them) and the command
// layer over it. The error is the file-system error's text.
// `run_points` is called at the named points of each removal run (the empty hook, but for a
// test's hold under automation).
using OpenCommandPort = std::function<Result<std::unique_ptr<CommandPort>, std::string>(
    const std::string& settings_dir, const std::string& data_dir, EventOutlet& events,
    PointHook run_points)>;

// The command layer the program is built with.
Result<std::unique_ptr<CommandPort>, std::string> open_command_port(const std::string& settings_dir,
                                                                    const std::string& data_dir,
                                                                    EventOutlet& events,
                                                                    PointHook run_points);

}  // namespace quendry::shell
