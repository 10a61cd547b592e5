// The application's fixed answers.
#include "app/records/library_records.h"

namespace quendry {

const char* const kAppVersion = QUENDRY_VERSION;  // set by the build

AppVersionDto app_version_dto() {
  return AppVersionDto{kAppVersion, kAppIdentifier};
}

CapabilitiesDto capabilities_dto() {
  return CapabilitiesDto{
      {"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff"},
      {"heic", "heif", "avif", "raw", "dng", "cr2", "nef", "arw"},
  };
}

}  // namespace quendry
