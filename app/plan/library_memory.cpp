// The texts of a library without a lasting name, by why it has none.
#include "app/plan/library_memory.h"

#include <fmt/format.h>

#include <string_view>

#include "app/plan/internal/plan_texts.h"
#include "engine/platform/file_id.h"

namespace quendry::plan {
namespace {

// Maps each reason a volume lacks a lasting name to the fragment that explains it to the person.
std::string_view why_text(NotLasting why) {
  switch (why) {
    case NotLasting::NoDisk:
      return texts::kNoDiskBehind;
    case NotLasting::MadeAtMount:
      return texts::kMadeAtMount;
    case NotLasting::NoUuidSource:
      return texts::kNoUuidSource;
    case NotLasting::TemporaryFsid:
      return texts::kTemporaryFsid;
  }
  // Reached only for a value outside the four listed reasons; it falls back to the no-disk text.
  return texts::kNoDiskBehind;
}

}  // namespace

std::optional<std::string> not_remembered_notice(const std::string& library_root) {
  std::optional<NoLastingName> none = volume_not_lasting(library_root);
  if (!none) return std::nullopt;
  // A name that holds while mounted gets the while-mounted sentence; any other span gets the
  // this-run sentence.
  const std::string_view text = none->span == MountNameSpan::WhileMounted
                                    ? texts::kNotRemembered
                                    : texts::kNotRememberedThisRun;
  // The format string is picked at run time, so it goes through fmt::runtime instead of a
  // compile-time check.
  return fmt::format(fmt::runtime(text), why_text(none->why));
}

std::optional<std::string> no_removal_reason(const std::string& library_root) {
  // Only whether the name lasts matters here; the reason itself is not given.
  if (!volume_not_lasting(library_root)) return std::nullopt;
  return std::string(texts::kNoRemovalThere);
}

std::optional<std::string> no_removal_without_lasting_name(const std::string& library_root) {
  std::optional<NoLastingName> none = volume_not_lasting(library_root);
  if (!none) return std::nullopt;
  return fmt::format(fmt::runtime(texts::kNoLastingNameHere), why_text(none->why));
}

}  // namespace quendry::plan
