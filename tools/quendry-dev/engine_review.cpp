/*
 * Builds a library's review engine from its settings and root, step by step: locate the
 * fingerprint cache and dismissal file, scan and match, load dismissals, build the backend, and
 * bind it to the root. Any failing step ends the build with that step's text.
 */
#include "tools/quendry-dev/engine_review.h"

#include <utility>

#include "app/backends/engine_build.h"
#include "app/backends/engine_scan.h"
#include "app/review/store/dismissal_file.h"

namespace quendry::dev {

Result<EngineReview, std::string> build_engine_review(const std::string& settings,
                                                      const std::string& root,
                                                      const std::string& scan_id, uint64_t pool,
                                                      std::string_view cancelled_text) {
  auto cache_path = backends::fingerprint_cache_path(settings, root);
  if (!cache_path) return err(cache_path.error());
  auto dismissal_file = review::library_dismissal_file(settings, root);
  if (!dismissal_file) return err(dismissal_file.error());
  // Nothing in this function cancels the new token or reads the new progress.
  auto outcome = backends::run_scan_and_match(*cache_path, root, scan_id, pool, new_cancel_token(),
                                              pipeline::new_scan_progress());
  if (!outcome)
    return err(outcome.error().cancelled ? std::string(cancelled_text) : outcome.error().message);
  review::DismissalStore dismissals = review::load_dismissal_records(*dismissal_file);
  // Dismissals kept by device number come from the settings, not the file. They are set before the
  // store moves into the backend.
  dismissals.kept_by_device_number = review::device_number_dismissals(settings, root);
  auto engine = backends::build_engine_backend(*outcome, std::move(dismissals));
  if (auto bound = backends::bind_library_root(*engine, root); !bound)
    return err("could not resolve the library folder: " + bound.error().text());
  return EngineReview{std::move(engine), std::move(*cache_path)};
}

}  // namespace quendry::dev
