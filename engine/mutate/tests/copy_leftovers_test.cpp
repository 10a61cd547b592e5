// Interrupted copies as the disk shows them: a copy left in "copying" is listed while its
// destination holds the file that copy created (by its recorded identity), or, for a copy
// recorded without one, while anything is at its name; a leftover whose file was removed or
// replaced is settled once and never looked at again; what the disk cannot tell stays listed.
#include "engine/mutate/journal/copy_leftovers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/copy/copy.h"
#include "engine/mutate/crash_points.h"
#include "engine/mutate/journal/journal_copies.h"
#include "engine/mutate/tests/plan_fixture.h"
#include "engine/platform/birth_time.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::write_file;
using testing::reviewed_now;
using ::testing::UnorderedElementsAreArray;

class CopyLeftoversTest : public testing::CopyFixture {
 protected:
  // The identity of the file at `path` as the copy records it when it creates one.
  static CopyDestinationIdentity identity_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {file_id_text(st, path), birth_ns_of(AT_FDCWD, path, st.st_ino),
            file_id_of_path(parent_folder(path)).value_or("")};
  }
  std::vector<std::string> table_rows(Journal& j, const std::string& sql) {
    std::vector<std::string> out;
    auto st = sqlite::Statement::prepare(j.connection(), sql);
    EXPECT_TRUE(st.ok());
    while (st && st->step().value_or(false)) out.push_back(st->column_text(0));
    return out;
  }
};

// Each leftover against what its destination holds now, in one journal: listed before and after
// the settlement, settled once, and a second settlement finds nothing to look at.
TEST_F(CopyLeftoversTest, ALeftoverIsListedWhileItsDestinationHoldsTheCopysFile) {
  struct Case {
    std::string name;
    // Makes the destination and answers what the copy recorded (none: an older program's row).
    std::function<std::optional<CopyDestinationIdentity>(const std::string& partial)> make;
    std::optional<CopySettledBy> settled;  // none: still listed
  };
  // Where the scratch folder's file system keeps no birth time, a file at the same inode number
  // cannot be told from the copy's own, and stays listed.
  const std::string probe = scratch / "probe";
  write_file(probe, "");
  const bool keeps_births = identity_of(probe).birth_ns.has_value();
  auto own = [](const std::string& p) {
    write_file(p, "");
    return std::optional(identity_of(p));
  };
  const Case cases[] = {
      {"its own file", own, std::nullopt},
      {"its own file, on a file system that keeps no birth time",
       [](const std::string& p) {
         write_file(p, "");
         CopyDestinationIdentity id = identity_of(p);
         id.birth_ns.reset();
         return std::optional(id);
       },
       std::nullopt},
      {"its own file removed",
       [&](const std::string& p) {
         auto id = own(p);
         std::filesystem::remove(p);
         return id;
       },
       CopySettledBy::DestinationRemoved},
      {"the file's inode number given to a file born later",
       [](const std::string& p) {
         write_file(p, "");
         CopyDestinationIdentity id = identity_of(p);
         id.birth_ns = id.birth_ns.value_or(1) - 1;
         return std::optional(id);
       },
       keeps_births ? std::optional(CopySettledBy::DestinationReplaced) : std::nullopt},
      {"another file moved over it",
       [&](const std::string& p) {
         auto id = own(p);
         write_file(p + ".new", "another");
         std::filesystem::rename(p + ".new", p);
         return id;
       },
       CopySettledBy::DestinationReplaced},
      {"a folder now at its name",
       [&](const std::string& p) {
         auto id = own(p);
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
         return id;
       },
       CopySettledBy::DestinationReplaced},
      // Its disk may be away: nothing can be told of the file.
      {"its folder gone",
       [&](const std::string& p) {
         auto id = own(p);
         std::filesystem::remove_all(parent_folder(p));
         return id;
       },
       std::nullopt},
      // The mount point a disk that is away leaves behind.
      {"another folder at its folder's path",
       [&](const std::string& p) {
         auto id = own(p);
         std::filesystem::rename(parent_folder(p), parent_folder(p) + "-away");
         std::filesystem::create_directory(parent_folder(p));
         return id;
       },
       std::nullopt},
      {"an older program's row, a file at its name",
       [](const std::string& p) {
         write_file(p, "anything");
         return std::optional<CopyDestinationIdentity>();
       },
       std::nullopt},
      {"an older program's row, nothing at its name",
       [](const std::string&) { return std::optional<CopyDestinationIdentity>(); },
       CopySettledBy::DestinationRemoved},
      {"an older program's row, its folder gone",
       [](const std::string& p) {
         std::filesystem::remove_all(parent_folder(p));
         return std::optional<CopyDestinationIdentity>();
       },
       std::nullopt},
  };
  auto lease = acquire_run_lease(anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  auto journal = open_journal(anchor(), "copy-1");
  ASSERT_TRUE(journal.ok()) << journal.error().text();
  std::vector<std::string> sources;
  for (size_t i = 0; i < std::size(cases); ++i) sources.push_back("/src/" + std::to_string(i));
  ASSERT_TRUE(journal_copy_intent(*journal, *lease, dest, sources).ok());

  std::vector<InterruptedCopy> listed;
  std::vector<SettledCopy> settled;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string partial = scratch.mkdir("out" + std::to_string(i)) + "/p.jpg";
    std::optional<CopyDestinationIdentity> id = c.make(partial);
    if (id)
      set_copy_started(*journal, *lease, sources[i], partial, id);
    else
      set_copy_state(*journal, *lease, sources[i], CopyState::Copying, partial, std::nullopt);
    if (c.settled)
      settled.push_back({"copy-1", sources[i], partial, *c.settled});
    else
      listed.push_back({sources[i], partial});
  }
  EXPECT_THAT(leftover_copies(*journal).value(), UnorderedElementsAreArray(listed));
  auto recorded = settle_copy_leftovers(*journal, *lease);
  ASSERT_TRUE(recorded.ok()) << recorded.error().text();
  EXPECT_THAT(*recorded, UnorderedElementsAreArray(settled));
  EXPECT_THAT(leftover_copies(*journal).value(), UnorderedElementsAreArray(listed));
  EXPECT_TRUE(settle_copy_leftovers(*journal, *lease).value().empty());
  // The copy rows themselves stay as the copy left them.
  EXPECT_EQ(table_rows(*journal, "SELECT count(*) FROM copies WHERE state = 'copying'"),
            std::vector<std::string>{std::to_string(std::size(cases))});
}

// A settled leftover is not looked at again: a file that comes to its name later does not bring
// it back. A copy started without a name is listed with its folder.
TEST_F(CopyLeftoversTest, ASettledLeftoverStaysSettled) {
  auto lease = acquire_run_lease(anchor());
  ASSERT_TRUE(lease.ok());
  auto journal = open_journal(anchor(), "copy-1");
  ASSERT_TRUE(journal.ok());
  ASSERT_TRUE(journal_copy_intent(*journal, *lease, dest, {"/src/a", "/src/b"}).ok());
  set_copy_state(*journal, *lease, "/src/a", CopyState::Copying, dest + "/a.jpg", std::nullopt);
  set_copy_state(*journal, *lease, "/src/b", CopyState::Copying, std::nullopt, std::nullopt);
  // Written the way an older program wrote it: no table of its own yet.
  EXPECT_TRUE(
      table_rows(*journal, "SELECT name FROM sqlite_schema WHERE name LIKE 'copy_%' ORDER BY name")
          .empty());
  EXPECT_EQ(settle_copy_leftovers(*journal, *lease).value(),
            (std::vector<SettledCopy>{
                {"copy-1", "/src/a", dest + "/a.jpg", CopySettledBy::DestinationRemoved}}));
  EXPECT_EQ(table_rows(*journal, "SELECT settled_by FROM copy_settlements"),
            std::vector<std::string>{"destination_removed"});
  write_file(dest + "/a.jpg", "a file of the same name");
  EXPECT_EQ(leftover_copies(*journal).value(), (std::vector<InterruptedCopy>{{"/src/b", dest}}));
}

// The identity stands in the journal before any byte is written: at the point right after the
// destination file is created (where a kill leaves the row in "copying"), the journal already
// names that file, empty as it is.
TEST_F(CopyLeftoversTest, TheDestinationsIdentityIsJournaledBeforeItsBytes) {
  std::string a = photo("a.jpg", std::string(10000, 'a'));
  auto lease = acquire_run_lease(anchor());
  ASSERT_TRUE(lease.ok());
  auto journal = open_journal(anchor(), "copy-1");
  ASSERT_TRUE(journal.ok());
  auto reader = open_journal(anchor(), "reader");
  ASSERT_TRUE(reader.ok());
  bool seen = false;
  PointHook at_creation = [&](std::string_view point) {
    if (point != crash_point::kAfterCopyDestinationCreated) return;
    seen = true;
    const std::string partial = dest + "/a.jpg";
    EXPECT_EQ(quendry::testing::read_file(partial), "");
    CopyDestinationIdentity now = identity_of(partial);
    EXPECT_EQ(table_rows(*reader,
                         "SELECT dest_path || '|' || file_id || '|' || "
                         "coalesce(birth_ns, 'none') || '|' || folder_id FROM copy_destinations"),
              std::vector<std::string>{partial + "|" + now.file_id + "|" +
                                       (now.birth_ns ? std::to_string(*now.birth_ns) : "none") +
                                       "|" + file_id_of_path(dest).value()});
    EXPECT_EQ(leftover_copies(*reader).value(), (std::vector<InterruptedCopy>{{a, partial}}));
  };
  auto got = copy_plan_run({reviewed_now(a)}, dest, {lib}, *journal, *lease, at_creation);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(seen);
  EXPECT_EQ(testing::outcome_text(got->outcomes[0]), "copied " + dest + "/a.jpg");
  EXPECT_TRUE(leftover_copies(*reader).value().empty());
}

// The start and its identity are one record: a source without a copy row gets neither (nothing
// at all is written for it), and the identity is bound to the name it was read at.
TEST_F(CopyLeftoversTest, TheStartIsRecordedWithItsIdentityOrNotAtAll) {
  auto lease = acquire_run_lease(anchor());
  ASSERT_TRUE(lease.ok());
  auto journal = open_journal(anchor(), "copy-1");
  ASSERT_TRUE(journal.ok());
  ASSERT_TRUE(journal_copy_intent(*journal, *lease, dest, {"/src/a"}).ok());
  const CopyDestinationIdentity id{"v:1", 5, "v:2"};
  set_copy_started(*journal, *lease, "/src/unplanned", dest + "/u.jpg", id);
  EXPECT_EQ(
      table_rows(*journal, "SELECT count(*) FROM sqlite_schema WHERE name = 'copy_destinations'"),
      std::vector<std::string>{"0"});

  set_copy_started(*journal, *lease, "/src/a", dest + "/a.jpg", id);
  EXPECT_EQ(table_rows(*journal, "SELECT state || '|' || dest_path FROM copies"),
            std::vector<std::string>{"copying|" + dest + "/a.jpg"});
  EXPECT_EQ(table_rows(*journal,
                       "SELECT dest_path || '|' || file_id || '|' || birth_ns || '|' || "
                       "folder_id FROM copy_destinations"),
            std::vector<std::string>{dest + "/a.jpg|v:1|5|v:2"});
}

}  // namespace
}  // namespace quendry::mutate
