// A recovery pass over an item left "trashing": each way the disk can show the photo (in the
// trash with or without its record, at its name, only under its safety link, or nowhere it can
// be told) gives one outcome, the disk is mended as far as it safely can be, and only links made
// for this very photo are removed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_recovery.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/removal/settle.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/platform/birth_time.h"
#include "engine/platform/file_id.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/trashinfo_reader.h"

namespace quendry::mutate {
namespace {

namespace fs = std::filesystem;
using quendry::testing::inode_of;
using quendry::testing::read_file;
using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;
using quendry::testing::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLink = ".IMG_0001.JPG.qrguard-4242-1700000000000000000-0";
constexpr const char* kRecovered = "IMG_0001 (recovered).JPG";

// A library with one photo whose removal was journaled as trashing, as a killed run leaves it.
struct World {
  Scratch scratch;
  ScopedEnv state{"XDG_STATE_HOME", scratch / "state"};
  ScopedEnv data{"XDG_DATA_HOME", scratch / "data"};
  std::string lib = scratch.mkdir("lib");
  std::string photo = lib + "/IMG_0001.JPG";
  std::string trash = scratch / "data/Trash";
  ino_t ino = 0;

  World() {
    write_file(photo, "photo bytes");
    ino = inode_of(photo);
    struct stat st {};
    ::lstat(photo.c_str(), &st);
    auto l = acquire_run_lease(anchor());
    auto j = open_journal(anchor(), "run-1");
    EXPECT_TRUE(l.ok() && j.ok());
    JournalItemRow item{photo, sha256_hex("photo bytes"), file_id_text(st, photo), st.st_size,
                        mtime_ns_of(st)};
    EXPECT_TRUE(
        journal_plan(*j, *l, {{"g1", "verified", lib + "/keep.jpg", "oldest", "k", 2, {item}}})
            .ok());
    EXPECT_TRUE(set_item_state(*j, *l, "g1", photo, JournalItemState::Trashing, {}, {}).ok());
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
  }
  std::string anchor() const { return lib + "/brevalith-journal-anchor"; }

  void link_guard(const std::string& name = kLink) {
    ASSERT_EQ(::link(photo.c_str(), (lib + "/" + name).c_str()), 0);
  }
  // The photo's last name goes: a safety link, when there is one, is its only name.
  void moved_away() { fs::rename(photo, scratch / "moved.jpg"); }
  // Its inode rewritten in place with other bytes of its size, its modification time put back:
  // to every look that reads only the inode, the size and the time, still the photo.
  static void rewrite_keeping_identity(const std::string& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write_file(path, "PHOTO BYTES");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  void move_to_trash(bool with_record) {
    if (with_record)
      write_file(trash + "/info/IMG_0001.JPG.trashinfo",
                 "[Trash Info]\nPath=" + photo + "\nDeletionDate=2024-01-01T00:00:00\n");
    fs::rename(photo, trash + "/files/IMG_0001.JPG");
  }

  std::vector<RecoveredRow> recover() {
    auto l = acquire_run_lease(anchor());
    auto j = open_journal(anchor(), "recovery-1");
    EXPECT_TRUE(l.ok() && j.ok());
    auto rows = run_recovery(*j, *l);
    EXPECT_TRUE(rows.ok()) << rows.error().text();
    return rows.ok() ? *rows : std::vector<RecoveredRow>{};
  }
  // The recovery pass while the disk refuses to look at the photo's name.
  std::vector<RecoveredRow> recover_with_name_unreadable() {
    sys::Table t = sys::real_table();
    t.fstatat = [](int d, const char* p, struct stat* st, int flags) {
      if (std::string_view(p) == "IMG_0001.JPG") {
        errno = EIO;
        return -1;
      }
      return sys::real_table().fstatat(d, p, st, flags);
    };
    sys::ScopedTable scoped(t);
    return recover();
  }
  std::vector<std::string> names_in_lib() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(lib)) {
      std::string n = e.path().filename().string();
      if (n != "brevalith-journal-anchor") out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(SettleTest, AnInFlightTrashCallIsSettledFromWhatTheDiskShows) {
  struct Case {
    const char* name;
    std::function<void(World&)> arrange;
    JournalItemState now;
    const char* detail;                         // a part of the detail written
    std::vector<std::string> lib_names;         // what the library folder holds afterwards
    std::vector<std::string> trash_names;       // and the trash's files/
    std::string settled_name = "IMG_0001.JPG";  // where a skipped photo is
  };
  const std::string link(kLink);
  const Case cases[] = {
      {"in the trash with its record",
       [](World& w) {
         w.link_guard();
         w.move_to_trash(true);
       },
       JournalItemState::Trashed,
       "the photo reached the trash before the run stopped, and the run did not record it; it was "
       "found in the trash as ",
       {},
       {"IMG_0001.JPG"}},
      {"in the trash without its record",
       [](World& w) {
         w.link_guard();
         w.move_to_trash(false);
       },
       JournalItemState::Trashed,
       "(its missing trash record was written)",
       {},
       {"IMG_0001.JPG"}},
      {"at its own name beside its link",
       [](World& w) { w.link_guard(); },
       JournalItemState::Skipped,
       "found at its own name, unchanged — nothing is left to do",
       {"IMG_0001.JPG"},
       {}},
      {"at its own name, no link made yet",
       [](World&) {},
       JournalItemState::Skipped,
       "found at its own name, unchanged — nothing is left to do",
       {"IMG_0001.JPG"},
       {}},
      {"only under its link",
       [](World& w) {
         w.link_guard();
         fs::remove(w.photo);
       },
       JournalItemState::Skipped,
       "found only under its safety link",
       {"IMG_0001.JPG"},
       {}},
      {"another file at its name, the photo under its link",
       [](World& w) {
         w.link_guard();
         fs::remove(w.photo);
         write_file(w.photo, "another photo");
       },
       JournalItemState::Skipped,
       "/IMG_0001 (recovered).JPG beside it",
       {"IMG_0001 (recovered).JPG", "IMG_0001.JPG"},
       {},
       "IMG_0001 (recovered).JPG"},
      {"another file at its name and at the first new name",
       [](World& w) {
         w.link_guard();
         fs::remove(w.photo);
         write_file(w.photo, "another photo");
         write_file(w.lib + "/IMG_0001 (recovered).JPG", "yet another photo");
       },
       JournalItemState::Skipped,
       "/IMG_0001 (recovered 2).JPG beside it",
       {"IMG_0001 (recovered 2).JPG", "IMG_0001 (recovered).JPG", "IMG_0001.JPG"},
       {},
       "IMG_0001 (recovered 2).JPG"},
      {"under a new name an earlier pass gave it, its link gone",
       [](World& w) {
         w.link_guard();
         fs::remove(w.photo);
         write_file(w.photo, "another photo");
         ASSERT_EQ(::link((w.lib + "/" + kLink).c_str(), (w.lib + "/" + kRecovered).c_str()), 0);
         fs::remove(w.lib + "/" + kLink);
       },
       JournalItemState::Skipped,
       "/IMG_0001 (recovered).JPG that an earlier recovery pass gave it",
       {kRecovered, "IMG_0001.JPG"},
       {},
       kRecovered},
      {"under a new name an earlier pass gave it, its link still there",
       [](World& w) {
         w.link_guard();
         fs::remove(w.photo);
         write_file(w.photo, "another photo");
         ASSERT_EQ(::link((w.lib + "/" + kLink).c_str(), (w.lib + "/" + kRecovered).c_str()), 0);
       },
       JournalItemState::Skipped,
       "/IMG_0001 (recovered).JPG that an earlier recovery pass gave it",
       {kRecovered, "IMG_0001.JPG"},
       {},
       kRecovered},
      {"under a new name an earlier pass gave it, its own name free again",
       [](World& w) {
         w.link_guard();
         ASSERT_EQ(::link((w.lib + "/" + kLink).c_str(), (w.lib + "/" + kRecovered).c_str()), 0);
         fs::remove(w.photo);
       },
       JournalItemState::Skipped,
       "/IMG_0001 (recovered).JPG that an earlier recovery pass gave it",
       {kRecovered},
       {},
       kRecovered},
      {"moved out of the library, another file at its name",
       [](World& w) {
         w.link_guard();
         w.moved_away();
         write_file(w.photo, "another photo");
       },
       JournalItemState::Skipped,
       "the photo was found under another name",
       {"IMG_0001.JPG"},
       {},
       "../moved.jpg"},
      {"moved out of the library, its name free",
       [](World& w) {
         w.link_guard();
         w.moved_away();
       },
       JournalItemState::Skipped,
       "the photo was found under another name",
       {},
       {},
       "../moved.jpg"},
      {"another file at its inode in the trash, with its size and time",
       [](World& w) {
         w.move_to_trash(true);
         World::rewrite_keeping_identity(w.trash + "/files/IMG_0001.JPG");
       },
       JournalItemState::Indeterminate,
       "outcome unknowable",
       {},
       {"IMG_0001.JPG"}},
      {"another file at its inode at its name, with its size and time",
       [](World& w) { World::rewrite_keeping_identity(w.photo); },
       JournalItemState::Indeterminate,
       "the file at this photo's name has changed since it was reviewed",
       {"IMG_0001.JPG"},
       {}},
      {"edited at its own name",
       [](World& w) { write_file(w.photo, "photo bytes, edited since"); },
       JournalItemState::Indeterminate,
       "the file at this photo's name has changed since it was reviewed",
       {"IMG_0001.JPG"},
       {}},
      {"nowhere to be found",
       [](World& w) {
         w.move_to_trash(true);
         fs::remove(w.trash + "/files/IMG_0001.JPG");  // the trash was emptied
       },
       JournalItemState::Indeterminate,
       "outcome unknowable",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.arrange(w);
    auto rows = w.recover();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].was, JournalItemState::Trashing);
    EXPECT_EQ(rows[0].now, c.now);
    EXPECT_THAT(rows[0].detail, HasSubstr(c.detail));
    EXPECT_EQ(w.names_in_lib(), c.lib_names);
    std::vector<std::string> trashed;
    for (const auto& e : fs::directory_iterator(w.trash + "/files"))
      trashed.push_back(e.path().filename().string());
    EXPECT_EQ(trashed, c.trash_names);
    // The photo keeps its bytes, under one name: no safety link and no second name is left.
    if (c.now != JournalItemState::Indeterminate) {
      const std::string at = c.now == JournalItemState::Trashed ? w.trash + "/files/IMG_0001.JPG"
                                                                : w.lib + "/" + c.settled_name;
      EXPECT_EQ(inode_of(at), w.ino);
      EXPECT_EQ(read_file(at), "photo bytes");
      struct stat st {};
      ASSERT_EQ(::lstat(at.c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u);
    }
    if (c.now == JournalItemState::Trashed && quendry::testing::have_glib()) {
      auto info = quendry::testing::parse_trashinfo(w.trash + "/info/IMG_0001.JPG.trashinfo");
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(info->path, w.photo);
    }
    // A second pass has nothing left to settle.
    EXPECT_TRUE(w.recover().empty());
  }
}

// The trash a run recorded with its intent, the one its call would use: a photo found in another
// trash has that one recorded instead; found in it, the record stands. Where every trash is in
// reach, the disk alone answers: a photo gone from an emptied trash stays unresolved, as for a
// run that recorded none (the answer beside a trash beyond reach is the bind mount tests').
TEST(SettleTest, ATrashFoundInIsRecordedAndTheDiskAloneAnswersWhereEveryTrashIsInReach) {
  struct Case {
    const char* name;
    std::function<void(World&)> arrange;
    bool recorded_elsewhere;  // the intent names another trash folder than the one used
    JournalItemState now;
    const char* detail;
  };
  const Case cases[] = {
      {"in the trash", [](World& w) { w.move_to_trash(true); }, false, JournalItemState::Trashed,
       "it was found in the trash as "},
      {"in another trash than its call was to use", [](World& w) { w.move_to_trash(true); }, true,
       JournalItemState::Trashed, "it was found in the trash as "},
      {"at its own name", [](World&) {}, false, JournalItemState::Skipped,
       "found at its own name, unchanged"},
      {"deleted from the trash",
       [](World& w) {
         w.move_to_trash(true);
         fs::remove(w.trash + "/files/IMG_0001.JPG");
         fs::remove(w.trash + "/info/IMG_0001.JPG.trashinfo");
       },
       false, JournalItemState::Indeterminate, "outcome unknowable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    const std::string elsewhere = w.scratch.mkdir("elsewhere/.Trash-0");
    const TrashFolderRecord used{w.trash, file_id_of_path(w.trash).value()};
    const TrashFolderRecord recorded =
        c.recorded_elsewhere ? TrashFolderRecord{elsewhere, file_id_of_path(elsewhere).value()}
                             : used;
    {
      auto l = acquire_run_lease(w.anchor());
      auto j = open_journal(w.anchor(), "run-1");
      ASSERT_TRUE(l.ok() && j.ok());
      ASSERT_TRUE(set_item_trashing(*j, *l, "g1", w.photo, std::nullopt, recorded).ok());
    }
    c.arrange(w);
    auto rows = w.recover();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].now, c.now);
    EXPECT_THAT(rows[0].detail, HasSubstr(c.detail));
    auto j = open_journal(w.anchor(), "report-1");
    ASSERT_TRUE(j.ok());
    auto trashed = trashed_items_of_runs(*j, {"run-1"});
    ASSERT_TRUE(trashed.ok());
    if (c.now == JournalItemState::Trashed) {
      ASSERT_EQ(trashed->size(), 1u);
      EXPECT_EQ((*trashed)[0].trash, used);
    } else {
      EXPECT_TRUE(trashed->empty());
    }
  }
}

// A pass killed after it mended the disk and before its journal write leaves the row trashing;
// the next pass finds the same outcome on disk.
TEST(SettleTest, APassKilledBeforeItsRecordSettlesTheSameOnTheNextPass) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  World w;
  w.link_guard();
  w.move_to_trash(false);
  auto killed = quendry::testing::run_dev(
      {"journal", "recover", w.lib, "--crash-at", "before_recover_trashed"});
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
  EXPECT_TRUE(fs::exists(w.trash + "/info/IMG_0001.JPG.trashinfo"));
  EXPECT_TRUE(w.names_in_lib().empty());
  auto rows = w.recover();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].was, JournalItemState::Trashing);
  EXPECT_EQ(rows[0].now, JournalItemState::Trashed);
  EXPECT_EQ(rows[0].detail,
            "the photo reached the trash before the run stopped, and the run did not record it; "
            "it was found in the trash as " +
                w.trash + "/files/IMG_0001.JPG");
}

// What the disk refuses to show is said as such, never as another file at the photo's name; a
// name given back whose folder cannot be flushed is settled, and the safety link stays with it.
TEST(SettleTest, ADiskThatRefusesIsSaidAsSuch) {
  {
    World w;
    auto rows = w.recover_with_name_unreadable();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].now, JournalItemState::Indeterminate);
    EXPECT_THAT(rows[0].detail, HasSubstr("this photo's name " + w.photo + " can't be read ("));
    EXPECT_THAT(rows[0].detail, Not(HasSubstr("a different file")));
  }
  {
    World w;
    w.link_guard();
    fs::remove(w.photo);
    static ino_t lib_ino;
    lib_ino = inode_of(w.lib);
    sys::Table t = sys::real_table();
    t.fsync = [](int fd) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == lib_ino) {
        errno = EIO;
        return -1;
      }
      return sys::real_table().fsync(fd);
    };
    std::vector<RecoveredRow> rows;
    {
      sys::ScopedTable scoped(t);
      rows = w.recover();
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].now, JournalItemState::Skipped);
    EXPECT_THAT(rows[0].detail, HasSubstr("its own name was given back"));
    EXPECT_THAT(rows[0].detail, HasSubstr("could not be flushed to disk"));
    EXPECT_EQ(w.names_in_lib(), (std::vector<std::string>{kLink, "IMG_0001.JPG"}));
    EXPECT_EQ(inode_of(w.photo), w.ino);
  }
}

// A name an earlier pass gave the photo settles it, whatever its own name shows now: here, a name
// the disk refuses to read.
TEST(SettleTest, ANameAnEarlierPassGaveSettlesThePhotoWhateverItsOwnNameShows) {
  World w;
  w.link_guard();
  fs::remove(w.photo);
  write_file(w.photo, "another photo");
  ASSERT_EQ(::link((w.lib + "/" + kLink).c_str(), (w.lib + "/" + kRecovered).c_str()), 0);
  auto rows = w.recover_with_name_unreadable();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].now, JournalItemState::Skipped);
  EXPECT_THAT(rows[0].detail,
              HasSubstr(w.lib + "/" + kRecovered + " that an earlier recovery pass gave it"));
  EXPECT_EQ(w.names_in_lib(), (std::vector<std::string>{kRecovered, "IMG_0001.JPG"}));
  EXPECT_EQ(inode_of(w.lib + "/" + kRecovered), w.ino);
}

TEST(SettleTest, TheFolderOfAnUnmountedVolumeIsNamed) {
  World w;
  w.move_to_trash(true);
  struct stat st {};
  ASSERT_EQ(::lstat((w.trash + "/files/IMG_0001.JPG").c_str(), &st), 0);
  Settlement s = settle_interrupted_trash(
      {w.scratch / "gone/IMG_0001.JPG", file_id_text(st, w.trash + "/files/IMG_0001.JPG"),
       st.st_size, mtime_ns_of(st), sha256_hex("photo bytes"), std::nullopt});
  EXPECT_EQ(s.as, SettledAs::Unknown);
  EXPECT_THAT(s.detail,
              HasSubstr("the photo's folder " + (w.scratch / "gone") + " can't be reached ("));
  EXPECT_THAT(s.detail, HasSubstr("is its volume mounted?"));
}

// Only names this program makes for this photo, holding this very photo, are ever removed.
TEST(SettleTest, OnlyTheSafetyLinksOfThisPhotoAreRemoved) {
  World w;
  w.link_guard();
  w.link_guard(".IMG_0001.JPG.qrguard-4242-1700000000000000000-1");
  write_file(w.lib + "/.IMG_0001.JPG.qrguard-1-2-3", "another file under a link's name");
  ASSERT_EQ(::link(w.photo.c_str(), (w.lib + "/.IMG_0001.JPG.backup").c_str()), 0);
  w.move_to_trash(true);
  auto rows = w.recover();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].now, JournalItemState::Trashed);
  EXPECT_EQ(w.names_in_lib(),
            (std::vector<std::string>{".IMG_0001.JPG.backup", ".IMG_0001.JPG.qrguard-1-2-3"}));
  EXPECT_EQ(read_file(w.lib + "/.IMG_0001.JPG.qrguard-1-2-3"), "another file under a link's name");
}

// A safety link that is a second name of the file at the photo's name (edited since it was
// reviewed) keeps the item unresolved and stays while it does; once the person says they checked
// the file, the link goes and the file keeps its name and its bytes.
TEST(SettleTest, ASecondNameOfTheFileAtItsNameGoesOnceTheItemIsSettled) {
  World w;
  w.link_guard();
  write_file(w.photo, "photo bytes, edited since");
  auto rows = w.recover();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].now, JournalItemState::Indeterminate);
  EXPECT_THAT(rows[0].detail, HasSubstr("has changed since it was reviewed"));
  EXPECT_EQ(w.names_in_lib(), (std::vector<std::string>{kLink, "IMG_0001.JPG"}));

  auto l = acquire_run_lease(w.anchor());
  auto j = open_journal(w.anchor(), "resolve-1");
  ASSERT_TRUE(l.ok() && j.ok());
  auto marked = resolve_checked_by_person(*j, *l, {w.photo}, PointHook());
  ASSERT_TRUE(marked.ok()) << marked.error().text();
  EXPECT_EQ(marked->size(), 1u);
  EXPECT_EQ(w.names_in_lib(), (std::vector<std::string>{"IMG_0001.JPG"}));
  EXPECT_EQ(inode_of(w.photo), w.ino);
  EXPECT_EQ(read_file(w.photo), "photo bytes, edited since");
}

// An item the first look could not place is settled by a later one the same way: the photo, only
// under its safety link beside another file at its name, gets a name of its own, and the
// resolution says how it was found.
TEST(SettleTest, ALaterLookGivesAPhotoOnlyUnderItsLinkANameOfItsOwn) {
  World w;
  w.link_guard();
  fs::remove(w.photo);
  write_file(w.photo, "another photo");
  // The first look cannot read the photo's name.
  auto rows = w.recover_with_name_unreadable();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].now, JournalItemState::Indeterminate);
  EXPECT_THAT(rows[0].detail, HasSubstr("can't be read"));

  auto l = acquire_run_lease(w.anchor());
  auto j = open_journal(w.anchor(), "recheck-1");
  ASSERT_TRUE(l.ok() && j.ok());
  auto again = recheck_unresolved(*j, *l, PointHook());
  ASSERT_TRUE(again.ok()) << again.error().text();
  ASSERT_EQ(again->found.size(), 1u);
  EXPECT_EQ(again->found[0].by, ResolvedBy::FoundUnderSafetyLink);
  EXPECT_THAT(again->found[0].detail,
              HasSubstr("was given the name " + w.lib + "/IMG_0001 (recovered).JPG beside it"));
  EXPECT_TRUE(again->unresolved.empty());
  EXPECT_EQ(w.names_in_lib(),
            (std::vector<std::string>{"IMG_0001 (recovered).JPG", "IMG_0001.JPG"}));
  EXPECT_EQ(inode_of(w.lib + "/IMG_0001 (recovered).JPG"), w.ino);
}

// Only a link that is the very file at the name goes: a link holding another file (the photo,
// while another file has its name) stays for the next look to give a name of its own.
TEST(SettleTest, RemovingSecondNamesKeepsALinkToAnotherFile) {
  World w;
  w.link_guard();
  fs::remove(w.photo);
  write_file(w.photo, "another photo");
  struct stat st {};
  ASSERT_EQ(::lstat((w.lib + "/" + kLink).c_str(), &st), 0);
  DiskLook look;
  EXPECT_EQ(remove_second_names({w.photo, file_id_text(st, w.lib + "/" + kLink), st.st_size,
                                 mtime_ns_of(st), sha256_hex("photo bytes"), std::nullopt},
                                look),
            "");
  EXPECT_EQ(w.names_in_lib(), (std::vector<std::string>{kLink, "IMG_0001.JPG"}));
}

// A pass's look reads a trash once: the photos it finds there are those of the trash as first
// read, on the photo's own device only, whatever the number of items. A photo is told by its
// birth time where one was recorded (the odd ones here), else by its bytes.
TEST(SettleTest, OneLookFindsEveryPhotoOfAPassInTheTrash) {
  World w;
  std::vector<RecordedPhoto> photos;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    const std::string bytes = "bytes " + std::to_string(i);
    write_file(w.trash + "/files/" + name, bytes);
    struct stat st {};
    ASSERT_EQ(::lstat((w.trash + "/files/" + name).c_str(), &st), 0);
    photos.push_back(
        {w.lib + "/" + name, file_id_text(st, w.trash + "/files/" + name), st.st_size,
         mtime_ns_of(st), sha256_hex(bytes),
         i % 2 == 1 ? birth_ns_of(AT_FDCWD, w.trash + "/files/" + name, st.st_ino) : std::nullopt});
  }
  DiskLook look;
  for (const RecordedPhoto& p : photos)
    EXPECT_EQ(trash_entry_of(p, look), w.trash + "/files/" + split_path(p.path).name);
  // Another size, another device, or another inode: not the photo.
  RecordedPhoto changed = photos[0];
  changed.size_bytes += 1;
  EXPECT_EQ(trash_entry_of(changed, look), std::nullopt);
  RecordedPhoto elsewhere = photos[0];
  elsewhere.file_id = "999999:" + elsewhere.file_id->substr(elsewhere.file_id->find(':') + 1);
  EXPECT_EQ(trash_entry_of(elsewhere, look), std::nullopt);
  RecordedPhoto unknown = photos[0];
  unknown.file_id = std::nullopt;
  EXPECT_EQ(trash_entry_of(unknown, look), std::nullopt);
  // The same inode, size and time, but not the photo's bytes: the inode was freed and given to
  // another file. Where the photo's birth time is known, a file born at another time is not the
  // photo whatever its bytes.
  RecordedPhoto other_bytes = photos[0];
  other_bytes.content_hash = sha256_hex("other 0");
  EXPECT_EQ(trash_entry_of(other_bytes, look), std::nullopt);
  if (photos[1].birth_ns) {
    RecordedPhoto born_later = photos[1];
    *born_later.birth_ns += 1;
    EXPECT_EQ(trash_entry_of(born_later, look), std::nullopt);
    RecordedPhoto known_birth_other_bytes = photos[1];
    known_birth_other_bytes.content_hash = sha256_hex("other 1");
    EXPECT_EQ(trash_entry_of(known_birth_other_bytes, look), w.trash + "/files/p1.jpg");
  }
}

TEST(SettleTest, RecoveredNamesStandBesideTheOriginal) {
  const std::string long_stem(300, 'a');
  // A cut at 236 bytes would fall inside the first "é".
  const std::string accented = std::string(235, 'b') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.jpg";
  struct Case {
    std::string name;
    int attempt;
    std::string want;
  } cases[] = {
      {"IMG_0001.JPG", 0, "IMG_0001 (recovered).JPG"},
      {"IMG_0001.JPG", 1, "IMG_0001 (recovered 2).JPG"},
      {"archive.tar.gz", 0, "archive.tar (recovered).gz"},
      {"noext", 0, "noext (recovered)"},
      {".hidden", 0, ".hidden (recovered)"},
  };
  for (const Case& c : cases) EXPECT_EQ(recovered_name(c.name, c.attempt), c.want) << c.name;
  // Cut to fit, keeping the extension, never inside a UTF-8 sequence.
  for (const std::string& name : {long_stem.substr(0, 250) + ".jpg", accented}) {
    const std::string got = recovered_name(name, 12);
    EXPECT_LE(got.size(), static_cast<size_t>(NAME_MAX)) << got;
    EXPECT_EQ(got.substr(got.size() - 19), " (recovered 13).jpg") << got;
    EXPECT_NE(static_cast<unsigned char>(got[got.size() - 20]) & 0xC0, 0xC0u) << got;
  }
}

TEST(SettleTest, RecoveredNamesAreRecognisedExactly) {
  const std::string long_name = std::string(250, 'a') + ".jpg";
  struct Case {
    std::string candidate, photo;
    bool is_recovered;
  } cases[] = {
      {"a (recovered).jpg", "a.jpg", true},
      {"a (recovered 2).jpg", "a.jpg", true},
      {"a (recovered 1000).jpg", "a.jpg", true},
      {"a (recovered 1).jpg", "a.jpg", false},  // the first attempt has no number
      {"a (recovered 1001).jpg", "a.jpg", false},
      {"a (recovered 02).jpg", "a.jpg", false},
      {"a (recovered x).jpg", "a.jpg", false},
      {"a (recovered).png", "a.jpg", false},
      {"b (recovered).jpg", "a.jpg", false},
      {"a (recovered) (recovered).jpg", "a.jpg", false},
      {"a (recovered).jpg", "a (recovered).jpg", false},
      {"a (recovered) (recovered).jpg", "a (recovered).jpg", true},
      {"noext (recovered)", "noext", true},
      {recovered_name(long_name, 41), long_name, true},
      {recovered_name(long_name, 41), "a.jpg", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_recovered_name_for(c.candidate, c.photo), c.is_recovered) << c.candidate;
}

TEST(SettleTest, SafetyLinkNamesAreRecognisedExactly) {
  const std::string long_name = std::string(250, 'a') + ".jpg";
  struct Case {
    std::string link, photo;
    bool is_link;
  } cases[] = {
      {".a.jpg.qrguard-12-34-0", "a.jpg", true},
      {".a.jpg.qrguard-12-34-31", "a.jpg", true},
      {".a.jpg.qrguard-12-34", "a.jpg", false},
      {".a.jpg.qrguard-12-34-x", "a.jpg", false},
      {".a.jpg.qrguard--34-0", "a.jpg", false},
      {"a.jpg.qrguard-12-34-0", "a.jpg", false},
      {".b.jpg.qrguard-12-34-0", "a.jpg", false},
      {".a.jpg.qrguard-12-34-0", "a.jpg.qrguard-12-34-0", false},
      {".a.qrguard-12-34-0", "a.jpg", false},  // a short name is never cut
      {safety_link_name(long_name, "123456-1700000000000000000", 7), long_name, true},
      {"." + long_name.substr(0, 100) + ".qrguard-123456-1700000000000000000-0", long_name, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_safety_link_name_for(c.link, c.photo), c.is_link) << c.link;
}

}  // namespace
}  // namespace quendry::mutate
