// The remembered-libraries file: what makes it invalid, its exact text, how it is saved, and a
// damaged or unreadable one kept aside.
#include "app/commands/internal/remembered_libraries.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "app/commands/app_state.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

using testing::Scratch;

TEST(RememberedLibrariesTest, ValidityTable) {
  // Each text with the roots it yields, or none for an invalid file.
  struct Case {
    const char* text;
    std::optional<std::vector<RememberedLibrary>> want;
  };
  const std::vector<RememberedLibrary> ab = {{"/a", 5}, {"/b", -3}};
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"[]", std::vector<RememberedLibrary>{}},
      {" [ ] \n\t", std::vector<RememberedLibrary>{}},
      {R"({"root":"/a","last_opened_unix":5})", std::nullopt},  // an object, not an array
      {R"([{"root":"/a","last_opened_unix":5},{"root":"/b","last_opened_unix":-3}])", ab},
      {R"([{"last_opened_unix":5,"root":"/a"},["/b",-3]])", ab},  // any order, pair form
      {R"([{"root":"/a","last_opened_unix":5,"extra":[1,{}]},["/b",-3]])", ab},
      {R"([{"root":"/a","last_opened_unix":5},{"root":"/b"}])", std::nullopt},  // missing key
      {R"([{"root":"/a","root":"/c","last_opened_unix":5}])", std::nullopt},    // repeated key
      {R"([{"root":"/a","last_opened_unix":"5"}])", std::nullopt},              // wrong type
      {R"([{"root":"/a","last_opened_unix":5.0}])", std::nullopt},              // not an integer
      {R"([{"root":"/a","last_opened_unix":9223372036854775808}])", std::nullopt},
      {R"([{"root":null,"last_opened_unix":5}])", std::nullopt},
      {R"([["/a",5,1]])", std::nullopt},
      {R"([["/a"]])", std::nullopt},
      {R"([7])", std::nullopt},
      {R"([] x)", std::nullopt},
      {R"([][])", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_remembered_libraries(c.text), c.want) << c.text;
  }
}

TEST(RememberedLibrariesTest, TextIsTwoSpaceIndentedWithoutFinalNewline) {
  EXPECT_EQ(serialize_remembered_libraries({}), "[]");
  // What json.dumps(list, indent=2, ensure_ascii=False) writes for the same list.
  EXPECT_EQ(
      serialize_remembered_libraries({{"/Fotos/Ärger \"x\"\n", 1700000000}, {"mock://Photos", 0}}),
      "[\n  {\n    \"root\": \"/Fotos/Ärger \\\"x\\\"\\n\",\n"
      "    \"last_opened_unix\": 1700000000\n  },\n  {\n    \"root\": \"mock://Photos\",\n"
      "    \"last_opened_unix\": 0\n  }\n]");
}

TEST(RememberedLibrariesTest, RememberMovesTheExactRootToTheFront) {
  std::vector<RememberedLibrary> list = {{"/a", 1}, {"/A", 2}, {"/b", 3}, {"/a", 4}};
  remember_library(list, "/a", 9);
  EXPECT_EQ(list, (std::vector<RememberedLibrary>{{"/a", 9}, {"/A", 2}, {"/b", 3}}));
  remember_library(list, "", 10);
  EXPECT_EQ(list.front(), (RememberedLibrary{"", 10}));
}

TEST(RememberedLibrariesTest, LoadingFallsBackWithoutWriting) {
  Scratch dir;
  const std::string path = dir / "remembered-libraries.json";
  // Missing: the two demo libraries; nothing is written at load.
  EXPECT_EQ(load_remembered_libraries(path).libraries, default_remembered_libraries());
  EXPECT_FALSE(testing::exists_nofollow(path));
  // Present but invalid: empty.
  testing::write_file(path, "[1]");
  EXPECT_TRUE(load_remembered_libraries(path).libraries.empty());
}

// A damaged file holds every library the person opened: it is moved aside with its bytes as they
// were before the next save writes the file, the list starts empty, and the picker is told once
// where the old file is.
TEST(RememberedLibrariesTest, ADamagedFileIsSetAsideBeforeTheNextSave) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", "[\n  {\n    \"root\": \"/home/ann/Pic"},
      {"not JSON", "[{root: /photos}]"},
      {"an object", R"({"root":"/a","last_opened_unix":5})"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    Scratch dir;
    const std::string path = dir / "s/remembered-libraries.json";
    ::mkdir((dir / "s").c_str(), 0700);
    testing::write_file(path, c.bytes);
    auto state = AppState::open(dir / "s", dir / "d");
    ASSERT_TRUE(state) << c.what;
    AppState& s = **state;
    EXPECT_TRUE(s.remembered_libraries().empty()) << c.what;
    const auto names = testing::names_in(dir / "s");
    ASSERT_EQ(names.size(), 1u) << c.what;
    ASSERT_EQ(names[0].rfind("remembered-libraries.json.unreadable-", 0), 0u) << names[0];
    const std::string aside = dir / ("s/" + names[0]);
    EXPECT_EQ(testing::read_file(aside), c.bytes) << c.what;

    EXPECT_EQ(s.take_remembered_notice(),
              fmt::format(fmt::runtime(kRememberedFileKeptAside), aside))
        << c.what;
    EXPECT_EQ(s.take_remembered_notice(), std::nullopt) << c.what;

    s.remember_library("/photos", 7);
    EXPECT_EQ(parse_remembered_libraries(testing::read_file(path)),
              (std::vector<RememberedLibrary>{{"/photos", 7}}))
        << c.what;
    EXPECT_EQ(testing::read_file(aside), c.bytes) << c.what;
  }
}

// Valid or missing, the file stays where it is and the picker is told nothing.
TEST(RememberedLibrariesTest, OnlyAFileThatIsThereButNotUsableIsSetAside) {
  Scratch dir;
  const std::string settings = dir / "s";
  ::mkdir(settings.c_str(), 0700);
  const std::string path = settings + "/remembered-libraries.json";
  for (const char* what : {"missing", "valid"}) {
    if (std::string_view(what) == "valid") testing::write_file(path, R"([["/a",5]])");
    auto state = AppState::open(settings, dir / "d");
    ASSERT_TRUE(state) << what;
    EXPECT_EQ((*state)->take_remembered_notice(), std::nullopt) << what;
    EXPECT_EQ(testing::names_in(settings).size(), std::string_view(what) == "missing" ? 0u : 1u)
        << what;
  }
}

// A folder in the file's place is not a missing file: whatever the person keeps in it is moved
// aside with it, never emptied or deleted, and the picker says why the list could not be read.
TEST(RememberedLibrariesTest, AFolderInTheFilesPlaceIsSetAsideWithWhatItHolds) {
  Scratch dir;
  const std::string settings = dir / "s";
  const std::string path = settings + "/remembered-libraries.json";
  ::mkdir(settings.c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
  testing::write_file(path + "/kept.json", R"([["/photos",3]])");
  auto state = AppState::open(settings, dir / "d");
  ASSERT_TRUE(state);
  AppState& s = **state;
  EXPECT_TRUE(s.remembered_libraries().empty());
  const auto names = testing::names_in(settings);
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(names[0].rfind("remembered-libraries.json.unreadable-", 0), 0u) << names[0];
  const std::string aside = settings + "/" + names[0];
  EXPECT_EQ(testing::read_file(aside + "/kept.json"), R"([["/photos",3]])");
  EXPECT_EQ(s.take_remembered_notice(),
            fmt::format(fmt::runtime(kRememberedPathUnreadableKeptAside), path,
                        "Is a directory (os error 21)", aside));
  EXPECT_EQ(s.take_remembered_notice(), std::nullopt);

  s.remember_library("/photos", 7);
  EXPECT_EQ(parse_remembered_libraries(testing::read_file(path)),
            (std::vector<RememberedLibrary>{{"/photos", 7}}));
  EXPECT_EQ(testing::names_in(aside), std::vector<std::string>{"kept.json"});
}

// A file its user may not read still holds every library they opened: it is moved aside before a
// save could replace it. Root reads any file, so the check runs as another user.
TEST(RememberedLibrariesTest, AFileItsUserMayNotReadIsSetAside) {
  Scratch dir;
  const std::string settings = dir / "s";
  const std::string path = settings + "/remembered-libraries.json";
  const std::string bytes = R"([["/home/ann/Pictures",1700000000]])";
  ::mkdir(settings.c_str(), 0777);
  ::mkdir((dir / "d").c_str(), 0777);
  // mkdir's mode passes through the umask.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(settings.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir / "d").c_str(), 0777), 0);
  testing::write_file(path, bytes);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const std::string report = testing::in_child_as_nobody([&]() -> std::string {
    auto state = AppState::open(settings, dir / "d");
    if (!state) return "open failed: " + state.error();
    AppState& s = **state;
    if (!s.remembered_libraries().empty()) return "the list is not empty";
    const auto names = testing::names_in(settings);
    if (names.size() != 1 || names[0].rfind("remembered-libraries.json.unreadable-", 0) != 0)
      return "not set aside: " + fmt::format("{}", fmt::join(names, ", "));
    const std::string aside = settings + "/" + names[0];
    const auto notice = s.take_remembered_notice();
    const std::string want = fmt::format(fmt::runtime(kRememberedPathUnreadableKeptAside), path,
                                         "Permission denied (os error 13)", aside);
    if (notice != want) return "notice: " + notice.value_or("(none)");
    s.remember_library("/photos", 7);
    if (parse_remembered_libraries(testing::read_file(path)) !=
        std::vector<RememberedLibrary>{{"/photos", 7}})
      return "the new list was not saved";
    return "ok";
  });
  EXPECT_CHILD_OK(report);
  // The person's bytes, as they were, under the name the notice gave.
  const auto names = testing::names_in(settings);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "remembered-libraries.json");
  ASSERT_EQ(::chmod((settings + "/" + names[1]).c_str(), 0600), 0);
  EXPECT_EQ(testing::read_file(settings + "/" + names[1]), bytes);
}

// Where the file cannot be moved aside, no save writes over it: the list lives in memory only, and
// the picker is told so, with why the file could not be used.
TEST(RememberedLibrariesTest, AFileThatCannotBeMovedAsideIsNeverWrittenOver) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a damaged file");
    Scratch dir;
    const std::string settings = dir / "s";
    ::mkdir(settings.c_str(), 0700);
    const std::string path = settings + "/remembered-libraries.json";
    if (folder) {
      ::mkdir(path.c_str(), 0700);
      testing::write_file(path + "/kept.json", "[]");
    } else {
      testing::write_file(path, "[{\"root\":");
    }
    sys::Table no_rename = sys::table();
    no_rename.renameat2 = [](int, const char*, int, const char*, unsigned) {
      errno = EROFS;
      return -1;
    };
    Result<std::unique_ptr<AppState>, std::string> state = err(std::string());
    {
      sys::ScopedTable scoped(no_rename);
      state = AppState::open(settings, dir / "d");
    }
    ASSERT_TRUE(state);
    AppState& s = **state;
    const std::string cannot_move = "Read-only file system (os error 30)";
    EXPECT_EQ(s.take_remembered_notice(),
              folder ? fmt::format(fmt::runtime(kRememberedPathUnreadableLeftInPlace), path,
                                   "Is a directory (os error 21)", cannot_move)
                     : fmt::format(fmt::runtime(kRememberedFileLeftInPlace), path, cannot_move));
    s.remember_library("/photos", 7);
    EXPECT_EQ(s.remembered_libraries(), (std::vector<RememberedLibrary>{{"/photos", 7}}));
    if (folder) {
      EXPECT_EQ(testing::names_in(path), std::vector<std::string>{"kept.json"});
    } else {
      EXPECT_EQ(testing::read_file(path), "[{\"root\":");
    }
    EXPECT_EQ(testing::names_in(settings), std::vector<std::string>{"remembered-libraries.json"});
  }
}

TEST(RememberedLibrariesTest, SaveReplacesTheFileThroughANewInodeAndLeavesNothingBehind) {
  Scratch dir;
  auto state = AppState::open(dir / "settings", dir / "data");
  ASSERT_TRUE(state);
  AppState& s = **state;
  const std::string path = s.remembered_path();
  EXPECT_EQ(s.remembered_libraries(), default_remembered_libraries());
  EXPECT_FALSE(testing::exists_nofollow(path));

  s.remember_library("/photos", 42);
  const ino_t first = testing::inode_of(path);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(parse_remembered_libraries(testing::read_file(path)),
            (std::vector<RememberedLibrary>{
                {"/photos", 42}, {"mock://Photos", 0}, {"mock://Pictures/Mock Library", 0}}));
  s.remember_library("/other", 43);
  EXPECT_NE(testing::inode_of(path), first);
  EXPECT_EQ(testing::names_in(dir / "settings"),
            std::vector<std::string>{"remembered-libraries.json"});
}

TEST(RememberedLibrariesTest, SaveFailureIsSilentAndTheListLivesOn) {
  Scratch dir;
  auto state = AppState::open(dir / "s", dir / "d");
  ASSERT_TRUE(state);
  AppState& s = **state;
  ::mkdir(s.remembered_path().c_str(), 0700);  // the file's name is taken by a folder
  s.remember_library("/photos", 1);
  EXPECT_EQ(s.remembered_libraries().front(), (RememberedLibrary{"/photos", 1}));
  EXPECT_EQ(testing::names_in(dir / "s"), std::vector<std::string>{"remembered-libraries.json"});
  EXPECT_TRUE(testing::names_in(s.remembered_path()).empty());
}

TEST(AppStateTest, OpenFailsWhenTheSettingsFolderCannotBeMade) {
  Scratch dir;
  testing::write_file(dir / "file", "x");
  auto state = AppState::open(dir / "file/settings", dir / "data");
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find("os error"), std::string::npos) << state.error();
}

}  // namespace
}  // namespace quendry::commands
