// Production wiring of the scan services.
#include "app/commands/default_services.h"

#include <utility>

#include "app/backends/demo_backend.h"
#include "app/backends/engine_build.h"
#include "app/backends/engine_scan.h"
#include "app/commands/internal/thumb_warmup.h"
#include "app/review/store/dismissal_file.h"
#include "engine/pipeline/comparison_pool.h"

namespace quendry::commands {
namespace {

// Keeps a finished match until build_and_bind turns it into an engine back end bound to the
// library root.
class EngineMatchedScan final : public MatchedScan {
 public:
  explicit EngineMatchedScan(pipeline::MatchOutcome outcome) : outcome_(std::move(outcome)) {}

  Result<ReviewHandle, std::string> build_and_bind(review::DismissalStore store,
                                                   const std::string& root) override {
    // The engine is built first, then bound. When binding fails, its error text is returned, and
    // the built engine is released with the local unique pointer.
    auto engine = backends::build_engine_backend(outcome_, std::move(store));
    if (auto bound = backends::bind_library_root(*engine, root); !bound)
      return err(bound.error().text());
    return ReviewHandle(std::move(engine));
  }

 private:
  pipeline::MatchOutcome outcome_;
};

// Forwards each ScanEngine call to the backends and pipeline functions, with no state of its own.
class EngineScanEngine final : public ScanEngine {
 public:
  Result<std::string, std::string> fingerprint_cache_path(const std::string& data_dir,
                                                          const std::string& root) override {
    return backends::fingerprint_cache_path(data_dir, root);
  }
  std::uint64_t calibrate_pool_size() override { return pipeline::calibrate_pool_size(); }
  ScanRunResult run_scan_and_match(const RealScanInputs& in) override {
    // Success wraps the outcome for a later build. A cancelled error becomes ScanCancelled. Any
    // other error becomes its message.
    auto result = backends::run_scan_and_match(in.cache_path, in.root, in.scan_id, in.pool_size,
                                               in.cancel, in.progress);
    if (result) return std::make_unique<EngineMatchedScan>(std::move(result).value());
    if (result.error().cancelled) return ScanCancelled{};
    return std::move(result).error().message;
  }
};

}  // namespace

std::shared_ptr<ScanEngine> engine_scan_engine() {
  return std::make_shared<EngineScanEngine>();
}

// run_points reaches only the plan operations; the scan services do not receive it.
CommandServices default_command_services(PointHook run_points) {
  CommandServices services;
  services.plans = plan_library_operations(std::move(run_points));
  services.scan.engine = engine_scan_engine();
  // The demo builder hands the dismissal store to a DemoBackend.
  services.scan.build_demo_backend = [](review::DismissalStore store) -> ReviewHandle {
    return std::make_shared<backends::DemoBackend>(std::move(store));
  };
  // The warm-up starter is installed here along with the scan engine and the demo builder.
  services.scan.start_warmup = thumb_warmup_starter();
  return services;
}

}  // namespace quendry::commands
