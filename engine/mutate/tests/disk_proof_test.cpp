// A journal's photos prove its disk as settling proves a photo: by the birth time the run
// recorded, else by the reviewed bytes. A file with the photo's inode, size and time that was
// born at another time (a copy made with cp -a on a fresh disk) proves nothing, and the photos
// with a birth time speak before the bytes of the others, which a copy holds as well.
#include "engine/mutate/removal/disk_proof.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/birth_time.h"
#include "engine/platform/file_id.h"
#include "engine/platform/sha256.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// What a run recorded of one photo, taken from a file on disk and then bent to be another's.
struct Recorded {
  enum class Birth { AsTheFile, Other, None };
  Birth birth = Birth::AsTheFile;
  bool bytes_of_the_file = true;
  bool inode_of_the_file = true;
};

TEST(DiskProof, AJournalsPhotosProveItsDiskByBirthTimeElseByTheirBytes) {
  const struct {
    const char* name;
    std::vector<Recorded> photos;
    JournalPhotos expected;
  } cases[] = {
      {"the photo, born when recorded", {{}}, JournalPhotos::OnThisDisk},
      {"a copy: the photo's inode, size, time and bytes, born later",
       {{Recorded::Birth::Other}},
       JournalPhotos::OnlyLookalikes},
      {"no birth recorded: the photo's bytes",
       {{Recorded::Birth::None}},
       JournalPhotos::OnThisDisk},
      {"no birth recorded: other bytes",
       {{Recorded::Birth::None, false}},
       JournalPhotos::OnlyLookalikes},
      {"nothing of the photo's inode",
       {{Recorded::Birth::AsTheFile, true, false}},
       JournalPhotos::NotHere},
      // A copy holds the bytes of every photo: the one whose birth time was recorded tells it.
      {"a copy with a photo of no recorded birth",
       {{Recorded::Birth::Other}, {Recorded::Birth::None}},
       JournalPhotos::OnlyLookalikes},
      // Only where no photo with a birth time is found do the bytes speak.
      {"a photo with a birth time gone, one without it here",
       {{Recorded::Birth::AsTheFile, true, false}, {Recorded::Birth::None}},
       JournalPhotos::OnThisDisk},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    ScopedEnv state{"XDG_STATE_HOME", scratch / "state"};
    const std::string lib = scratch.mkdir("lib");
    const std::string anchor = lib + "/brevalith-journal-anchor";
    auto lease = acquire_run_lease(anchor);
    auto journal = open_journal(anchor, "run-1");
    ASSERT_TRUE(lease.ok() && journal.ok()) << c.name;

    std::vector<JournalItemRow> items;
    std::vector<std::optional<int64_t>> births;
    for (size_t i = 0; i < c.photos.size(); ++i) {
      const Recorded& r = c.photos[i];
      const std::string path = lib + "/IMG_" + std::to_string(i) + ".JPG";
      const std::string bytes = "photo " + std::to_string(i);
      write_file(path, bytes);
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      const std::optional<int64_t> born = birth_ns_of(AT_FDCWD, path, st.st_ino);
      if (r.birth != Recorded::Birth::None && !born)
        GTEST_SKIP() << "this file system keeps no birth time";
      std::string id = file_id_text(st, path);
      if (!r.inode_of_the_file) id = std::string(split_file_id(id)->volume) + ":999999999";
      items.push_back({path, sha256_hex(r.bytes_of_the_file ? bytes : "other bytes"), id,
                       st.st_size, mtime_ns_of(st)});
      births.push_back(r.birth == Recorded::Birth::None    ? std::nullopt
                       : r.birth == Recorded::Birth::Other ? std::optional<int64_t>(*born + 1)
                                                           : born);
    }
    ASSERT_TRUE(journal_plan(*journal, *lease,
                             {{"g1", "verified", lib + "/keep.jpg", "oldest", "k", 3, items}})
                    .ok());
    for (size_t i = 0; i < items.size(); ++i)
      ASSERT_TRUE(
          set_item_trashing(*journal, *lease, "g1", items[i].path, births[i], std::nullopt).ok());

    auto found = journal_photos_on_disk(journal->connection());
    ASSERT_TRUE(found.ok()) << c.name;
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quendry::mutate
