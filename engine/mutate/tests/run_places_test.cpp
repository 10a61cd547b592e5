// A library folder a run recorded is the folder now when its id is the same, at whatever path; the
// paths the run recorded read under the folder where it is now, and back.
#include "engine/mutate/journal/journal_run_places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/file_id.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

TEST(RunPlaces, OnlyAFolderWithTheSameIdAtAnotherPathIsAMove) {
  struct stat st {};
  st.st_dev = 2049;
  st.st_ino = 2;
  const std::string id = "uuid-3f41df5f49994b3b98b50004fc34384b:2";
  const std::vector<RunPlace> places = {
      {"r1", "/media/STICK1/Photos", "", id},
      {"r2", "/media/STICK11/Photos", "", id},  // where it is now: no move
      {"r3", "/media/OTHER/Photos", "", "uuid-00000000000000000000000000000001:2"},
      {"r4", "/mnt/old/Photos", "", "2049:2"},  // the device-number form of the same id
      {"r5", "/media/STICK1/Photos", "", id},   // a second run from the same place
  };
  EXPECT_EQ(places_now(places, "/media/STICK11/Photos", id, st).moves,
            (std::vector<LibraryMove>{{"/media/STICK1/Photos", "/media/STICK11/Photos"},
                                      {"/mnt/old/Photos", "/media/STICK11/Photos"}}));
}

// A recorded folder that is still there is the folder now reached at another place (a bind
// mount, a second mount) when it is on the same device; on another device it is another copy of
// the disk (a clone is never mounted on its original's device), whose runs are set aside.
TEST(RunPlaces, AFolderStillThereIsThisLibraryOnItsDeviceAndAnotherCopyElsewhere) {
  quendry::testing::Scratch scratch;
  const std::string recorded = scratch.mkdir("Photos");
  struct stat st {};
  ASSERT_EQ(::stat(recorded.c_str(), &st), 0);
  const std::string id = file_id_text(st, recorded);
  const std::vector<RunPlace> places = {{"r1", recorded, "", id}};
  const std::string now = "/media/SECOND/Photos";

  const PlacesNow same_device = places_now(places, now, id, st);
  EXPECT_EQ(same_device.moves, (std::vector<LibraryMove>{{recorded, now}}));
  EXPECT_TRUE(same_device.runs_of_another_copy.empty());

  struct stat clone = st;
  clone.st_dev += 1;
  const PlacesNow other_device = places_now(places, now, id, clone);
  EXPECT_TRUE(other_device.moves.empty());
  EXPECT_EQ(other_device.runs_of_another_copy, std::set<std::string>{"r1"});
}

TEST(RunPlaces, RecordedPathsReadWhereTheLibraryIsNow) {
  const std::vector<LibraryMove> moves = {{"/media/STICK1/Photos", "/media/STICK11/Photos"},
                                          {"/", "/srv/lib"}};
  struct Case {
    std::string recorded, now;
  };
  const Case cases[] = {
      {"/media/STICK1/Photos/g0/1.jpg", "/media/STICK11/Photos/g0/1.jpg"},
      {"/media/STICK1/Photos", "/media/STICK11/Photos"},
      // A sibling whose name begins the same is not below the folder.
      {"/media/STICK1/Photos2/a.jpg", "/srv/lib/media/STICK1/Photos2/a.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_now(moves, c.recorded), c.now) << c.recorded;
  EXPECT_EQ(path_now({}, "/a/b.jpg"), "/a/b.jpg");

  EXPECT_EQ(
      recorded_paths({{"/media/STICK1/Photos", "/media/STICK11/Photos"},
                      {"/mnt/old/Photos", "/media/STICK11/Photos"}},
                     "/media/STICK11/Photos/g0/1.jpg"),
      (std::vector<std::string>{"/media/STICK11/Photos/g0/1.jpg", "/media/STICK1/Photos/g0/1.jpg",
                                "/mnt/old/Photos/g0/1.jpg"}));
  EXPECT_EQ(recorded_paths({{"/media/STICK1/Photos", "/media/STICK11/Photos"}}, "/elsewhere/x"),
            std::vector<std::string>{"/elsewhere/x"});
}

TEST(RunPlaces, TheDiskOfAMovedLibraryMovedWithTheFolderBelowItsMountPoint) {
  struct Case {
    LibraryMove library;
    std::string mount_point_now;
    std::optional<LibraryMove> disk;
  };
  const Case cases[] = {
      {{"/media/CARD/DCIM", "/media/CARD1/DCIM"},
       "/media/CARD1",
       LibraryMove{"/media/CARD", "/media/CARD1"}},
      // The library is the disk's top folder.
      {{"/media/CARD", "/run/media/ann/CARD"},
       "/run/media/ann/CARD",
       LibraryMove{"/media/CARD", "/run/media/ann/CARD"}},
      // Mounted at / then.
      {{"/DCIM", "/media/CARD1/DCIM"}, "/media/CARD1", LibraryMove{"/", "/media/CARD1"}},
      // The folder's path below the mount point is not where the run recorded it: no disk move
      // can be told (a name that only ends the same does not count).
      {{"/media/CARD/Photos", "/media/CARD1/DCIM"}, "/media/CARD1", std::nullopt},
      {{"/media/CARDDCIM", "/media/CARD1/DCIM"}, "/media/CARD1", std::nullopt},
      // The disk is where it was.
      {{"/media/CARD/DCIM", "/media/CARD/DCIM"}, "/media/CARD", std::nullopt},
      // A mount point that does not hold the folder.
      {{"/media/CARD/DCIM", "/media/CARD1/DCIM"}, "/media/CARD", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(disk_move_of(c.library, c.mount_point_now), c.disk)
        << c.library.recorded_root << " -> " << c.library.current_root;
}

}  // namespace
}  // namespace quendry::mutate
