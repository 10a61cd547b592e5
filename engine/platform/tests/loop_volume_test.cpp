// The loop-volume test support does what the tests built on it rely on: a second attachment of
// one image is another device with the same file system, and a filled volume keeps only what was
// given back.
#include "engine/platform/testing/loop_volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

TEST(LoopVolumeTest, ASecondAttachmentIsAnotherDeviceWithTheSameFiles) {
  // The test is skipped with the printed reason wherever an ext4 loop image cannot be made.
  if (auto why = testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  testing::Scratch scratch;
  // The mounts are made in a child process; the lambda returns "ok" or the reason it stopped, and
  // that string is what EXPECT_CHILD_OK checks.
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    auto image = testing::LoopImage::small_ext4(scratch / "disk.img");
    if (!image) return "mkfs failed";
    const std::string at = scratch / "stick";
    auto first = image->mount_at(at);
    if (!first) return "first mount failed";
    testing::write_file(at + "/photo.jpg", "bytes");
    struct stat before {};
    ::stat((at + "/photo.jpg").c_str(), &before);
    // The image is detached and attached again at the same place, so that before and after can be
    // compared.
    if (!testing::unmount(at)) return "unmount failed";
    auto second = image->mount_at(at);
    if (!second) return "second mount failed";
    struct stat after {};
    if (::stat((at + "/photo.jpg").c_str(), &after) != 0) return "the photo is gone";
    // The photo must come back under a new st_dev but the same st_ino, which is why an id built on
    // the device number alone cannot name a file across attachments.
    if (after.st_dev == before.st_dev) return "the same device number came back";
    if (after.st_ino != before.st_ino) return "another inode";
    return "ok";
  }));
}

TEST(LoopVolumeTest, AFilledVolumeKeepsWhatWasGivenBack) {
  if (auto why = testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  testing::Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    auto image = testing::LoopImage::small_ext4(scratch / "disk.img");
    if (!image) return "mkfs failed";
    const std::string at = scratch / "small";
    auto device = image->mount_at(at);
    if (!device) return "mount failed";
    // fill_volume is asked to leave about 16 KiB on the volume.
    if (!testing::fill_volume(at, 16 * 1024)) return "never filled";
    const uint64_t left = testing::free_bytes(at);
    // A tolerance of 8 KiB either side allows for block rounding: 16384 bytes asked, anything from
    // 8192 to 24576 bytes left passes.
    if (left < 8 * 1024 || left > 24 * 1024) return "left " + std::to_string(left);
    return "ok";
  }));
}

}  // namespace
}  // namespace quendry
