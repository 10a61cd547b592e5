// `quendry-dev canon` and `descriptor`: the JSON shape, decoding by content whatever the file
// name, and the error line with exit status 1.
#include <gtest/gtest.h>

#include "engine/decode/decode.h"
#include "engine/decode/testing/image_gen.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::decode {
namespace {

using quendry::testing::DevRun;
using quendry::testing::run_dev;

// SetUp fails each test when the dev tool is absent; a fatal failure in SetUp keeps the test body
// from running.
class DevToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  }
  // Writes the bytes under the given name in the scratch folder and returns the full path; the
  // result of write_file is not checked.
  std::string put(const char* name, const testing::Bytes& bytes) {
    const std::string path = scratch_ / name;
    testing::write_file(path, bytes);
    return path;
  }
  quendry::testing::Scratch scratch_;
};

// The same pixels are given as PNG under a JPEG name and as BMP with no extension, so both must be
// decoded by their content.
TEST_F(DevToolTest, CanonPrintsDigestAndFourRotationsDecodedByContent) {
  const testing::Rgba photo = testing::scene(64, 48, 9);
  // PNG bytes under a JPEG name, and the same pixels as a BMP under no extension.
  DevRun a = run_dev({"canon", put("photo.jpg", testing::encode_png(photo))});
  DevRun b = run_dev({"canon", put("photo", testing::encode_bmp24(photo))});
  ASSERT_EQ(a.exit_code, 0) << a.out;
  ASSERT_EQ(b.exit_code, 0) << b.out;
  // Parsing is asked not to throw, so bad output shows up as a discarded value, checked next.
  OrderedJson j = OrderedJson::parse(a.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << a.out;
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"rgba_sha256", "icc_converted", "orientation",
                                            "featureless", "rotations"}));
  // The digest is 64 characters, the hex form of a 32-byte SHA-256.
  EXPECT_EQ(j["rgba_sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(j["orientation"], 1);
  EXPECT_EQ(j["icc_converted"], false);
  EXPECT_EQ(j["featureless"], false);
  ASSERT_EQ(j["rotations"].size(), 4u);
  for (const auto& r : j["rotations"]) {
    std::vector<std::string> rk;
    for (auto& [k, v] : r.items()) rk.push_back(k);
    EXPECT_EQ(rk, (std::vector<std::string>{"bits", "texture", "sharpness", "color_sig"}));
    EXPECT_EQ(r["bits"].size(), 4u);
    EXPECT_EQ(r["color_sig"].size(), 12u);
  }
  OrderedJson jb = OrderedJson::parse(b.out, nullptr, false);
  // Both encodings are lossless, so the digest and all four rotations must be identical.
  EXPECT_EQ(jb["rgba_sha256"], j["rgba_sha256"]);
  EXPECT_EQ(jb["rotations"], j["rotations"]);
}

TEST_F(DevToolTest, CanonReportsTheDecodeFailureText) {
  DevRun r =
      run_dev({"canon", put("notes.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'})});
  // Text that is not an image gives exit status 1 and a one-key object whose error is exactly the
  // library's own failure text.
  EXPECT_EQ(r.exit_code, 1);
  OrderedJson j = OrderedJson::parse(r.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  ASSERT_EQ(j.size(), 1u);
  auto direct = canonicalize_oriented(
      std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(j["error"], direct.error().text);
}

TEST_F(DevToolTest, DescriptorIsTheLibrarysText) {
  DevRun r = run_dev({"descriptor"});
  ASSERT_EQ(r.exit_code, 0);
  OrderedJson j = OrderedJson::parse(r.out, nullptr, false);
  EXPECT_EQ(j["descriptor"], canonical_decode_descriptor());
}

TEST_F(DevToolTest, DemoFolderShowsItsNearDuplicates) {
  // The generated demo folder must report the resized and the camera-turned pictures as pairs, and
  // list broken.jpg with an error.
  DevRun r = run_dev({"demo", scratch_ / "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\"pair\":[\"beach-small.jpg\",\"beach.jpg\"]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"pair\":[\"hills.jpg\",\"trip/hills-camera-turned.jpg\"]"),
            std::string::npos);
  EXPECT_NE(r.out.find("{\"path\":\"broken.jpg\",\"error\":"), std::string::npos);
}

}  // namespace
}  // namespace quendry::decode
