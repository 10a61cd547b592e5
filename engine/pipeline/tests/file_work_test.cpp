// Per-file work: each failure step's message, authority, admission by header size, the
// orientation swap, and that reservations and slots always come back.
#include "engine/pipeline/internal/file_work.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <random>

#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::pipeline {
namespace {

using TempDir = quendry::testing::Scratch;

// Default budget, 32 read slots and 8 decode slots; run checks after every file that all memory
// and slots came back, whatever the outcome.
struct Rig {
  MemoryBudget budget{kDefaultMemoryBudget, kDefaultPerImageLimit};
  SlotSemaphore read_slots{32};
  SlotSemaphore decode_slots{8};

  cache::FileOutcome run(const ScanJob& job) {
    auto out = read_and_fingerprint_file(job, budget, read_slots, decode_slots);
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(read_slots.in_use(), 0u);
    EXPECT_EQ(decode_slots.in_use(), 0u);
    return out;
  }
};

// The identity a walk would record; if the stat fails the test has already failed, and a job with
// no file id and zero size and time keeps it going.
ScanJob job_for(const std::string& path) {
  auto id = core::stat_file_identity(path);
  EXPECT_TRUE(id.ok()) << path;
  return id.ok() ? *id : ScanJob{path, std::nullopt, 0, 0};
}

// A placeholder text lets a decoded outcome show up as a readable mismatch in the message checks.
std::string failure_of(const cache::FileOutcome& o) {
  const auto* f = std::get_if<cache::FailedOutcome>(&o);
  return f ? f->message : "<not failed>";
}

// The upright 300 × 400 picture is stored turned, as 400 × 300, with orientation 6, so the outcome
// must report it swapped back to 300 × 400.
TEST(FileWorkTest, DecodedOutcomeCarriesTheJobIdentityAndTheSwappedSize) {
  TempDir t;
  const auto upright = fixtures::smooth_image(300, 400, 5);
  fixtures::ExifFields exif{6, "2020:02:29 10:00:00", std::nullopt};
  const std::string path = t.sub("portrait.jpg");
  ASSERT_TRUE(
      fixtures::write_file(path, fixtures::encode_jpeg(fixtures::rotate_ccw(upright), 92, exif)));
  Rig rig;
  ScanJob job = job_for(path);
  auto out = rig.run(job);
  const auto* d = std::get_if<cache::DecodedOutcome>(&out);
  ASSERT_NE(d, nullptr) << failure_of(out);
  EXPECT_EQ(d->path, job.path);
  EXPECT_EQ(d->file_id, job.file_id);
  EXPECT_EQ(d->size_bytes, job.size_bytes);
  EXPECT_EQ(d->width, 300u);  // stored 400 x 300, shown 300 x 400
  EXPECT_EQ(d->height, 400u);
  EXPECT_EQ(d->orientation, 6);
  EXPECT_TRUE(d->authoritative);
  EXPECT_FALSE(d->image_featureless);
  // 2020:02:29 10:00:00 is 1'582'970'400 seconds after 1970.
  EXPECT_EQ(d->captured_ns, 1'582'970'400'000'000'000);
  EXPECT_EQ(d->bit_mix_guard, core::bit_mix_guard(d->fingerprints));
  EXPECT_EQ(rig.budget.per_image_limit(), 536'870'912u);
  // The reservation follows the header size: 400 × 300 × 8 + 16384 = 976'384 bytes.
  EXPECT_EQ(memory_peak(rig.budget), 400u * 300u * 8u + 16384u);
}

TEST(FileWorkTest, ChangedFileIsDecodedButNotAuthoritative) {
  TempDir t;
  const std::string path = t.sub("a.png");
  ASSERT_TRUE(fixtures::write_file(path, fixtures::encode_png(fixtures::smooth_image(40, 30, 2))));
  Rig rig;
  const ScanJob walked = job_for(path);
  struct Case {
    const char* what;
    ScanJob job;
  };
  // Each copy differs from the real file in one identity field; "0:0" and a missing id both fail
  // to match what the re-stat finds.
  ScanJob other_size = walked, other_time = walked, other_id = walked, no_id = walked;
  other_size.size_bytes += 1;  // as if appended to after the walk
  other_time.mtime_ns -= 1;
  other_id.file_id = "0:0";
  no_id.file_id = std::nullopt;
  for (const auto& c : {Case{"size", other_size}, Case{"time", other_time},
                        Case{"file id", other_id}, Case{"one id absent", no_id}}) {
    auto out = rig.run(c.job);
    const auto* d = std::get_if<cache::DecodedOutcome>(&out);
    ASSERT_NE(d, nullptr) << c.what;
    EXPECT_FALSE(d->authoritative) << c.what;
    EXPECT_EQ(d->size_bytes, c.job.size_bytes) << c.what;  // the walk's identity is kept
    EXPECT_EQ(d->mtime_ns, c.job.mtime_ns) << c.what;
  }
}

// Messages read "<step>: <OS text> (os error N)"; ENOENT is 2.
TEST(FileWorkTest, FailureMessagesOfEachStep) {
  TempDir t;
  Rig rig;
  // read: the file is gone
  ScanJob gone{t.sub("gone.jpg"), std::nullopt, 5, 5};
  EXPECT_EQ(failure_of(rig.run(gone)), "read: No such file or directory (os error 2)");

  // header: not an image at all
  const std::string junk = t.sub("junk.jpg");
  ASSERT_TRUE(fixtures::write_file(junk, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'}));
  EXPECT_EQ(failure_of(rig.run(job_for(junk))), "header: the image format could not be determined");

  // decode failure: the header reads, the pixels are cut off; the reservation comes back
  auto jpeg = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 3), 90);
  // Halving the JPEG keeps its header, so admission reserves memory before the pixel decode fails.
  jpeg.resize(jpeg.size() / 2);
  const std::string cut = t.sub("cut.jpg");
  ASSERT_TRUE(fixtures::write_file(cut, jpeg));
  auto out = rig.run(job_for(cut));
  EXPECT_EQ(failure_of(out).rfind("decode failure: ", 0), 0u) << failure_of(out);
  // 64 × 48 × 8 + 16384 = 40'960 bytes were reserved, and run has already checked that they were
  // returned.
  EXPECT_EQ(memory_peak(rig.budget), 64u * 48u * 8u + 16384u);

  // re-stat after read: the file vanishes between the read and the second stat
  const std::string ok = t.sub("ok.png");
  ASSERT_TRUE(fixtures::write_file(ok, fixtures::encode_png(fixtures::smooth_image(8, 8, 4))));
  ScanJob ok_job = job_for(ok);
  // Every fstatat fails with ENOENT while scoped is alive; the expected text shows the failure
  // lands at the re-stat after the read.
  sys::Table table = sys::real_table();
  table.fstatat = [](int, const char*, struct stat*, int) {
    errno = ENOENT;
    return -1;
  };
  {
    sys::ScopedTable scoped(table);
    EXPECT_EQ(failure_of(rig.run(ok_job)),
              "re-stat after read: No such file or directory (os error 2)");
  }
}

TEST(FileWorkTest, AdmissionByHeaderSize) {
  TempDir t;
  Rig rig;
  const std::string huge = t.sub("huge.png");
  // A uniform grey PNG stays small on disk while its header claims 10000 × 10000, so admission is
  // decided from the header alone.
  ASSERT_TRUE(fixtures::write_file(huge, fixtures::encode_png_uniform_grey(10000, 10000, 90)));
  EXPECT_EQ(failure_of(rig.run(job_for(huge))),
            "memory admission refused: decoded footprint 800016384 bytes exceeds per-image "
            "limit 536870912 (checked header 10000x10000)");
  // A zero peak shows nothing was reserved before the refusal.
  EXPECT_EQ(memory_peak(rig.budget), 0u);

  const std::string square = t.sub("square.png");
  ASSERT_TRUE(fixtures::write_file(square, fixtures::encode_png_uniform_grey(8192, 8192, 90)));
  // 8192 × 8192 is refused by just 16384 bytes, the fixed part of the footprint.
  EXPECT_EQ(failure_of(rig.run(job_for(square))),
            "memory admission refused: decoded footprint 536887296 bytes exceeds per-image "
            "limit 536870912 (checked header 8192x8192)");

  const std::string fits = t.sub("fits.png");
  ASSERT_TRUE(fixtures::write_file(fits, fixtures::encode_png_uniform_grey(8192, 8191, 90)));
  auto out = rig.run(job_for(fits));
  const auto* d = std::get_if<cache::DecodedOutcome>(&out);
  ASSERT_NE(d, nullptr) << failure_of(out);
  EXPECT_EQ(d->width, 8192u);
  EXPECT_EQ(d->height, 8191u);
  EXPECT_TRUE(d->image_featureless);  // one grey value
  // 8192 × 8191 × 8 + 16384, the same footprint AdmissionTest derives.
  EXPECT_EQ(memory_peak(rig.budget), 536'821'760u);
}

// The file's size is taken before the read; a file that grew after it is read to its end, in
// chunks, and is then no longer what the walk saw.
TEST(FileWorkTest, FileGrownAfterItsSizeWasTakenIsReadToItsEnd) {
  TempDir t;
  const std::string path = t.sub("grown.png");
  // Random noise barely compresses, so the PNG is large enough to need several reads.
  fixtures::RgbImage noise{300, 300, std::vector<uint8_t>(300 * 300 * 3)};
  std::mt19937 rng(5);
  for (auto& v : noise.rgb) v = static_cast<uint8_t>(rng());
  ASSERT_TRUE(fixtures::write_file(path, fixtures::encode_png(noise)));
  Rig rig;
  const ScanJob walked = job_for(path);
  ASSERT_GT(walked.size_bytes, 3u * 64 * 1024);  // more than two whole chunks to read on
  for (const off_t seen : {off_t{0}, off_t{100}, static_cast<off_t>(walked.size_bytes) - 1}) {
    SCOPED_TRACE(seen);
    // Static so the lambda, which captures nothing, can still reach it.
    static off_t reported;
    reported = seen;
    sys::Table table = sys::real_table();
    // Reports the real stat but a size smaller than the file, so the reader must keep going past
    // the reported size.
    table.fstat = [](int fd, struct stat* st) {
      int rc = ::fstat(fd, st);
      st->st_size = reported;
      return rc;
    };
    cache::FileOutcome out;
    {
      sys::ScopedTable scoped(table);
      out = rig.run(walked);
    }
    const auto* d = std::get_if<cache::DecodedOutcome>(&out);
    ASSERT_NE(d, nullptr) << failure_of(out);
    EXPECT_EQ(d->width, 300u);
    // The walk's identity came from the real stat before the override, so the decoded file still
    // matches it.
    EXPECT_TRUE(d->authoritative);  // every byte was read, and the file is as the walk saw it
  }
}

// The 5000-byte file is over the 1000-byte per-image limit, so it is refused at the read step
// before being read whole; the single semaphore serves as both read and decode slots.
TEST(FileWorkTest, FilesLargerThanThePerImageLimitAreNotReadWhole) {
  TempDir t;
  const std::string big = t.sub("big.png");
  ASSERT_TRUE(fixtures::write_file(big, std::vector<uint8_t>(5000, 0)));
  MemoryBudget budget(1 << 20, 1000);
  SlotSemaphore slots(1);
  auto out = read_and_fingerprint_file(job_for(big), budget, slots, slots);
  EXPECT_EQ(failure_of(out), "read: file of 5000 bytes exceeds the per-image limit of 1000 bytes");
}

TEST(FileWorkTest, FifoInAPhotosPlaceFailsAtOnce) {
  TempDir t;
  const std::string fifo = t.sub("x.jpg");
  // Opening a FIFO for reading would normally block until a writer appears.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Rig rig;
  auto result = std::async(std::launch::async, [&] {
    return failure_of(rig.run(ScanJob{fifo, std::nullopt, 0, 0}));
  });
  // Ten seconds bounds the wait so a blocking open shows up as a failure.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the read blocked on a FIFO";
  EXPECT_EQ(result.get(), "read: not a regular file");
}

}  // namespace
}  // namespace quendry::pipeline
