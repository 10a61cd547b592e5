// The folder table, built in one walk over the members, each path read once.
#include "app/review/folder_table.h"

#include <algorithm>
#include <limits>

#include "app/review/internal/unicode_lower.h"

namespace quendry::review {
namespace {

// Appends the lower-cased path: ASCII in place, anything else through the Unicode mapping.
void append_lowered(std::string& out, std::string_view path) {
  const size_t at = out.size();
  out.append(path);
  for (size_t i = at; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 0x80) {
      out.resize(at);
      out += unicode_lower(path);
      return;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

FolderTableBuilder::FolderTableBuilder(size_t groups, size_t members) {
  table_.total_bytes.reserve(groups);
  table_.largest.reserve(groups);
  table_.folder_count.reserve(groups);
  table_.first_member.reserve(groups + 1);
  table_.member_folder.reserve(members);
  table_.lowered_begin.reserve(members + 1);
  // Paths are not measured ahead, which would be a walk of its own over every member: most are
  // 30 to 60 bytes, and the buffer grows when they are longer.
  table_.lowered.reserve(members * 48);
}

void FolderTableBuilder::add_group(const GroupRow& group) {
  // Folders are numbered in the order first seen, with a hash lookup only when a member's folder
  // differs from the previous member's (in a duplicate group it rarely does), and renumbered by
  // their sorted position when the table is taken.
  const size_t group_mark = table_.total_bytes.size() + 1;
  table_.first_member.push_back(table_.member_folder.size());
  uint64_t total = 0;
  uint64_t largest = 0;
  size_t distinct = 0;
  for (const ReviewMember& m : group.members) {
    if (__builtin_add_overflow(total, m.size_bytes, &total))
      total = std::numeric_limits<uint64_t>::max();
    largest = std::max(largest, m.size_bytes);
    const std::string_view folder = parent_folder(m.path);
    if (!has_last_ || folder != last_folder_) {
      auto it = seen_.find(folder);
      if (it == seen_.end()) {
        it = seen_.emplace(std::string(folder), static_cast<uint32_t>(first_seen_.size())).first;
        first_seen_.push_back(&it->first);
        counted_in_.push_back(0);
      }
      last_folder_ = it->first;
      last_id_ = it->second;
      has_last_ = true;
    }
    if (counted_in_[last_id_] != group_mark) {
      counted_in_[last_id_] = group_mark;
      ++distinct;
    }
    table_.member_folder.push_back(last_id_);
    table_.lowered_begin.push_back(table_.lowered.size());
    append_lowered(table_.lowered, m.path);
  }
  table_.total_bytes.push_back(total);
  table_.largest.push_back(largest);
  table_.folder_count.push_back(static_cast<uint16_t>(distinct & 0xffff));
}

FolderTable FolderTableBuilder::finish() && {
  FolderTable t = std::move(table_);
  t.first_member.push_back(t.member_folder.size());
  t.lowered_begin.push_back(t.lowered.size());

  std::vector<uint32_t> sorted(first_seen_.size());
  for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(),
            [&](uint32_t a, uint32_t b) { return *first_seen_[a] < *first_seen_[b]; });
  std::vector<uint32_t> position(sorted.size());
  t.folders.reserve(sorted.size());
  for (uint32_t i = 0; i < sorted.size(); ++i) {
    position[sorted[i]] = i;
    t.folders.push_back(*first_seen_[sorted[i]]);
  }
  for (uint32_t& id : t.member_folder) id = position[id];
  return t;
}

}  // namespace quendry::review
