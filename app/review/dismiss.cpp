// Dismissal file, dismissing and undismissing groups, re-application and the summary.
#include "app/review/dismiss.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>
#include <unordered_map>

#include "app/review/digest.h"
#include "app/review/hex.h"
#include "app/review/marks.h"
#include "app/review/member_dto.h"
#include "app/review/series.h"
#include "crates/platform/file_id.h"
#include "crates/platform/json_text.h"
#include "crates/platform/syscalls.h"

namespace quendry::review {
namespace {

namespace ce = command_error;

constexpr const char* kKeys[] = {"member_fingerprints", "pipeline_id", "promoted", "complete",
                                 "dismissed_at_unix"};

std::string parent_of(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// mkdir -p; an existing folder is fine.
Result<void, std::string> make_folders(const std::string& folder) {
  std::string partial;
  size_t pos = 0;
  while (pos <= folder.size()) {
    const size_t next = folder.find('/', pos);
    const size_t end = next == std::string::npos ? folder.size() : next;
    partial = folder.substr(0, end);
    pos = end + 1;
    if (partial.empty()) continue;
    auto made = sys::mkdirat(AT_FDCWD, partial, 0755);
    if (!made && made.error().code != EEXIST) return err(made.error().text());
  }
  return {};
}

bool read_u64(const Json& v, uint64_t& out) {
  if (!v.is_number_unsigned()) return false;
  out = v.get<uint64_t>();
  return true;
}

bool read_i64(const Json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return true;
}

bool read_fingerprints(const Json& v, FingerprintList& out) {
  if (!v.is_array()) return false;
  for (const Json& f : v) {
    if (!f.is_array() || f.size() != 3 || !f[0].is_string()) return false;
    MemberFingerprint fp;
    fp.file_id = f[0].get<std::string>();
    if (!read_u64(f[1], fp.size_bytes) || !read_i64(f[2], fp.mtime_ns)) return false;
    out.push_back(std::move(fp));
  }
  std::sort(out.begin(), out.end());
  return true;
}

// The five values in file order, from the object form (each key exactly once, others ignored)
// or the array form.
bool read_record(const Json& v, DismissalRecord& out) {
  const Json* values[5] = {};
  if (v.is_object()) {
    for (size_t i = 0; i < 5; ++i) {
      auto it = v.find(kKeys[i]);
      if (it == v.end()) return false;
      values[i] = &*it;
    }
  } else if (v.is_array() && v.size() == 5) {
    for (size_t i = 0; i < 5; ++i) values[i] = &v[i];
  } else {
    return false;
  }
  if (!read_fingerprints(*values[0], out.member_fingerprints)) return false;
  if (!values[1]->is_string() || !values[2]->is_boolean() || !values[3]->is_boolean()) return false;
  out.pipeline_id = values[1]->get<std::string>();
  out.promoted = values[2]->get<bool>();
  out.complete = values[3]->get<bool>();
  return read_u64(*values[4], out.dismissed_at_unix);
}

// Reads the whole file; ENOENT (and a missing folder) is reported as none without an error.
enum class ReadOutcome { Missing, Read, Failed };
ReadOutcome read_file(const std::string& path, std::string& out, std::string& failure) {
  auto fd = sys::open(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) {
    if (fd.error().code == ENOENT || fd.error().code == ENOTDIR) return ReadOutcome::Missing;
    failure = fd.error().text();
    return ReadOutcome::Failed;
  }
  auto st = sys::fstat(fd->get());
  if (!st) {
    failure = st.error().text();
    return ReadOutcome::Failed;
  }
  if (!S_ISREG(st->st_mode)) {
    failure = "not a regular file";
    return ReadOutcome::Failed;
  }
  if (static_cast<uint64_t>(st->st_size) > kMaxDismissalFileBytes) {
    failure = "larger than " + std::to_string(kMaxDismissalFileBytes) + " bytes";
    return ReadOutcome::Failed;
  }
  out.resize(static_cast<size_t>(st->st_size) + 1);
  auto n = sys::read_full(fd->get(), out.data(), out.size());
  if (!n) {
    failure = n.error().text();
    return ReadOutcome::Failed;
  }
  if (*n > static_cast<size_t>(st->st_size)) {  // grew while being read
    failure = "changed while being read";
    return ReadOutcome::Failed;
  }
  out.resize(*n);
  return ReadOutcome::Read;
}

// Moves an unreadable file aside under a name no other file has; the new path, or the error.
Result<std::string, std::string> move_aside(const std::string& path) {
  const auto now = static_cast<long long>(std::max<std::time_t>(std::time(nullptr), 0));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string aside = path + ".unreadable-" + std::to_string(now);
    if (attempt > 0) aside += "-" + std::to_string(attempt);
    auto moved = sys::renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE);
    if (moved) return aside;
    if (moved.error().code != EEXIST) return err(moved.error().text());
  }
  return err(std::string("no free name to move it aside"));
}

bool same_identity(const DismissalRecord& r, std::string_view pipeline_id, bool promoted) {
  return r.pipeline_id == pipeline_id && r.promoted == promoted;
}

struct ListHash {
  size_t operator()(const FingerprintList* list) const {
    // Sizes and times alone spread the lists well; the ids are left to the equality check.
    uint64_t h = list->size();
    for (const MemberFingerprint& f : *list) {
      h = (h ^ f.size_bytes) * 0x100000001b3ull;
      h = (h ^ static_cast<uint64_t>(f.mtime_ns)) * 0x100000001b3ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
struct ListEqual {
  bool operator()(const FingerprintList* a, const FingerprintList* b) const { return *a == *b; }
};

// The complete records of one pipeline, indexed by (promoted, fingerprint list): the first
// record in store order for each key.
class RecordIndex {
 public:
  RecordIndex(const std::vector<DismissalRecord>& records, std::string_view pipeline_id) {
    for (size_t i = 0; i < records.size(); ++i) {
      const DismissalRecord& r = records[i];
      if (!r.complete || r.pipeline_id != pipeline_id) continue;
      by_list_[r.promoted ? 1 : 0].try_emplace(&r.member_fingerprints, i);
    }
  }
  std::optional<size_t> find(bool promoted, const FingerprintList& list) const {
    const auto& map = by_list_[promoted ? 1 : 0];
    auto it = map.find(&list);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<const FingerprintList*, size_t, ListHash, ListEqual> by_list_[2];
};

void report_save_failure(const char* format, uint64_t group_index, const std::string& error) {
  std::fprintf(stderr, format, static_cast<unsigned long long>(group_index), error.c_str());
}

}  // namespace

std::string dismissals_path(std::string_view settings_folder, std::string_view library_key) {
  const auto digest = sha256(library_key);
  std::string folder(settings_folder);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "dismissals/" + hex_lower(digest.data(), 8) + ".json";
}

Result<std::string, std::string> library_dismissals_path(std::string_view settings_folder,
                                                         std::string_view library_root) {
  auto st = sys::stat(std::string(library_root));
  if (!st)
    return err("cannot stat library root " + std::string(library_root) + ": " + st.error().text());
  return dismissals_path(settings_folder, file_id_text(*st));
}

std::optional<std::vector<DismissalRecord>> parse_dismissals(std::string_view text) {
  // Duplicate keys are invisible after parsing (the last one wins), so they are caught here.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  const Json doc = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate || !doc.is_array()) return std::nullopt;
  std::vector<DismissalRecord> records;
  records.reserve(doc.size());
  for (const Json& v : doc) {
    DismissalRecord r;
    if (!read_record(v, r)) return std::nullopt;
    records.push_back(std::move(r));
  }
  return records;
}

DismissalStore load_dismissal_records(const std::string& path) {
  DismissalStore store;
  store.path = path;
  std::string text;
  std::string failure;
  switch (read_file(path, text, failure)) {
    case ReadOutcome::Missing:
      return store;
    case ReadOutcome::Read:
      if (auto records = parse_dismissals(text)) {
        store.records = std::move(*records);
        return store;
      }
      failure = "not a valid dismissal list";
      break;
    case ReadOutcome::Failed:
      break;
  }
  // Keep the user's bytes: the next save must not overwrite a file we could not understand.
  auto aside = move_aside(path);
  if (aside) {
    std::fprintf(stderr,
                 "[dismissals] %s could not be read (%s); moved it aside to %s and started with "
                 "no dismissals\n",
                 path.c_str(), failure.c_str(), aside->c_str());
  } else {
    store.save_blocked = "the unreadable dismissal file " + path + " could not be moved aside (" +
                         aside.error() + ")";
    std::fprintf(stderr,
                 "[dismissals] %s could not be read (%s) and could not be moved aside (%s); "
                 "dismissals will not be saved for this review\n",
                 path.c_str(), failure.c_str(), aside.error().c_str());
  }
  return store;
}

std::string serialize_dismissals(const std::vector<DismissalRecord>& records) {
  OrderedJson list = OrderedJson::array();
  for (const DismissalRecord& r : records) {
    OrderedJson fps = OrderedJson::array();
    for (const MemberFingerprint& f : r.member_fingerprints)
      fps.push_back(OrderedJson::array({f.file_id, f.size_bytes, f.mtime_ns}));
    OrderedJson rec = OrderedJson::object();
    rec["member_fingerprints"] = std::move(fps);
    rec["pipeline_id"] = r.pipeline_id;
    rec["promoted"] = r.promoted;
    rec["complete"] = r.complete;
    rec["dismissed_at_unix"] = r.dismissed_at_unix;
    list.push_back(std::move(rec));
  }
  return json_dump(list, JsonStyle::Pretty);
}

Result<void, std::string> save_dismissals(const DismissalStore& store) {
  if (!store.path) return {};
  if (store.save_blocked) return err(*store.save_blocked);
  const std::string& path = *store.path;
  const std::string folder = parent_of(path);
  QUENDRY_TRY(make_folders(folder));
  const std::string text = serialize_dismissals(store.records);

  static std::atomic<uint64_t> counter{0};
  const std::string temp =
      path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  auto fd = sys::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (!fd) return err(fd.error().text());
  auto fail = [&](const OsError& e) -> Result<void, std::string> {
    (void)sys::unlinkat(AT_FDCWD, temp, 0);
    return err(e.text());
  };
  if (auto w = sys::write_all(fd->get(), text.data(), text.size()); !w) return fail(w.error());
  if (auto s = sys::fsync(fd->get()); !s) return fail(s.error());
  fd->reset();
  if (auto r = sys::renameat2(AT_FDCWD, temp, AT_FDCWD, path, 0); !r) return fail(r.error());
  // The rename is in place; a failed folder sync only weakens durability, not the content.
  (void)sys::fsync_dir(folder);
  return {};
}

std::optional<MemberFingerprint> member_fingerprint_of(const MemberIdentityTable& identities,
                                                       const ReviewMember& member) {
  auto it = identities.find(member.item_id);
  if (it == identities.end() || !it->second.file_id) return std::nullopt;
  return MemberFingerprint{*it->second.file_id, member.size_bytes, it->second.mtime_ns};
}

std::optional<MemberFingerprint> mock_fingerprint_of(const ReviewMember& member) {
  if (!member.has_file_id) return std::nullopt;
  return MemberFingerprint{"mock-fid-" + std::to_string(member.item_id), member.size_bytes,
                           seconds_to_ns_saturating(member.mtime)};
}

std::optional<FingerprintList> group_fingerprints(
    const std::vector<std::optional<MemberFingerprint>>& members) {
  FingerprintList list;
  list.reserve(members.size());
  for (const auto& f : members) {
    if (!f) return std::nullopt;
    list.push_back(*f);
  }
  std::sort(list.begin(), list.end());
  return list;
}

FingerprintList present_fingerprints(const std::vector<std::optional<MemberFingerprint>>& members) {
  FingerprintList list;
  for (const auto& f : members)
    if (f) list.push_back(*f);
  std::sort(list.begin(), list.end());
  return list;
}

void apply_dismissals(std::vector<GroupRow>& groups,
                      const std::vector<std::optional<FingerprintList>>& lists,
                      const std::vector<DismissalRecord>& records, std::string_view pipeline_id) {
  const RecordIndex index(records, pipeline_id);
  for (size_t i = 0; i < groups.size() && i < lists.size(); ++i) {
    if (!lists[i] || !index.find(groups[i].promoted, *lists[i])) continue;
    groups[i].dismissed = true;
    for (ReviewMember& m : groups[i].members) clear_member_mark(m);
  }
}

Result<GroupDetailDto, CommandError> dismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles,
    uint64_t now_unix) {
  GroupRow* g = find_group(groups, group_index);
  if (g == nullptr) return err(ce::GroupNotFound{group_index});
  if (g->dismissed) return group_detail_of(roles, *g);
  for (ReviewMember& m : g->members) {
    clear_member_mark(m);
    m.pinned = false;
  }
  g->dismissed = true;
  store.records.push_back(DismissalRecord{fingerprints, std::string(pipeline_id), g->promoted,
                                          fingerprints.size() == g->members.size(), now_unix});
  if (auto saved = save_dismissals(store); !saved)
    report_save_failure(
        "[dismissals] save failed (group #%llu stays dismissed this session but will NOT "
        "auto-suppress after a rescan): %s\n",
        group_index, saved.error());
  return group_detail_of(roles, *g);
}

Result<GroupDetailDto, CommandError> undismiss_group_impl(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, DismissalStore& store, const FolderRoleTable& roles) {
  GroupRow* g = find_group(groups, group_index);
  if (g == nullptr) return err(ce::GroupNotFound{group_index});
  if (!g->dismissed) return group_detail_of(roles, *g);
  g->dismissed = false;
  std::erase_if(store.records, [&](const DismissalRecord& r) {
    return same_identity(r, pipeline_id, g->promoted) && r.member_fingerprints == fingerprints;
  });
  if (auto saved = save_dismissals(store); !saved)
    report_save_failure(
        "[dismissals] save failed after undismiss (group #%llu is visible again; the stale record "
        "may reappear in the file): %s\n",
        group_index, saved.error());
  return group_detail_of(roles, *g);
}

DismissalSummaryDto dismissal_summary_impl(const std::vector<GroupRow>& groups,
                                           const std::vector<std::optional<FingerprintList>>& lists,
                                           const std::vector<DismissalRecord>& records,
                                           std::string_view pipeline_id) {
  DismissalSummaryDto s;
  for (const GroupRow& g : groups)
    if (g.dismissed) ++s.active;
  // The records (usually far fewer than groups) are indexed; every group probes the index once.
  std::unordered_map<const FingerprintList*, std::vector<size_t>, ListHash, ListEqual> index;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].complete && records[i].pipeline_id == pipeline_id)
      index[&records[i].member_fingerprints].push_back(i);
  std::vector<bool> matched(records.size(), false);
  if (!index.empty()) {
    for (size_t i = 0; i < groups.size() && i < lists.size(); ++i) {
      if (!lists[i]) continue;
      auto it = index.find(&*lists[i]);
      if (it == index.end()) continue;
      for (size_t r : it->second)
        if (records[r].promoted == groups[i].promoted) matched[r] = true;
    }
  }
  s.stale_records = static_cast<uint64_t>(std::count(matched.begin(), matched.end(), false));
  return s;
}

}  // namespace quendry::review
