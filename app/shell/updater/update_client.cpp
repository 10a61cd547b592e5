// The update check and install. The signature is checked on the downloaded bytes in memory
// before anything touches the target.
#include "app/shell/updater/update_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/shell/updater/internal/https_fetch.h"
#include "app/shell/updater/internal/minisign.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/os_error.h"
#include "engine/platform/syscalls.h"

namespace quendry::shell {
namespace {

// A parsed version: the dot-separated numbers in order, and the text after the first dash.
struct Version {
  std::vector<std::uint64_t> numbers;
  std::string pre_release;  // empty for a release
};

// Parses "[v]N(.N)*[-pre]" and gives none when any part is not a plain unsigned decimal. Example:
// "v1.10.0-rc.1" gives numbers {1, 10, 0} and pre_release "rc.1".
std::optional<Version> read_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  Version out;
  // Only the first dash splits, so "1.0-beta-2" has pre_release "beta-2". A trailing dash with
  // nothing after it is refused.
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    out.pre_release = std::string(text.substr(dash + 1));
    if (out.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::uint64_t number = 0;
    // from_chars must consume the whole part and fit in 64 bits. So "1a", "+1", an empty part (as
    // in "1..2", "1." or an empty string) and an overflowing number all make the version
    // unreadable.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    out.numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

// Resolves the /proc/self/exe link to the path of the running executable.
Result<std::string, std::string> program_file() {
  auto path = sys::readlink("/proc/self/exe");
  if (!path) return err(fmt::format("the program's own file is unknown: {}", path.error().text()));
  return std::move(path).value();
}

}  // namespace

std::optional<bool> is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = read_version(candidate);
  const auto b = read_version(current);
  if (!a || !b) return std::nullopt;
  // Missing trailing parts count as 0, so "1.2" and "1.2.0" compare equal on their numbers.
  const std::size_t parts = std::max(a->numbers.size(), b->numbers.size());
  for (std::size_t i = 0; i < parts; ++i) {
    const std::uint64_t x = i < a->numbers.size() ? a->numbers[i] : 0;
    const std::uint64_t y = i < b->numbers.size() ? b->numbers[i] : 0;
    if (x != y) return x > y;
  }
  // With equal numbers, a release outranks any pre-release: "1.2.0" is newer than "1.2.0-rc1", and
  // not the reverse.
  if (a->pre_release.empty() != b->pre_release.empty()) return a->pre_release.empty();
  // Two pre-releases compare as plain strings, so "beta" beats "alpha". Equal versions give false.
  return a->pre_release > b->pre_release;
}

Result<UpdateOffer, std::string> parse_update_manifest(std::string_view json) {
  // Parsing without exceptions turns malformed JSON into a discarded value, which fails the object
  // check below as invalid.
  const auto manifest = nlohmann::json::parse(json, nullptr, false);
  const auto invalid = [] { return err(std::string("the update manifest is invalid")); };
  if (!manifest.is_object()) return invalid();
  const auto version = manifest.find("version");
  const auto platforms = manifest.find("platforms");
  if (version == manifest.end() || !version->is_string() || platforms == manifest.end() ||
      !platforms->is_object()) {
    return invalid();
  }
  // Only the kUpdatePlatform entry is read. Its absence gets its own message rather than
  // "invalid".
  const auto platform = platforms->find(std::string(kUpdatePlatform));
  if (platform == platforms->end()) {
    return err(fmt::format("the update manifest offers nothing for {}", kUpdatePlatform));
  }
  const auto url = platform->find("url");
  const auto signature = platform->find("signature");
  if (!platform->is_object() || url == platform->end() || !url->is_string() ||
      signature == platform->end() || !signature->is_string()) {
    return invalid();
  }
  return UpdateOffer{version->get<std::string>(), url->get<std::string>(),
                     signature->get<std::string>()};
}

Result<std::optional<UpdateOffer>, std::string> check_for_update(const UpdateSettings& settings,
                                                                 std::string_view current_version) {
  if (settings.endpoint.empty() || settings.public_key.empty()) {
    return err(std::string(kUpdatesNotConfigured));
  }
  std::string endpoint = settings.endpoint;
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  // The manifest body is capped at kManifestMaxBytes and fetched with no chunk callback.
  FetchOptions fetch{kManifestMaxBytes, settings.ca_file, nullptr};
  QUENDRY_TRY_ASSIGN(const std::string body,
                     https_get(endpoint + "/quendry/store/latest.json", fetch));
  QUENDRY_TRY_ASSIGN(UpdateOffer offer, parse_update_manifest(body));
  const auto newer = is_newer_version(offer.version, current_version);
  if (!newer)
    return err(fmt::format("the update manifest's version is unreadable: {}", offer.version));
  // An equal version is not newer, so a manifest naming the running version yields no offer.
  if (!*newer) return std::optional<UpdateOffer>{};
  return std::optional<UpdateOffer>{std::move(offer)};
}

Result<void, std::string> download_and_install(const UpdateSettings& settings,
                                               const UpdateOffer& offer,
                                               const InstallProgress& progress) {
  // The key and the signature are decoded before anything is downloaded, so a bad configuration or
  // manifest fails without network traffic.
  if (settings.public_key.empty()) return err(std::string(kUpdatesNotConfigured));
  QUENDRY_TRY_ASSIGN(const MinisignKey key, decode_minisign_key(settings.public_key));
  auto signature = decode_base64(offer.signature);
  if (!signature) return err(std::string("the update signature is not valid base64"));
  std::string target = settings.target;
  if (target.empty()) {
    QUENDRY_TRY_ASSIGN(target, program_file());
  }
  // The target is checked before the download, so a missing or unreadable target fails early. Its
  // mode is reused for the replacement.
  const auto info = sys::stat(target);
  if (!info) return err(fmt::format("cannot read {}: {}", target, info.error().text()));

  // Set by the first chunk callback, so started fires once, with the total known at that point.
  bool announced = false;
  FetchOptions fetch{kUpdateMaxBytes, settings.ca_file,
                     [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
                       if (!announced) {
                         announced = true;
                         if (progress.started) progress.started(total);
                       }
                       if (progress.progress) progress.progress(chunk, total);
                     }};
  QUENDRY_TRY_ASSIGN(const std::string bytes, https_get(offer.url, fetch));
  // When no chunk was reported, as with an empty body, started still fires with no total.
  // Observers thus see started before finished.
  if (!announced && progress.started) progress.started(std::nullopt);
  if (progress.finished) progress.finished();

  // The signature is checked on the bytes held in memory. The target is written only after this
  // check passes.
  QUENDRY_TRY(verify_minisign(key, *signature, bytes));
  AtomicWriteOptions write;
  // Keeps the permission bits, setuid, setgid and sticky included, so an executable target stays
  // executable.
  write.mode = info->st_mode & 07777;
  auto written = write_file_atomically(target, bytes, write);
  // A write error that still reports the new content in place counts as installed. Any other write
  // error is returned.
  if (!written && !written.error().content_in_place()) {
    return err(fmt::format("cannot replace {}: {}", target, written.error().os.text()));
  }
  return {};
}

}  // namespace quendry::shell
