// The program carries exactly the page's assets, the document loads only the stylesheet and the
// script, and every script a script imports is carried.
#include "app/shell/page_assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace quendry::shell {
namespace {

TEST(PageAssetsTest, AssetsUnpackWithTheirTypes) {
  auto page = PageAssets::unpack(compressed_page_assets());
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->all().size(), 4u);
  const struct {
    const char* path;
    const char* mime;
  } expected[] = {{"/index.html", "text/html; charset=utf-8"},
                  {"/app.css", "text/css; charset=utf-8"},
                  {"/app.js", "text/javascript; charset=utf-8"},
                  {"/bench.js", "text/javascript; charset=utf-8"}};
  for (const auto& e : expected) {
    const PageAsset* asset = page->find(e.path);
    ASSERT_NE(asset, nullptr) << e.path;
    EXPECT_EQ(asset->mime, e.mime);
    EXPECT_FALSE(asset->body.empty()) << e.path;
  }
  for (const char* other :
       {"/", "", "index.html", "/app.js.map", "/../index.html", "/favicon.ico"}) {
    EXPECT_EQ(page->find(other), nullptr) << other;
  }
}

TEST(PageAssetsTest, DocumentRefersOnlyToTheStylesheetAndScript) {
  auto page = PageAssets::unpack(compressed_page_assets());
  ASSERT_TRUE(page);
  const std::string& html = page->find("/index.html")->body;
  const std::regex reference(R"re((src|href)\s*=\s*["']?([^"'\s>]+))re");
  std::set<std::string> targets;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
       it != std::sregex_iterator(); ++it) {
    targets.insert((*it)[2].str());
  }
  EXPECT_EQ(targets, (std::set<std::string>{"./app.css", "./app.js"}));
  EXPECT_EQ(html.find("<script>"), std::string::npos) << "no inline script may be needed";
}

// A script split off by the page's build (the measurement workload) is fetched by its relative
// name at run time: one the program does not carry would fail only then.
TEST(PageAssetsTest, EveryImportedScriptIsCarried) {
  auto page = PageAssets::unpack(compressed_page_assets());
  ASSERT_TRUE(page);
  const std::regex relative_import(R"re((from|import)\s*\(?\s*["'`]\./([^"'`]+)["'`])re");
  std::set<std::string> imported;
  for (const PageAsset& asset : page->all()) {
    if (asset.mime.rfind("text/javascript", 0) != 0) continue;
    for (auto it = std::sregex_iterator(asset.body.begin(), asset.body.end(), relative_import);
         it != std::sregex_iterator(); ++it) {
      imported.insert("/" + (*it)[2].str());
    }
  }
  // app.js loads the workload only through its dynamic import; the workload uses app.js.
  EXPECT_EQ(imported, (std::set<std::string>{"/app.js", "/bench.js"}));
  for (const std::string& path : imported) EXPECT_NE(page->find(path), nullptr) << path;
}

// An ordinary start loads app.js only: the measurement workload (the one caller of `bench_report`)
// is in bench.js and nowhere else.
TEST(PageAssetsTest, WorkloadIsOnlyInItsOwnScript) {
  auto page = PageAssets::unpack(compressed_page_assets());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("/app.js")->body.find("bench_report"), std::string::npos);
  EXPECT_NE(page->find("/bench.js")->body.find("bench_report"), std::string::npos);
}

TEST(PageAssetsTest, DamagedAssetIsRefused) {
  const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x42};
  const CompressedAsset packed[] = {{"/index.html", "text/html", garbage, sizeof garbage, 10}};
  auto page = PageAssets::unpack(packed);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "the page asset /index.html is damaged");
}

}  // namespace
}  // namespace quendry::shell
