// The minisign file formats: a key line is base64 of "Ed" + key id (8) + public key (32); a
// signature line is base64 of "Ed" or "ED" + key id (8) + signature (64), followed by a trusted
// comment and base64 of the signature over (signature || trusted comment).
#include "app/shell/updater/internal/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace quendry::shell {
namespace {

// Starts the third line of a signature file; the text after it is what the global signature
// covers.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits on '\n' and drops one trailing '\r' per line. A final newline adds no empty last line:
// "a\nb\n" gives {"a","b"}, while "a\n\nb" gives {"a","","b"}. The views point into text, so text
// must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// sodium_init runs once; a negative result is remembered for every later call.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string, std::string> decode_base64(std::string_view text) {
  // Each 4 characters decode to at most 3 bytes, with 3 bytes spare; 56 characters, for example,
  // leave room for 45 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  const char* end = nullptr;
  // Empty text is refused before reaching libsodium. No characters may be skipped, and end must
  // reach the last character, so trailing junk fails.
  if (text.empty() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return err(std::string("malformed base64"));
  }
  out.resize(size);
  return out;
}

Result<MinisignKey, std::string> parse_minisign_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return err(std::string("the update key is not a minisign public key"));
  }
  auto raw = decode_base64(lines[1]);
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the public key.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return err(std::string("the update key is not a minisign public key"));
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignKey, std::string> decode_minisign_key(std::string_view base64_of_file) {
  auto text = decode_base64(base64_of_file);
  // The key is decoded in two layers: base64 of the file's text here, then the key line's own
  // base64 inside parse_minisign_key_file.
  if (!text) return err(std::string("the update key is not valid base64"));
  return parse_minisign_key_file(*text);
}

Result<void, std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file,
                                          std::string_view data) {
  if (!sodium_ready()) return err(std::string("the signature library cannot start"));
  const auto lines = lines_of(signature_file);
  // The four lines are the untrusted comment, the signature line, the trusted comment and the
  // global signature.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return err(std::string("the update signature is malformed"));
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The global signature
  // alone is 64 bytes.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return err(std::string("the update signature is malformed"));
  }
  const std::string algorithm = raw->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return err(std::string("the update signature uses an unknown algorithm"));
  }
  // A key-id mismatch gets its own message before any signature work. A matching id still has to
  // verify under public_key.
  if (std::memcmp(raw->data() + 2, key.key_id.data(), 8) != 0) {
    return err(std::string("the update was signed with another key"));
  }
  const auto* signature = reinterpret_cast<const unsigned char*>(raw->data() + 10);
  std::string message;
  // "ED" signs the unkeyed generichash (BLAKE2b) of the data at its maximum length of 64 bytes;
  // "Ed" signs the data itself.
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  } else {
    message.assign(data);
  }
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.public_key.data()) != 0) {
    return err(std::string("the update's signature does not match"));
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix. Changing the comment, or pairing it with another signature, therefore fails here.
  std::string signed_comment(raw->data() + 10, 64);
  signed_comment += lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.public_key.data()) != 0) {
    return err(std::string("the update signature's trusted comment does not match"));
  }
  return {};
}

}  // namespace quendry::shell
