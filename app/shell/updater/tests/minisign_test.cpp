// Signatures made by minisign itself are accepted in both forms, and every kind of tampering is
// refused.
#include "app/shell/updater/internal/minisign.h"

#include <gtest/gtest.h>

#include "app/shell/updater/tests/signing_fixture.h"

namespace quendry::shell {
namespace {

using namespace testing_support;
using quendry::testing::read_file;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// Rebuilds text with the line at index replaced and every '\n' kept; an index past the end changes
// nothing. For example, ("a\nb", 1, "c") gives "a\nc".
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; at <= text.size(); ++i) {
    const auto end = text.find('\n', at);
    const std::string current =
        text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    out += i == index ? line : current;
    if (end == std::string::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

// Returns the line at index without its '\n'. Callers pass only indexes that exist.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

class MinisignTest : public ::testing::Test {
 protected:
  // Two key pairs let a signature be tried against the wrong key. The signed data is 100000
  // pattern bytes.
  void SetUp() override {
    signer_ = make_minisign_pair(scratch_.path(), "signer");
    other_ = make_minisign_pair(scratch_.path(), "other");
    data_ = scratch_ / "program";
    write_file(data_, quendry::testing::pattern_bytes(100000, 7));
  }
  // Goes through the configured-key path, base64 of the whole .pub file. A decode failure is
  // recorded, and a default key is returned so the test can go on.
  MinisignKey key_of(const MinisignPair& pair) {
    auto key = decode_minisign_key(base64_of(read_file(pair.public_file)));
    if (!key) ADD_FAILURE() << key.error();
    return key.value_or(MinisignKey{});
  }

  Scratch scratch_;
  MinisignPair signer_;
  MinisignPair other_;
  std::string data_;
};

TEST_F(MinisignTest, ConfiguredKeyIsBase64OfTheKeyFile) {
  const std::string file = read_file(signer_.public_file);
  const std::string configured = base64_of(file);
  // 152 characters when the comment spells the key id with all 16 digits; minisign drops
  // leading zeros there, so a few keys come out shorter.
  EXPECT_LE(configured.size(), 152u);
  // The key-id digits end the comment line. The 152-character length is only exact when 11
  // characters of "public key " plus 16 digits reach the newline.
  if (file.find("public key ") + 11 + 16 == file.find('\n')) {
    EXPECT_EQ(configured.size(), 152u);
  }
  EXPECT_TRUE(decode_minisign_key(configured));
  // A key line cut short is refused. (Cutting the base64 text instead is not the same test: for
  // some key file lengths its last four characters hold only the final line feed.)
  EXPECT_FALSE(decode_minisign_key(base64_of(file.substr(0, file.size() - 4))));
  EXPECT_FALSE(decode_minisign_key(base64_of("untrusted comment: x\nRWQ=\n")));
}

TEST_F(MinisignTest, SignaturesAreCheckedAgainstKeyDataAndTrustedComment) {
  const std::string prehashed = minisign_signature(signer_, data_, SignForm::Prehashed);
  const std::string legacy = minisign_signature(signer_, data_, SignForm::Legacy);
  const std::string data = read_file(data_);
  std::string flipped = data;
  // One bit in the middle of the data should break the signatures of both forms.
  flipped[5000] = static_cast<char>(flipped[5000] ^ 0x01);

  auto raw = decode_base64(line_of(prehashed, 1)).value();
  // Byte 1 is the algorithm's second letter; changing it leaves neither "Ed" nor "ED" while the
  // line still decodes to 74 bytes.
  raw[1] = 'x';
  const std::string unknown_algorithm = replace_line(prehashed, 1, base64_of(raw));
  const std::string line = line_of(prehashed, 1);
  // Dropping the last 4 characters removes one whole base64 group, so the line still decodes, but
  // to 72 bytes instead of 74.
  const std::string truncated = replace_line(prehashed, 1, line.substr(0, line.size() - 4));
  // The file signature still holds here, so only the global signature check can refuse it.
  const std::string comment_changed = replace_line(prehashed, 2, "trusted comment: release!");

  struct Case {
    const char* name;
    MinisignKey key;
    std::string signature;
    std::string data;
    bool valid;
  };
  const Case cases[] = {
      {"prehashed", key_of(signer_), prehashed, data, true},
      {"legacy", key_of(signer_), legacy, data, true},
      {"prehashed, flipped byte", key_of(signer_), prehashed, flipped, false},
      {"legacy, flipped byte", key_of(signer_), legacy, flipped, false},
      {"other key", key_of(other_), prehashed, data, false},
      {"changed trusted comment", key_of(signer_), comment_changed, data, false},
      {"unknown algorithm", key_of(signer_), unknown_algorithm, data, false},
      {"truncated base64", key_of(signer_), truncated, data, false},
      {"empty signature file", key_of(signer_), "", data, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(verify_minisign(c.key, c.signature, c.data)), c.valid) << c.name;
  }
}

// The key id is copied from the signer, so the id check passes and only the Ed25519 check can
// refuse.
TEST_F(MinisignTest, OtherKeyWithTheSameIdIsStillRefused) {
  const std::string signature = minisign_signature(signer_, data_, SignForm::Prehashed);
  MinisignKey forged = key_of(other_);
  forged.key_id = key_of(signer_).key_id;
  EXPECT_FALSE(verify_minisign(forged, signature, read_file(data_)));
}

}  // namespace
}  // namespace quendry::shell
