// The folder picker's title comes from the request when it names one.
#include "app/shell/internal/folder_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/testing/scratch.h"

namespace quendry::shell {
namespace {

// Only a non-empty "title" string in a JSON object is used. A missing, empty, non-string or
// 201-character title, an empty or unparsable request, or a non-object all give the library
// default.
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

// Scratch makes a real folder and a real file, so these cases are checked against the file system.
TEST(FolderDialogStart, OpensAtTheLibrarysFolderWhenItIsOneElseAtHome) {
  quendry::testing::Scratch dir;
  const std::string library = dir.mkdir("Pictures library");
  const std::string file = dir.file("photo.jpg");
  const std::string home = "/home/ann";
  const struct {
    std::optional<std::string> root;
    std::string start;
  } cases[] = {
      {library, library},
      {std::nullopt, home},
      {"mock://Photos", home},
      {dir.sub("gone"), home},
      {file, home},
      {"Pictures library", home},
      {"", home},
  };
  // Cases without a root are labelled "(none)" in a failure.
  for (const auto& c : cases)
    EXPECT_EQ(folder_dialog_start(c.root, home), c.start) << c.root.value_or("(none)");
}

}  // namespace
}  // namespace quendry::shell
