// The build's own values: the embedded page and the update endpoint and key (CMake settings).
#include "app/shell/internal/app_config.h"

#ifndef QUENDRY_UPDATE_ENDPOINT
#define QUENDRY_UPDATE_ENDPOINT ""
#endif
#ifndef QUENDRY_UPDATE_PUBLIC_KEY
#define QUENDRY_UPDATE_PUBLIC_KEY ""
#endif

namespace quendry::shell {

Result<AppConfig, std::string> build_app_config() {
  auto page = PageAssets::unpack(compressed_page_assets());
  if (!page) return err(std::move(page).error());
  return AppConfig{std::move(page).value(), QUENDRY_UPDATE_ENDPOINT, QUENDRY_UPDATE_PUBLIC_KEY};
}

}  // namespace quendry::shell
