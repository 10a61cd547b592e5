// Each check or install runs on the service's pool: the network never holds up the window.
#include "app/shell/internal/update_service.h"

#include "app/records/library_records.h"
#include "app/shell/internal/app_config.h"
#include "engine/platform/json_text.h"

namespace quendry::shell {
namespace {

// Builds one progress event. chunkLength appears only when a chunk is given, and contentLength
// carries the total when it is known. For "Started" with no known total, contentLength is written
// as null so the key is still present; other events leave it out. Example: ("Progress", 4096,
// nullopt) gives {"event":"Progress","chunkLength":4096}.
std::string progress_payload(const char* event, std::optional<std::uint64_t> chunk,
                             std::optional<std::uint64_t> total) {
  OrderedJson payload;
  payload["event"] = event;
  if (chunk) payload["chunkLength"] = *chunk;
  if (total) {
    payload["contentLength"] = *total;
  } else if (std::string_view(event) == "Started") {
    payload["contentLength"] = nullptr;
  }
  return json_dump(payload);
}

// What the page is told when no thread could take the job.
void answer_refusal(const OsError& refusal, const Deliver& deliver) {
  deliver(Answer{AnswerKind::Text, "the updater could not start its work: " + refusal.text()});
}

}  // namespace

UpdateService::UpdateService(UpdateSettings settings, EventOutlet& events)
    : settings_(std::move(settings)), events_(events) {}

ShellService UpdateService::check_service() {
  // The callable captures this, so it must not be called once the service is gone.
  return [this](std::string_view, Deliver deliver) {
    // The job keeps a copy of `deliver`: a job the pool refuses is destroyed unrun.
    auto submitted = jobs_.submit([this, deliver] {
      // A failed check delivers its error text. A check that finds no newer version stores the
      // empty optional and delivers JSON null.
      auto found = check_for_update(settings_, kAppVersion);
      if (!found) {
        deliver(Answer{AnswerKind::Text, found.error()});
        return;
      }
      // The lock guards found_, which install_service reads from other calls. It stays held until
      // the answer has been delivered.
      std::lock_guard lock(mutex_);
      found_ = *found;
      if (!found_) {
        deliver(Answer{AnswerKind::Json, "null"});
        return;
      }
      OrderedJson offer;
      offer["version"] = found_->version;
      offer["currentVersion"] = std::string(kAppVersion);
      deliver(Answer{AnswerKind::Json, json_dump(offer)});
    });
    // When the pool refuses the job, the page is still answered, on the calling thread.
    if (!submitted) answer_refusal(submitted.error(), deliver);
  };
}

ShellService UpdateService::install_service() {
  return [this](std::string_view, Deliver deliver) {
    // The offer is copied under the lock and the lock is released, so a check that finishes later
    // cannot change the offer this install uses.
    std::optional<UpdateOffer> offer;
    {
      std::lock_guard lock(mutex_);
      offer = found_;
    }
    // With no offer, the reply tells an unconfigured build (empty endpoint) apart from one whose
    // checks found nothing, or that never checked.
    if (!offer) {
      deliver(Answer{AnswerKind::Text, settings_.endpoint.empty()
                                           ? std::string(kUpdatesNotConfigured)
                                           : std::string("no update was found to install")});
      return;
    }
    // The offer is moved into the job, so the job holds its own copy whatever found_ becomes
    // afterwards.
    auto submitted = jobs_.submit([this, offer = std::move(*offer), deliver] {
      // No lock is held here: each event settles as soon as it is sent.
      const auto send = [this](const std::string& payload) {
        events_.emit("shell:update-progress", payload);
        events_.settle();
      };
      InstallProgress progress{
          [send](std::optional<std::uint64_t> total) {
            send(progress_payload("Started", std::nullopt, total));
          },
          [send](std::uint64_t chunk, std::optional<std::uint64_t> total) {
            send(progress_payload("Progress", chunk, total));
          },
          [send] { send(progress_payload("Finished", std::nullopt, std::nullopt)); }};
      // download_and_install drives the three progress callbacks, each sending one
      // shell:update-progress event. The page then gets JSON null on success, or the error text.
      auto installed = download_and_install(settings_, offer, progress);
      deliver(installed ? Answer{AnswerKind::Json, "null"}
                        : Answer{AnswerKind::Text, installed.error()});
    });
    if (!submitted) answer_refusal(submitted.error(), deliver);
  };
}

}  // namespace quendry::shell
