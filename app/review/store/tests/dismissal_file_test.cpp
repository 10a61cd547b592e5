// The dismissal file: its format and name, loading damaged files, atomic saves, dismissing,
// undismissing, re-application after a rescan and the summary.
#include "app/review/store/dismissal_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "app/review/member_dto.h"
#include "app/review/testing/fixtures.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::review {
namespace {

namespace ce = command_error;
namespace fs = std::filesystem;
using testing::group;
using testing::member;
using TempDir = quendry::testing::Scratch;
using quendry::testing::names_in;
using quendry::testing::read_file;
using quendry::testing::write_file;

TEST(DismissalFile, TwoRecordsMatchTheGoldenFileByteForByte) {
  std::vector<DismissalRecord> records{
      {{{"2049:7", UINT64_MAX, -1}, {"2049:131", 1000, 1'700'000'000'000'000'000}},
       "brevalith-canonicalize/1: test \"q\"",
       false,
       true,
       1'765'000'000},
      {{}, "mock", true, false, 0}};
  std::sort(records[0].member_fingerprints.begin(), records[0].member_fingerprints.end());
  const std::string golden = read_file(std::string(QUENDRY_SOURCE_DIR) +
                                       "/app/review/store/tests/golden/dismissals-two.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(serialize_dismissals(records), golden);
  EXPECT_EQ(parse_dismissals(golden), records);
  EXPECT_EQ(serialize_dismissals({}), "[]");
}

TEST(DismissalFile, NameIsTheKeysDigestPrefix) {
  EXPECT_EQ(dismissals_path("/s", "mock://Photos"), "/s/dismissals/812867ebc7f41979.json");
  EXPECT_EQ(dismissals_path("/s/", "mock://Photos"), "/s/dismissals/812867ebc7f41979.json");
  TempDir tmp;
  struct stat st {};
  ASSERT_EQ(::stat(tmp.path().c_str(), &st), 0);
  const std::string key = file_id_text(st, tmp.path());
  EXPECT_EQ(library_dismissals_path("/s", tmp.path()).value(), dismissals_path("/s", key));
  auto missing = library_dismissals_path("/s", tmp.sub("gone"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot stat library root " + tmp.sub("gone") +
                                 ": No such file or directory (os error 2)");
}

// The last release kept a library's dismissals in a file named after its root's device number,
// which another disk given that number shares. The library copies from it only the records whose
// every member is one of its files (by inode, size and time), named as those files are now, and
// only once: a record undismissed since does not come back. The old file stays as it is, for any
// other disk that may claim a record (a backup made with cp -a has files of the same inodes,
// sizes and times).
TEST(DismissalFile, TheLastReleasesFileGivesALibraryCopiesOfTheRecordsOfItsOwnFilesOnce) {
  TempDir tmp;
  const std::string settings = tmp.mkdir("settings");
  const std::string root = tmp.mkdir("library");
  struct stat st {};
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  const std::string id = file_id_text(st, root);
  const std::string device = std::to_string(st.st_dev);
  if (id == device_number_file_id(st)) GTEST_SKIP() << "this volume is named by its device number";
  const std::string volume = id.substr(0, id.rfind(':'));
  const std::string old_path = dismissals_path(settings, device_number_file_id(st));
  const std::string new_path = dismissals_path(settings, id);
  auto record = [](FingerprintList members) {
    std::sort(members.begin(), members.end());
    return DismissalRecord{std::move(members), "pipeline", false, true, 1'765'000'000};
  };
  const DismissalRecord ours = record({{device + ":31", 10, 1}, {device + ":7", 20, 2}});
  const DismissalRecord same_inodes_other_times =
      record({{device + ":31", 10, 9}, {device + ":7", 20, 2}});
  const DismissalRecord another_device = record({{"99999:31", 10, 1}, {device + ":7", 20, 2}});
  const std::string old_text =
      serialize_dismissals({ours, same_inodes_other_times, another_device});
  write_file(old_path, old_text);

  // The library's own file is named after its id now; the old one is only pointed at.
  auto found = library_dismissals_path(settings, root);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, new_path);
  EXPECT_TRUE(quendry::testing::exists_nofollow(old_path));
  const auto kept = device_number_dismissals(settings, root);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->path, old_path);
  EXPECT_EQ(kept->device, device);

  DismissalStore store = load_dismissal_records(new_path);
  store.kept_by_device_number = kept;
  const std::vector<MemberFingerprint> files{
      {volume + ":31", 10, 1}, {volume + ":7", 20, 2}, {volume + ":8", 5, 5}};
  EXPECT_EQ(adopt_device_number_dismissals(store, files), 1u);
  const DismissalRecord renamed = record({{volume + ":31", 10, 1}, {volume + ":7", 20, 2}});
  EXPECT_EQ(store.records, std::vector<DismissalRecord>{renamed});
  EXPECT_EQ(load_dismissal_records(new_path).records, std::vector<DismissalRecord>{renamed});
  EXPECT_EQ(read_file(old_path), old_text);

  // Copied once: the person undismisses the group, and the next scan finds nothing to copy.
  store.records.clear();
  ASSERT_TRUE(save_dismissals(store).ok());
  EXPECT_FALSE(device_number_dismissals(settings, root).has_value());

  // Another disk, whose files have the same inodes and sizes, copies the record of its own files,
  // and one with the first disk's files copies the first disk's: the old file is left whole.
  struct Other {
    std::vector<MemberFingerprint> files;
    DismissalRecord copied;
  } others[] = {
      {{{volume + ":31", 10, 9}, {volume + ":7", 20, 2}},
       record({{volume + ":31", 10, 9}, {volume + ":7", 20, 2}})},
      {files, renamed},
  };
  for (const Other& o : others) {
    DismissalStore other;
    other.path = tmp.path() + "/other.json";
    ::unlink(other.path->c_str());
    other.kept_by_device_number = kept;
    EXPECT_EQ(adopt_device_number_dismissals(other, o.files), 1u);
    EXPECT_EQ(other.records, std::vector<DismissalRecord>{o.copied});
    EXPECT_EQ(read_file(old_path), old_text);
  }

  // An old file that cannot be read gives nothing and is left as it is.
  write_file(old_path, "not json");
  DismissalStore fourth;
  fourth.path = tmp.path() + "/fourth.json";
  fourth.kept_by_device_number = kept;
  EXPECT_EQ(adopt_device_number_dismissals(fourth, files), 0u);
  EXPECT_EQ(read_file(old_path), "not json");
}

TEST(DismissalFile, DamagedFilesAreMovedAsideAndTheStoreStartsEmpty) {
  const std::string good_record =
      R"({"member_fingerprints":[["1:2",3,4]],"pipeline_id":"p","promoted":false,"complete":true,"dismissed_at_unix":5})";
  struct Case {
    const char* name;
    std::string bytes;
    size_t records;  // records loaded when the file is accepted
    bool accepted;
  } cases[] = {
      {"empty", "", 0, false},
      {"truncated", "[" + good_record.substr(0, 40), 0, false},
      {"not an array", good_record, 0, false},
      {"missing key",
       R"([{"member_fingerprints":[],"pipeline_id":"p","promoted":false,"dismissed_at_unix":5}])",
       0, false},
      {"wrong type",
       R"([{"member_fingerprints":[],"pipeline_id":"p","promoted":0,"complete":true,"dismissed_at_unix":5}])",
       0, false},
      {"negative size", R"([[[["1:2",-3,4]],"p",false,true,5]])", 0, false},
      {"fingerprint of two", R"([[[["1:2",3]],"p",false,true,5]])", 0, false},
      {"duplicate key",
       R"([{"member_fingerprints":[],"pipeline_id":"p","pipeline_id":"q","promoted":false,"complete":true,"dismissed_at_unix":5}])",
       0, false},
      {"array form", R"([[[["1:2",3,4]],"p",false,true,5]])", 1, true},
      {"extra keys",
       R"([{"x":1,"member_fingerprints":[],"pipeline_id":"p","promoted":false,"complete":true,"dismissed_at_unix":5,"y":[]}])",
       1, true},
      {"empty array", "[]", 0, true},
      {"two records", "[" + good_record + "," + good_record + "]", 2, true},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string path = tmp.sub("d.json");
    write_file(path, c.bytes);
    ::testing::internal::CaptureStderr();
    DismissalStore store = load_dismissal_records(path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store.path, path) << c.name;
    EXPECT_EQ(store.records.size(), c.records) << c.name;
    if (c.accepted) {
      EXPECT_EQ(err, "") << c.name;
      EXPECT_EQ(read_file(path), c.bytes) << c.name;
      continue;
    }
    // The original bytes are kept aside before anything can overwrite them.
    const auto names = names_in(tmp.path());
    ASSERT_EQ(names.size(), 1u) << c.name;
    EXPECT_EQ(names[0].rfind("d.json.unreadable-", 0), 0u) << c.name;
    EXPECT_EQ(read_file(tmp.sub(names[0])), c.bytes) << c.name;
    EXPECT_EQ(err.rfind("[dismissals] " + path + " could not be read (", 0), 0u) << err;
    EXPECT_TRUE(save_dismissals(store)) << c.name;
    EXPECT_EQ(read_file(path), "[]") << c.name;
  }
}

TEST(DismissalFile, MissingAndOversizedFiles) {
  TempDir tmp;
  ::testing::internal::CaptureStderr();
  DismissalStore missing = load_dismissal_records(tmp.sub("none.json"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(missing.records.empty());
  EXPECT_TRUE(names_in(tmp.path()).empty());

  // A sparse file above the cap is never read into memory.
  const std::string big = tmp.sub("big.json");
  write_file(big, "[]");
  fs::resize_file(big, kMaxDismissalFileBytes + 1);
  ::testing::internal::CaptureStderr();
  DismissalStore store = load_dismissal_records(big);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("larger than"), std::string::npos);
  EXPECT_TRUE(store.records.empty());
  EXPECT_FALSE(fs::exists(big));
}

TEST(DismissalFile, AFailedRenameLeavesThePreviousFileIntact) {
  TempDir tmp;
  DismissalStore store;
  store.path = tmp.sub("dismissals/a.json");
  store.records.push_back({{{"1:2", 3, 4}}, "p", false, true, 5});
  ASSERT_TRUE(save_dismissals(store));
  const std::string before = read_file(*store.path);

  store.records.clear();
  sys::Table broken = sys::table();
  broken.renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = EIO;
    return -1;
  };
  {
    sys::ScopedTable scoped(broken);
    auto saved = save_dismissals(store);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Input/output error (os error 5)");
  }
  EXPECT_EQ(read_file(*store.path), before);
  EXPECT_EQ(names_in(tmp.sub("dismissals")), std::vector<std::string>{"a.json"});  // no temp left
}

TEST(DismissalFile, AnUnreadableFileThatCannotBeMovedAsideIsNeverOverwritten) {
  TempDir tmp;
  const std::string path = tmp.sub("d.json");
  write_file(path, "{broken");
  sys::Table broken = sys::table();
  broken.renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = EROFS;
    return -1;
  };
  DismissalStore store;
  ::testing::internal::CaptureStderr();
  {
    sys::ScopedTable scoped(broken);
    store = load_dismissal_records(path);
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be moved aside"),
            std::string::npos);
  store.records.push_back({{}, "p", false, true, 1});
  EXPECT_FALSE(save_dismissals(store));
  EXPECT_EQ(read_file(path), "{broken");
}

// A demo-style review: fingerprints from the members themselves.
struct Review {
  std::vector<GroupRow> groups;
  FolderRoleTable roles = demo_folder_role_table();
  DismissalStore store;

  std::vector<std::optional<FingerprintList>> lists() const {
    std::vector<std::optional<FingerprintList>> out;
    for (const GroupRow& g : groups) out.push_back(group_fingerprints(fps(g)));
    return out;
  }
  static std::vector<std::optional<MemberFingerprint>> fps(const GroupRow& g) {
    std::vector<std::optional<MemberFingerprint>> out;
    for (const ReviewMember& m : g.members) out.push_back(demo_fingerprint_of(m));
    return out;
  }
  FingerprintList present(uint64_t g) const {
    return g < groups.size() ? present_fingerprints(fps(groups[g])) : FingerprintList{};
  }
  Result<DismissalChangeDto, CommandError> dismiss(uint64_t g) {
    return dismiss_group_impl(groups, g, present(g), "pipe", store, roles, 1234);
  }
  Result<DismissalChangeDto, CommandError> undismiss(uint64_t g) {
    return undismiss_group_impl(groups, g, present(g), "pipe", store, roles);
  }
  DismissalSummaryDto summary() const {
    return dismissal_summary_impl(groups, lists(), store.records, "pipe");
  }
};

std::vector<GroupRow> three_photos() {
  return {group(0, {member(1, "/mock-library/a.jpg"), member(2, "/mock-library/b.jpg"),
                    member(3, "/mock-library/c.jpg")}),
          group(1, {member(4, "/mock-library/d.jpg"), member(5, "/mock-library/e.jpg")})};
}

TEST(Dismissals, RoundTripThroughTheFileAndARescan) {
  TempDir tmp;
  Review r;
  r.groups = three_photos();
  r.store = load_dismissal_records(dismissals_path(tmp.path(), "mock://Photos"));
  r.groups[0].members[0].mark = Mark::Keep;
  r.groups[0].members[1].pinned = true;
  auto d = r.dismiss(0);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->detail.dismissed);
  EXPECT_EQ(d->save_error, std::nullopt);
  for (const MemberDto& m : d->detail.members) {
    EXPECT_EQ(m.mark, std::nullopt);
    EXPECT_FALSE(m.pinned);
  }

  // A rescan of the unchanged library: a new review with the file's records.
  Review again;
  again.groups = three_photos();
  again.groups[0].members[2].mark = Mark::Remove;
  again.store = load_dismissal_records(*r.store.path);
  ASSERT_EQ(again.store.records, r.store.records);
  apply_dismissals(again.groups, again.lists(), again.store.records, "pipe");
  EXPECT_TRUE(again.groups[0].dismissed);
  EXPECT_EQ(again.groups[0].members[2].mark, std::nullopt);
  EXPECT_FALSE(again.groups[1].dismissed);
  EXPECT_EQ(again.summary(), (DismissalSummaryDto{1, 0}));

  // One photo touched: the group is not dismissed and the record is stale.
  Review touched;
  touched.groups = three_photos();
  touched.groups[0].members[1].mtime += 1;
  touched.store = load_dismissal_records(*r.store.path);
  apply_dismissals(touched.groups, touched.lists(), touched.store.records, "pipe");
  EXPECT_FALSE(touched.groups[0].dismissed);
  EXPECT_EQ(touched.summary(), (DismissalSummaryDto{0, 1}));
  // Another pipeline or promotion state never matches either.
  Review other;
  other.groups = three_photos();
  apply_dismissals(other.groups, other.lists(), r.store.records, "other-pipe");
  EXPECT_FALSE(other.groups[0].dismissed);
  other.groups[0].promoted = true;
  apply_dismissals(other.groups, other.lists(), r.store.records, "pipe");
  EXPECT_FALSE(other.groups[0].dismissed);
}

TEST(Dismissals, IncompleteGroupsAndRepeatedDismissals) {
  Review r;
  r.groups = three_photos();
  r.groups[0].members[1].has_file_id = false;
  ASSERT_TRUE(r.dismiss(0));
  ASSERT_EQ(r.store.records.size(), 1u);
  EXPECT_FALSE(r.store.records[0].complete);
  EXPECT_EQ(r.store.records[0].member_fingerprints.size(), 2u);
  ASSERT_TRUE(r.dismiss(0));  // already dismissed: no second record
  EXPECT_EQ(r.store.records.size(), 1u);
  EXPECT_EQ(r.summary(), (DismissalSummaryDto{1, 1}));  // an incomplete record is always stale

  Review fresh;
  fresh.groups = three_photos();
  fresh.groups[0].members[1].has_file_id = false;
  apply_dismissals(fresh.groups, fresh.lists(), r.store.records, "pipe");
  EXPECT_FALSE(fresh.groups[0].dismissed);

  // dismiss, undismiss, dismiss leaves one record; undismiss drops duplicates from older runs.
  ASSERT_TRUE(r.undismiss(0));
  EXPECT_TRUE(r.store.records.empty());
  ASSERT_TRUE(r.dismiss(0));
  EXPECT_EQ(r.store.records.size(), 1u);
  r.store.records.push_back(r.store.records[0]);
  r.store.records.back().dismissed_at_unix = 1;
  auto u = r.undismiss(0);
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->detail.dismissed);
  EXPECT_TRUE(r.store.records.empty());
  EXPECT_EQ(r.dismiss(7).error(), CommandError(ce::GroupNotFound{7}));
  EXPECT_EQ(r.undismiss(7).error(), CommandError(ce::GroupNotFound{7}));
}

// A group dismissed after it was verified, in the next review of the same files: that review
// builds it unverified, so its record does not dismiss it again. The record named the very files,
// so it is not stale; the group is counted apart while it is not dismissed, however often its
// record was written. Incomplete records and those of another pipeline stay stale.
TEST(Dismissals, AGroupDismissedAfterVerifyingIsBackNotStale) {
  Review before;
  before.groups = three_photos();
  before.groups.push_back(
      group(2, {member(6, "/mock-library/f.jpg"), member(7, "/mock-library/g.jpg")}));
  before.groups[2].members[1].has_file_id = false;
  ASSERT_TRUE(before.dismiss(1));  // before verifying: it re-applies
  for (GroupRow& g : before.groups) g.promoted = true;
  ASSERT_TRUE(before.dismiss(0));
  ASSERT_TRUE(before.dismiss(2));
  ASSERT_FALSE(before.store.records[2].complete);
  DismissalRecord other_pipeline = before.store.records[1];
  other_pipeline.pipeline_id = "other-pipe";
  before.store.records.push_back(other_pipeline);
  before.store.records.push_back(before.store.records[1]);  // written again by an older run

  Review after;
  after.groups = before.groups;
  for (GroupRow& g : after.groups) {
    g.promoted = false;
    g.dismissed = false;
  }
  after.store.records = before.store.records;
  apply_dismissals(after.groups, after.lists(), after.store.records, "pipe");
  EXPECT_FALSE(after.groups[0].dismissed);
  EXPECT_TRUE(after.groups[1].dismissed);

  const std::vector<std::tuple<const char*, std::function<void()>, DismissalSummaryDto>> steps = {
      {"the new review", [] {}, {1, 2, {}, 1, {0}}},
      {"verified again", [&] { after.groups[0].promoted = true; }, {1, 2, {}, 1, {0}}},
      {"dismissed again", [&] { ASSERT_TRUE(after.dismiss(0)); }, {2, 2, {}, 0}},
      {"undismissed", [&] { ASSERT_TRUE(after.undismiss(0)); }, {1, 2, {}, 0}},
  };
  for (const auto& [name, change, expected] : steps) {
    change();
    ASSERT_FALSE(HasFatalFailure()) << name;
    EXPECT_EQ(after.summary(), expected) << name;
  }
}

TEST(Dismissals, ASaveFailureIsReportedAndTheDismissalStands) {
  TempDir tmp;
  write_file(tmp.sub("settings"), "a file where the folder should be");
  Review r;
  r.groups = three_photos();
  r.store.path = dismissals_path(tmp.sub("settings"), "mock://Photos");
  Review expected = r;
  ::testing::internal::CaptureStderr();
  auto d = r.dismiss(1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(d);
  EXPECT_EQ(err,
            "[dismissals] save failed (group #1 stays dismissed this session but will NOT "
            "auto-suppress after a rescan): Not a directory (os error 20)\n");
  expected.groups[1].dismissed = true;
  EXPECT_EQ(d->detail, group_detail_of(expected.roles, expected.groups[1]));
  EXPECT_EQ(d->save_error, "Not a directory (os error 20)");
  EXPECT_EQ(r.groups, expected.groups);
  EXPECT_EQ(r.store.records.size(), 1u);

  ::testing::internal::CaptureStderr();
  auto u = r.undismiss(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[dismissals] save failed after undismiss (group #1 is visible again; the stale "
            "record may reappear in the file): Not a directory (os error 20)\n");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->save_error, "Not a directory (os error 20)");
}

// The store keeps which changes its file does not hold, so that a page drawn again can say so of
// every such group: each failed save adds its change, a change back to what the file says takes
// it away, and the first save that succeeds (it writes the whole list) empties the list.
TEST(Dismissals, TheStoreKeepsTheChangesItsFileDoesNotHold) {
  TempDir tmp;
  const std::string settings = tmp.sub("settings");
  Review r;
  r.groups = three_photos();
  r.groups.push_back(
      group(2, {member(6, "/mock-library/f.jpg"), member(7, "/mock-library/g.jpg")}));
  r.store.path = dismissals_path(settings, "mock://Photos");
  ASSERT_TRUE(r.dismiss(0));  // saved: the file holds group 0's dismissal
  EXPECT_TRUE(r.store.unsaved.empty());
  fs::remove_all(settings + "/dismissals");
  write_file(settings + "/dismissals", "a file where the folder should be");

  ::testing::internal::CaptureStderr();
  auto first = r.dismiss(2);
  ASSERT_TRUE(first && first->save_error);
  const std::string cause = *first->save_error;
  auto unsaved = [&](uint64_t g, bool dismissed) {
    return UnsavedDismissalDto{g, dismissed, cause};
  };
  ASSERT_TRUE(r.undismiss(0));
  EXPECT_EQ(r.store.unsaved, (std::vector{unsaved(0, false), unsaved(2, true)}));
  // Dismissing again what was dismissed already saves nothing and changes no entry.
  ASSERT_TRUE(r.dismiss(2));
  EXPECT_EQ(r.store.unsaved, (std::vector{unsaved(0, false), unsaved(2, true)}));
  // Group 2 undismissed again: as the file has it, so its entry goes.
  ASSERT_TRUE(r.undismiss(2));
  EXPECT_EQ(r.store.unsaved, std::vector{unsaved(0, false)});
  ::testing::internal::GetCapturedStderr();

  // Room again: the next change is saved, and with it every earlier one.
  fs::remove(settings + "/dismissals");
  ASSERT_TRUE(r.dismiss(1));
  EXPECT_TRUE(r.store.unsaved.empty());
  EXPECT_EQ(load_dismissal_records(*r.store.path).records, r.store.records);
}

// The settings folder's disk fills while the review is open (a real volume, filled to its last
// block): a dismissal and an undismissal each stand for this session, each answer says why it
// was not saved, naming the folder whose disk is full, the standard-error line stays, and the
// file keeps what it held before.
TEST(Dismissals, ChangesSavedToAFullDiskSayTheDiskIsFull) {
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  TempDir tmp;
  EXPECT_CHILD_OK(quendry::testing::in_child([&]() -> std::string {
    if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
    auto image = quendry::testing::LoopImage::small_ext4(tmp.sub("settings.img"));
    if (!image) return "mkfs failed";
    const std::string settings = tmp.sub("settings");
    auto device = image->mount_at(settings);
    if (!device) return "mount failed";
    Review r;
    r.groups = three_photos();
    r.store = load_dismissal_records(dismissals_path(settings, "mock://Photos"));
    auto saved = r.dismiss(0);
    if (!saved || saved->save_error) return "the first dismissal was not saved";
    const std::string before = read_file(*r.store.path);
    if (!quendry::testing::fill_volume(settings)) return "never filled";

    const std::string cause = "the disk holding " + settings + "/dismissals is full";
    std::string out;
    ::testing::internal::CaptureStderr();
    auto dismissed = r.dismiss(1);
    auto undismissed = r.undismiss(0);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    if (!dismissed || !dismissed->detail.dismissed) out += "group 1 is not dismissed; ";
    if (!undismissed || undismissed->detail.dismissed) out += "group 0 is still dismissed; ";
    if (dismissed && dismissed->save_error != cause)
      out += "dismissal said " + dismissed->save_error.value_or("nothing") + "; ";
    if (undismissed && undismissed->save_error != cause)
      out += "undismissal said " + undismissed->save_error.value_or("nothing") + "; ";
    const std::string want_lines =
        "[dismissals] save failed (group #1 stays dismissed this session but will NOT "
        "auto-suppress after a rescan): " +
        cause +
        "\n"
        "[dismissals] save failed after undismiss (group #0 is visible again; the stale record "
        "may reappear in the file): " +
        cause + "\n";
    if (lines != want_lines) out += "standard error: " + lines;
    if (read_file(*r.store.path) != before) out += "the file changed; ";
    return out.empty() ? "ok" : out;
  }));
}

}  // namespace
}  // namespace quendry::review
