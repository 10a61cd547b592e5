// The configuration compiled into the program, built once at start.
#pragma once

#include <string>
#include <string_view>

#include "app/shell/page_assets.h"
#include "engine/platform/result.h"

namespace quendry::shell {

inline constexpr std::string_view kProductName = "Quendry Photo Cleaner";
inline constexpr std::string_view kIdentifier = "dev.brevalith.app";
inline constexpr std::string_view kPageUri = "app://localhost/index.html";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 840;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;
inline constexpr std::string_view kUpdateManifestPath = "/quendry/store/latest.json";

struct AppConfig {
  PageAssets page;
  std::string update_endpoint;    // empty: updates are not configured in this build
  std::string update_public_key;  // base64 of a minisign public-key file
};

// Unpacks the page and takes the build's update settings.
Result<AppConfig, std::string> build_app_config();

}  // namespace quendry::shell
