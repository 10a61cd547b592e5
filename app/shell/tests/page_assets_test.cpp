// The program carries exactly the page's three assets, and the document loads only the other two.
#include "app/shell/page_assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace quendry::shell {
namespace {

TEST(PageAssetsTest, ThreeAssetsUnpackWithTheirTypes) {
  auto page = PageAssets::unpack(compressed_page_assets());
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->all().size(), 3u);
  const struct {
    const char* path;
    const char* mime;
  } expected[] = {{"/index.html", "text/html; charset=utf-8"},
                  {"/app.css", "text/css; charset=utf-8"},
                  {"/app.js", "text/javascript; charset=utf-8"}};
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

TEST(PageAssetsTest, DamagedAssetIsRefused) {
  const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x42};
  const CompressedAsset packed[] = {{"/index.html", "text/html", garbage, sizeof garbage, 10}};
  auto page = PageAssets::unpack(packed);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "the page asset /index.html is damaged");
}

}  // namespace
}  // namespace quendry::shell
