// Burst-series formation, member snapshots and series keys.
#include "app/review/series.h"

#include <algorithm>
#include <array>
#include <limits>

#include "app/review/internal/unicode_lower.h"
#include "app/review/internal/wide_int.h"
#include "app/review/path_text.h"
#include "engine/platform/hex.h"
#include "engine/platform/sha256.h"

namespace quendry::review {
namespace {

// The extensions counted as RAW, in lower case; callers compare them with an extension that has
// already been folded, so "DNG" matches only after lower-casing.
constexpr std::array<std::string_view, 5> kRawExtensions = {"raw", "dng", "cr2", "nef", "arw"};

bool is_raw_extension(std::string_view ext) {
  return std::find(kRawExtensions.begin(), kRawExtensions.end(), ext) != kRawExtensions.end();
}

// Clamps a 128-bit value into the signed 64-bit range; e.g. 10^19 becomes the int64 maximum, while
// in-range values pass through unchanged.
int64_t saturate_to_i64(Int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Appends v as eight bytes, least significant first, so the key's byte layout does not depend on
// the host's byte order.
void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The length prefix keeps field boundaries unambiguous: the texts "ab" then "c" give different
// bytes from "a" then "bc".
void put_text(std::string& out, std::string_view text) {
  put_u64(out, text.size());
  out.append(text);
}

}  // namespace

NameParts file_name_parts(std::string_view path) {
  const size_t cut = last_separator(path);
  // Splits at the last separator, then at the last dot of the name, and lower-cases both parts;
  // e.g. "dir/IMG_01.Tar.GZ" gives stem "img_01.tar" and extension "gz". A name with no dot, or
  // whose only dot is its first character, gives neither; "photo." gives a stem but no extension.
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const size_t dot = name.rfind('.');
  NameParts parts;
  if (dot == std::string_view::npos || dot == 0) return parts;
  parts.stem = unicode_lower(name.substr(0, dot));
  if (dot + 1 < name.size()) parts.extension = unicode_lower(name.substr(dot + 1));
  return parts;
}

std::optional<std::string> file_extension(std::string_view path) {
  return file_name_parts(path).extension;
}

// Members without both a stem and an extension are skipped. E.g. IMG_1.CR2 and img_1.jpg share the
// stem "img_1", so that entry ends with raw and other both true.
StemTable build_stem_table(const GroupRow& group) {
  StemTable stems;
  for (const ReviewMember& m : group.members) {
    NameParts parts = file_name_parts(m.path);
    if (!parts.stem || !parts.extension) continue;
    StemMarks& marks = stems[*parts.stem];
    (is_raw_extension(*parts.extension) ? marks.raw : marks.other) = true;
  }
  return stems;
}

// True only when the path's stem is in the table with both kinds, so a lone RAW file, or two JPEGs
// sharing one stem, is not paired.
bool raw_jpeg_paired(const StemTable& stems, std::string_view path) {
  NameParts parts = file_name_parts(path);
  if (!parts.stem || !parts.extension) return false;
  auto it = stems.find(*parts.stem);
  return it != stems.end() && it->second.raw && it->second.other;
}

namespace {

// Which members take part in a RAW+JPEG pair, from their lower-cased name parts.
std::vector<StemMarks> pair_marks_of(const GroupRow& group) {
  // Each member's name is split once; groups are small, so pairs are found by a scan of the
  // group's stems rather than a hash table.
  const size_t n = group.members.size();
  std::vector<NameParts> names;
  names.reserve(n);
  for (const ReviewMember& m : group.members) names.push_back(file_name_parts(m.path));
  std::vector<StemMarks> marks(n);
  // Large groups use the hash table. at() finds every key here, because build_stem_table entered
  // every name that has both parts, and this loop reads only such names.
  if (n > 64) {
    const StemTable stems = build_stem_table(group);
    for (size_t i = 0; i < n; ++i)
      if (names[i].stem && names[i].extension) marks[i] = stems.at(*names[i].stem);
    return marks;
  }
  // Quadratic scan: each named member i marks every member sharing its stem (itself included) with
  // i's kind. Afterwards marks[j] holds the kinds present among all of j's stem-mates.
  for (size_t i = 0; i < n; ++i) {
    if (!names[i].stem || !names[i].extension) continue;
    const bool raw = is_raw_extension(*names[i].extension);
    for (size_t j = 0; j < n; ++j)
      if (names[j].stem && names[j].extension && *names[j].stem == *names[i].stem)
        (raw ? marks[j].raw : marks[j].other) = true;
  }
  return marks;
}

// A file name's stem and extension as slices of the path; empty when the name has no dot
// between its first and last characters (such a name is never part of a pair).
struct NameSlices {
  std::string_view stem;
  std::string_view extension;
};

// The same split as file_name_parts, without lower-casing or copying, and also empty for a
// trailing dot. A name with no extension pairs with nothing in either version.
NameSlices name_slices(std::string_view path) {
  const size_t cut = last_separator(path);
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size()) return {};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Folds only A–Z; every other byte is returned unchanged.
char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

// Only bytes below 0x80 qualify. Per-byte folding is used only when every name passes this check.
bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The pair marks of a small group whose names are all ASCII, where lower-casing is a per-byte
// fold: found without copying a name. False (and `marks` unspecified) when the group does not
// qualify.
bool ascii_pair_marks(const GroupRow& group, std::vector<StemMarks>& marks) {
  // Fixed-size arrays avoid heap allocation; groups larger than this fall back to pair_marks_of.
  constexpr size_t kMax = 64;
  const size_t n = group.members.size();
  if (n > kMax) return false;
  std::array<NameSlices, kMax> names;
  std::array<bool, kMax> raw{};
  for (size_t i = 0; i < n; ++i) {
    names[i] = name_slices(group.members[i].path);
    // A single non-ASCII stem or extension sends the whole group to the fallback, so every
    // member's marks come from one method.
    if (!all_ascii(names[i].stem) || !all_ascii(names[i].extension)) return false;
    raw[i] = std::any_of(kRawExtensions.begin(), kRawExtensions.end(),
                         [&](std::string_view e) { return ascii_iequal(e, names[i].extension); });
  }
  // A member with a name carries its own kind; two with equal stems carry each other's.
  marks.assign(n, StemMarks{});
  auto add_kind = [&](size_t to, size_t from) {
    (raw[from] ? marks[to].raw : marks[to].other) = true;
  };
  // Each unordered pair is visited once (j > i), and both sides are marked. E.g. a.CR2 and A.jpg:
  // a gets raw from itself and other from A.jpg; A.jpg gets the reverse.
  for (size_t i = 0; i < n; ++i) {
    if (names[i].stem.empty()) continue;
    add_kind(i, i);
    for (size_t j = i + 1; j < n; ++j)
      if (!names[j].stem.empty() && ascii_iequal(names[j].stem, names[i].stem)) {
        add_kind(i, j);
        add_kind(j, i);
      }
  }
  return true;
}

}  // namespace

SeriesRuns form_series_runs(const GroupRow& group, const SeriesParams& params) {
  SeriesRuns out;
  // A dismissed group forms no runs and reports zero exclusions.
  if (group.dismissed) return out;
  const size_t n = group.members.size();
  std::vector<StemMarks> marks;
  // The ASCII path is tried first; if the group does not qualify, marks is rebuilt from scratch by
  // the general path.
  if (!ascii_pair_marks(group, marks)) marks = pair_marks_of(group);

  std::vector<size_t> candidates;
  candidates.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // A paired member is counted even without a capture time. An unpaired member without one is
    // dropped without being counted.
    if (marks[i].raw && marks[i].other) {
      ++out.raw_jpeg_excluded;
      continue;
    }
    if (group.members[i].captured_ns) candidates.push_back(i);
  }
  // Ties on capture time are broken by item id, so the order of the runs, and which members fall
  // in them, is deterministic.
  std::sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
    const ReviewMember& x = group.members[a];
    const ReviewMember& y = group.members[b];
    if (*x.captured_ns != *y.captured_ns) return *x.captured_ns < *y.captured_ns;
    return x.item_id < y.item_id;
  });

  // Runs are cut from the sorted candidates in place; only those long enough are copied out.
  auto keep_run = [&](size_t begin, size_t end) {
    if (end - begin >= params.min_size)
      out.runs.emplace_back(candidates.begin() + static_cast<std::ptrdiff_t>(begin),
                            candidates.begin() + static_cast<std::ptrdiff_t>(end));
  };
  // A new run starts when the gap to the previous candidate exceeds the window; a gap equal to the
  // window stays in the run. E.g. window 2 s and times 0, 1.5, 3.0, 6.0 s give gaps 1.5, 1.5 and
  // 3.0, so the runs are {0, 1.5, 3.0} and {6.0}. With min_size 2, only the first is kept.
  size_t run_begin = 0;
  for (size_t k = 1; k < candidates.size(); ++k) {
    const int64_t t = *group.members[candidates[k]].captured_ns;
    const int64_t last = *group.members[candidates[k - 1]].captured_ns;
    // Exact gap: two capture times far apart can differ by more than a signed 64-bit value.
    const Int128 gap = static_cast<Int128>(t) - static_cast<Int128>(last);
    if (gap <= static_cast<Int128>(params.window_ns)) continue;
    keep_run(run_begin, k);
    run_begin = k;
  }
  // Closes the last open run; with no candidates there is none to close.
  if (!candidates.empty()) keep_run(run_begin, candidates.size());
  return out;
}

// E.g. 1,700,000,000 s becomes 1.7×10^18 ns, which fits; 10^10 s would be 10^19 ns and saturates
// to the int64 maximum.
int64_t seconds_to_ns_saturating(int64_t seconds) {
  return saturate_to_i64(static_cast<Int128>(seconds) * 1'000'000'000);
}

// The identity table is keyed by item id, and its mtime is used as stored, already in nanoseconds.
SnapshotIdentity member_snapshot_of(const MemberIdentityTable& identities,
                                    const ReviewMember& member) {
  auto it = identities.find(member.item_id);
  if (it != identities.end()) return {it->second.file_id, it->second.mtime_ns};
  return {std::nullopt, seconds_to_ns_saturating(member.mtime)};
}

// A file id is produced only when has_file_id is set; the mtime always comes from the member's
// whole seconds.
SnapshotIdentity demo_snapshot_of(const ReviewMember& member) {
  SnapshotIdentity id;
  if (member.has_file_id) id.file_id = "mock-fid-" + std::to_string(member.item_id);
  id.mtime_ns = seconds_to_ns_saturating(member.mtime);
  return id;
}

// Fields go in a fixed order, and each text is length-prefixed. Negative times enter as their
// two's-complement bits through the uint64 casts. Changing the order or any field changes every
// key, so stored records found by key would no longer match.
std::string raw_jpeg_exclude_pair_series_key(std::string_view pipeline_id,
                                             const SeriesParams& params,
                                             const std::vector<MemberSnapshot>& snapshots,
                                             const std::vector<uint64_t>& item_ids) {
  std::string bytes;
  put_text(bytes, kSeriesKeyTag);
  put_text(bytes, kSeriesAlgoVersion);
  put_text(bytes, kRawJpegMode);
  put_text(bytes, pipeline_id);
  put_u64(bytes, params.window_ns);
  put_u64(bytes, params.min_size);
  for (const MemberSnapshot& s : snapshots) {
    put_text(bytes, s.file_id);
    put_u64(bytes, s.size_bytes);
    put_u64(bytes, static_cast<uint64_t>(s.mtime_ns));
    put_u64(bytes, static_cast<uint64_t>(s.captured_ns));
  }
  for (uint64_t id : item_ids) put_u64(bytes, id);
  const auto digest = sha256(bytes);
  // Keeps the first 16 of the 32 digest bytes, which is 32 hex characters after the prefix.
  return "series:" + hex_lower(digest.data(), 16);
}

std::vector<ConstitutedSeries> list_constituted_series(const std::vector<GroupRow>& groups,
                                                       const SeriesParams& params,
                                                       std::string_view pipeline_id,
                                                       const SnapshotSource& source) {
  std::vector<ConstitutedSeries> out;
  for (const GroupRow& group : groups) {
    SeriesRuns runs = form_series_runs(group, params);
    bool first = true;
    for (auto& run : runs.runs) {
      ConstitutedSeries s;
      s.group_id = group.group_id;
      std::vector<uint64_t> item_ids;
      for (size_t index : run) {
        const ReviewMember& m = group.members[index];
        item_ids.push_back(m.item_id);
        // The source is called once per run member. A member for which it gives no file id adds no
        // snapshot.
        SnapshotIdentity id = source(m);
        if (id.file_id)
          s.member_snapshots.push_back(
              {std::move(*id.file_id), m.size_bytes, id.mtime_ns, *m.captured_ns});
      }
      // Sorting makes the key depend on the set of snapshots, not on the order in which the
      // members were captured.
      std::sort(s.member_snapshots.begin(), s.member_snapshots.end());
      // Complete means every run member produced a snapshot.
      s.complete = s.member_snapshots.size() == run.size();
      // A complete key hashes the snapshots alone, so it follows the files rather than the item
      // ids. An incomplete key also hashes the sorted item ids, which separates series whose
      // snapshots alone would coincide.
      if (s.complete) {
        item_ids.clear();
      } else {
        std::sort(item_ids.begin(), item_ids.end());
      }
      s.series_key =
          raw_jpeg_exclude_pair_series_key(pipeline_id, params, s.member_snapshots, item_ids);
      // run.front() holds the earliest capture, because each run is a slice of the sorted
      // candidates.
      s.first_captured_ns = *group.members[run.front()].captured_ns;
      // The group's exclusion count goes only to its first series, so summing over all series
      // counts each group once. A group that yields no series reports its count nowhere.
      s.raw_jpeg_excluded = first ? runs.raw_jpeg_excluded : 0;
      first = false;
      s.members = std::move(run);
      out.push_back(std::move(s));
    }
  }
  // Stable sort with the key as tie-break; series that tie on both first capture and key keep the
  // order in which they were built.
  std::stable_sort(out.begin(), out.end(),
                   [](const ConstitutedSeries& a, const ConstitutedSeries& b) {
                     if (a.first_captured_ns != b.first_captured_ns)
                       return a.first_captured_ns < b.first_captured_ns;
                     return a.series_key < b.series_key;
                   });
  return out;
}

std::vector<ConstitutedSeries> list_constituted_series_demo(const std::vector<GroupRow>& groups,
                                                            const SeriesParams& params,
                                                            std::string_view pipeline_id) {
  return list_constituted_series(groups, params, pipeline_id, demo_snapshot_of);
}

int64_t delta_ms(int64_t later_ns, int64_t earlier_ns) {
  // The quotient of two signed 64-bit times' difference by 10^6 always fits in 64 bits; the
  // difference itself may not, so it is taken in 128 bits. C++ division truncates toward zero.
  const Int128 diff = static_cast<Int128>(later_ns) - static_cast<Int128>(earlier_ns);
  return static_cast<int64_t>(diff / 1'000'000);
}

}  // namespace quendry::review
