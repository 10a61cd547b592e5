// Records that describe the selected library, the remembered libraries and the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/wire_enums.h"

namespace quendry {

struct LibraryDto {
  std::string root;
  std::string library_id;  // "lib-" + 16 lower-case hex digits of the root's FNV-1a hash
  bool network_volume = false;
  std::optional<std::string> no_recycle_bin;  // none when the volume has a trash, and for a demo
  std::optional<NoTrashKind> no_recycle_bin_kind;  // why, when no_recycle_bin says why not
  // What is not remembered of this library, its disk having no name that lasts across mounts;
  // none when it has one, and for a demo
  std::optional<std::string> not_remembered;
  bool operator==(const LibraryDto&) const = default;
};

struct RememberedLibrary {
  std::string root;
  std::int64_t last_opened_unix = 0;
  bool operator==(const RememberedLibrary&) const = default;
};

struct AppVersionDto {
  std::string version;
  std::string identifier;
  bool operator==(const AppVersionDto&) const = default;
};

struct TrashCheckDto {
  bool ok = false;
  std::string detail;
  bool operator==(const TrashCheckDto&) const = default;
};

struct CapabilitiesDto {
  std::vector<std::string> accepted_extensions;
  std::vector<std::string> known_unsupported;
  bool operator==(const CapabilitiesDto&) const = default;
};

// The program's version: the project version of the top CMakeLists.txt.
extern const char* const kAppVersion;
inline constexpr const char* kAppIdentifier = "dev.brevalith.app";

AppVersionDto app_version_dto();
// The file kinds compared and those recognised but not compared; built afresh on every call.
CapabilitiesDto capabilities_dto();

}  // namespace quendry
