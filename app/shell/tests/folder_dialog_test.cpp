// The folder picker's title comes from the request when it names one.
#include "app/shell/internal/folder_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace quendry::shell {
namespace {

TEST(FolderDialogTitle, NamesWhatTheFolderIsChosenFor) {
  const std::string library = "Choose a library folder";
  const std::string long_title(201, 'x');
  const struct {
    std::string request;
    std::string title;
  } cases[] = {
      {R"({"directory":true,"multiple":false,"title":"Choose a folder for the copies"})",
       "Choose a folder for the copies"},
      {R"({"directory":true,"multiple":false})", library},
      {R"({"title":""})", library},
      {R"({"title":42})", library},
      {"{\"title\":\"" + long_title + "\"}", library},
      {"", library},
      {"not json", library},
      {"[1,2]", library},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_dialog_title(c.request), c.title) << c.request;
}

}  // namespace
}  // namespace quendry::shell
