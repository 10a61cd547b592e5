// `quendry-dev canon` and `descriptor`: the JSON shape, decoding by content whatever the file
// name, and the error line with exit status 1.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "crates/decode/decode.h"
#include "crates/decode/testing/image_gen.h"
#include "crates/platform/json_text.h"

namespace quendry::decode {
namespace {

namespace fs = std::filesystem;

// status is the tool's exit status, or -1 when the tool never started or did not exit normally.
// out holds its whole standard output.
struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool named by QUENDRY_DEV through the shell with args appended. The tool path is
// wrapped in single quotes, and callers quote file arguments the same way. Standard error is not
// captured.
ToolRun run_tool(const std::string& args) {
  const char* tool = std::getenv("QUENDRY_DEV");
  ToolRun r{-1, ""};
  if (tool == nullptr) return r;
  FILE* p = popen((std::string("'") + tool + "' " + args).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class DevToolTest : public ::testing::Test {
 protected:
  // FAIL returns from SetUp, so the test body is skipped and dir_ stays empty, which means
  // TearDown removes nothing.
  void SetUp() override {
    if (std::getenv("QUENDRY_DEV") == nullptr)
      FAIL()
          << "QUENDRY_DEV is not set: the tests run through ctest, which names the developer tool";
    // The process id keeps the folders of concurrent test processes apart.
    dir_ = fs::temp_directory_path() / ("quendry-devtool-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // Writes the bytes under the given name in the test folder and returns the path. The result of
  // the write is not checked.
  std::string put(const char* name, const testing::Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    testing::write_file(path, bytes);
    return path;
  }
  fs::path dir_;
};

// Gives PNG bytes under a .jpg name and BMP bytes with no extension. A matching digest and
// matching rotations show that decoding follows content. The key lists check member order, not
// just presence.
TEST_F(DevToolTest, CanonPrintsDigestAndFourRotationsDecodedByContent) {
  const testing::Rgba photo = testing::scene(64, 48, 9);
  // PNG bytes under a JPEG name, and the same pixels as a BMP under no extension.
  ToolRun a = run_tool("canon '" + put("photo.jpg", testing::encode_png(photo)) + "'");
  ToolRun b = run_tool("canon '" + put("photo", testing::encode_bmp24(photo)) + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  ASSERT_EQ(b.status, 0) << b.out;
  OrderedJson j = OrderedJson::parse(a.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << a.out;
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"rgba_sha256", "icc_converted", "orientation",
                                            "featureless", "rotations"}));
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
  EXPECT_EQ(jb["rgba_sha256"], j["rgba_sha256"]);
  EXPECT_EQ(jb["rotations"], j["rotations"]);
}

// Bytes that are not an image must make the tool exit with 1 and print a one-member object. Its
// error text must equal what canonicalize_oriented returns for the same bytes.
TEST_F(DevToolTest, CanonReportsTheDecodeFailureText) {
  ToolRun r = run_tool(
      "canon '" + put("notes.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'}) + "'");
  EXPECT_EQ(r.status, 1);
  OrderedJson j = OrderedJson::parse(r.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  ASSERT_EQ(j.size(), 1u);
  auto direct = canonicalize_oriented(
      std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(j["error"], direct.error().text);
}

// The printed descriptor must be exactly the library's canonical_decode_descriptor text.
TEST_F(DevToolTest, DescriptorIsTheLibrarysText) {
  ToolRun r = run_tool("descriptor");
  ASSERT_EQ(r.status, 0);
  OrderedJson j = OrderedJson::parse(r.out, nullptr, false);
  EXPECT_EQ(j["descriptor"], canonical_decode_descriptor());
}

// Only substrings of the output are checked. Each pair must appear with paths relative to the demo
// folder and in the order shown, and the broken file must appear with an error member.
TEST_F(DevToolTest, DemoFolderShowsItsNearDuplicates) {
  const std::string demo = (dir_ / "demo").string();
  ToolRun r = run_tool("demo '" + demo + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"pair\":[\"beach-small.jpg\",\"beach.jpg\"]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"pair\":[\"hills.jpg\",\"trip/hills-camera-turned.jpg\"]"),
            std::string::npos);
  EXPECT_NE(r.out.find("{\"path\":\"broken.jpg\",\"error\":"), std::string::npos);
}

}  // namespace
}  // namespace quendry::decode
