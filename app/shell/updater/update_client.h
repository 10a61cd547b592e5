// Finding a newer signed release and installing it over the program file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/result.h"

namespace quendry::shell {

inline constexpr std::size_t kManifestMaxBytes = 64 * 1024;
inline constexpr std::size_t kUpdateMaxBytes = 256 * 1024 * 1024;
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
inline constexpr std::string_view kUpdatesNotConfigured =
    "updates are not configured in this build";

struct UpdateSettings {
  std::string endpoint;    // "https://host[:port]"; the manifest path is added
  std::string public_key;  // base64 of a minisign public-key file
  std::string ca_file;     // empty: the system's certificate store
  std::string target;      // empty: the running program's file
};

struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;  // base64 of the .minisig file
};

// The manifest {"version", "platforms": {"linux-x86_64": {"url", "signature"}}}.
Result<UpdateOffer, std::string> parse_update_manifest(std::string_view json);
// Whether `candidate` is a strictly newer version than `current` (dotted numbers, an optional
// "-" pre-release ranking below its release); none when either cannot be read.
std::optional<bool> is_newer_version(std::string_view candidate, std::string_view current);

// None when the manifest offers no strictly newer version.
Result<std::optional<UpdateOffer>, std::string> check_for_update(const UpdateSettings& settings,
                                                                 std::string_view current_version);

struct InstallProgress {
  std::function<void(std::optional<std::uint64_t> total)> started;
  std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)> progress;
  std::function<void()> finished;  // the download is complete; checking and installing follow
};

// Downloads the offer, checks its signature, then replaces the target through a temporary file
// beside it. Any failure leaves the target as it was and no temporary behind.
Result<void, std::string> download_and_install(const UpdateSettings& settings,
                                               const UpdateOffer& offer,
                                               const InstallProgress& progress);

}  // namespace quendry::shell
