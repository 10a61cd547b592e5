// Interrupted copies with real processes: the developer tool's copy killed once its destination
// file exists, then what the person did with that file, then the recovery report and
// `copy-leftovers`, each in a fresh process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sha256.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::plan {
namespace {

using quendry::testing::read_file;
using quendry::testing::run_dev;
using quendry::testing::Scratch;
using quendry::testing::write_file;

const std::string kPhotoBytes = std::string(20000, 'p') + "the photo's own bytes";

class InterruptedCopyTest : public ::testing::Test {
 protected:
  Scratch dir;
  // The children's, and this process's own for its look at the journal.
  std::vector<std::pair<std::string, std::string>> env = {{"XDG_STATE_HOME", dir / "state"},
                                                          {"XDG_DATA_HOME", dir / "data"}};
  quendry::testing::ScopedEnv state{"XDG_STATE_HOME", dir / "state"};

  // The photo as a review records it, as the copy reads its sources on standard input.
  static std::string sources_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    Json source = {{"path", path},
                   {"file_id", quendry::testing::file_id_of(path)},
                   {"content_hash", sha256_hex(read_file(path))},
                   {"size_bytes", st.st_size},
                   {"mtime_ns", st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec}};
    return json_dump(Json::array({source}));
  }

  // The interrupted copies of `count` recovery reports, each in a process of its own, as one
  // text per report ("" for none).
  std::vector<std::string> reported_copies(const std::string& library, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      auto run = run_dev({"recovery-report", library}, env);
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
      Json report = Json::parse(run.out, nullptr, /*allow_exceptions=*/false);
      std::string copies;
      for (const Json& c : report["interrupted_copies"])
        copies += c["source"].get<std::string>() + " -> " + c["destination"].get<std::string>();
      out.push_back(copies);
    }
    return out;
  }

  // How the journal records the copy's leftover as settled ("" when it does not).
  std::string settled_by(const std::string& library) {
    auto journal =
        mutate::open_journal(library + "/" + std::string(mutate::kJournalAnchorName), "reader");
    if (!journal) return "no journal: " + journal.error().text();
    auto st = sqlite::Statement::prepare(journal->connection(),
                                         "SELECT settled_by FROM copy_settlements");
    if (!st || !st->step().value_or(false)) return "";
    return st->column_text(0);
  }
};

// A copy killed once its destination file exists is listed while that file is at its name, by
// every report; once the file was removed, or another file has its name (the copy run again among
// them, even where the new file takes the freed inode number), it is settled and listed no more.
TEST_F(InterruptedCopyTest, AKilledCopyIsListedOnlyWhileItsOwnFileIsAtItsName) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  struct Case {
    std::string name;
    // Given the library, the copy's destination folder and its partial file.
    std::function<void(const std::string&, const std::string&, const std::string&)> then;
    bool listed;
    std::string settled_by;
  };
  auto copy_again = [&](const std::string& library, const std::string& out) {
    auto run = run_dev({"copy-plan", library, out}, env, sources_of(library + "/p1.jpg"));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  };
  const Case cases[] = {
      {"the partial file left as it is", [](auto&, auto&, auto&) {}, true, ""},
      {"the partial file deleted",
       [](auto&, auto&, const std::string& partial) { std::filesystem::remove(partial); }, false,
       "destination_removed"},
      {"the partial file deleted and the copy run again",
       [&](const std::string& library, const std::string& out, const std::string& partial) {
         std::filesystem::remove(partial);
         copy_again(library, out);
         EXPECT_EQ(read_file(partial), kPhotoBytes);
       },
       false, "destination_replaced"},
      {"the copy run again beside the partial file",
       [&](const std::string& library, const std::string& out, auto&) {
         copy_again(library, out);
         EXPECT_EQ(read_file(out + "/p1 (2).jpg"), kPhotoBytes);
       },
       true, ""},
      {"the partial file deleted and another file made at its name",
       [](auto&, auto&, const std::string& partial) {
         std::filesystem::remove(partial);
         write_file(partial, "someone else's picture");
       },
       false, "destination_replaced"},
      {"another file moved over the partial file",
       [](auto&, auto&, const std::string& partial) {
         write_file(partial + ".new", "someone else's picture");
         std::filesystem::rename(partial + ".new", partial);
       },
       false, "destination_replaced"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string library = dir.mkdir("lib" + std::to_string(n));
    const std::string out = dir.mkdir("out" + std::to_string(n++));
    const std::string photo = library + "/p1.jpg";
    write_file(photo, kPhotoBytes);
    auto killed =
        run_dev({"copy-plan", library, out, "--crash-at", "after_copy_destination_created"}, env,
                sources_of(photo));
    ASSERT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
    const std::string partial = out + "/p1.jpg";
    ASSERT_EQ(read_file(partial), "");

    c.then(library, out, partial);

    const std::string listed = c.listed ? photo + " -> " + partial : "";
    EXPECT_EQ(reported_copies(library, 5), std::vector<std::string>(5, listed));
    auto left = run_dev({"copy-leftovers", library}, env);
    EXPECT_EQ(left.exit_code, 0) << left.out;
    EXPECT_EQ(
        left.out,
        c.listed ? json_dump(OrderedJson{{"source", photo}, {"destination", partial}}) + "\n" : "");
    EXPECT_EQ(settled_by(library), c.settled_by);
  }
}

}  // namespace
}  // namespace quendry::plan
