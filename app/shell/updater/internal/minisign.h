// Checking a minisign signature (Ed25519) over downloaded bytes, in both of the tool's forms:
// the prehashed one (BLAKE2b-512 of the file is signed) and the legacy one (the file itself).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/platform/result.h"

namespace quendry::shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The text of a minisign public-key file (an untrusted comment line, then the key line).
Result<MinisignKey, std::string> parse_minisign_key_file(std::string_view text);
// The key as the build stores it: base64 of the public-key file's text.
Result<MinisignKey, std::string> decode_minisign_key(std::string_view base64_of_file);

// Checks the text of a .minisig file against `data`: the key id, the signature and the trusted
// comment's global signature must all hold.
Result<void, std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file,
                                          std::string_view data);

// Base64 (standard alphabet, padded) to bytes; none on any malformed input.
Result<std::string, std::string> decode_base64(std::string_view text);

}  // namespace quendry::shell
