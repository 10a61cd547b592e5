// The commands that only touch the application state: selecting and listing libraries, the
// application's fixed answers, and the trash self-check.
#include "app/commands/internal/library_commands.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "app/commands/internal/command_call.h"
#include "app/commands/internal/scan_job.h"
#include "app/plan/library_memory.h"
#include "engine/cache/cache_path.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/mutate/removal/trash_check.h"

namespace quendry::commands {

std::string library_id(std::string_view root) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : root) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return fmt::format("lib-{:016x}", hash);
}

std::int64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

namespace {

NoTrashKind wire_kind(mutate::NoTrashKind kind) {
  switch (kind) {
    case mutate::NoTrashKind::ReadOnly:
      return NoTrashKind::ReadOnly;
    case mutate::NoTrashKind::NotLocal:
      return NoTrashKind::NotLocal;
    case mutate::NoTrashKind::NoUsableTrash:
      return NoTrashKind::NoUsableTrash;
    case mutate::NoTrashKind::NoSafetyLink:
      return NoTrashKind::NoSafetyLink;
    case mutate::NoTrashKind::Unidentified:
      break;
  }
  return NoTrashKind::Unidentified;
}

}  // namespace

Answer select_library_command(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(root, args.path("root"));
  // Only a folder a scan would accept is remembered: a path that is gone, a file or a folder that
  // cannot be read would stay in the list for good without ever being scanned.
  if (is_demo_root(root) || !library_root_refusal(root))
    ctx.state.remember_library(root, unix_seconds_now());
  ctx.state.set_library(root);
  LibraryDto dto;
  dto.root = root;
  dto.library_id = library_id(root);
  auto network = cache::refuse_network_storage(root);
  dto.network_volume = network.ok() && *network;
  if (!is_demo_root(root)) {
    if (std::optional<mutate::NoTrash> no_trash = mutate::volume_trash_capability(root)) {
      dto.no_recycle_bin = no_trash->reason;
      dto.no_recycle_bin_kind = wire_kind(no_trash->kind);
    }
    dto.not_remembered = plan::not_remembered_notice(root);
    // No run is journaled there, so none moves photos: the page offers the copy only.
    if (!dto.no_recycle_bin) {
      if (std::optional<std::string> why = plan::no_removal_reason(root)) {
        dto.no_recycle_bin = std::move(why);
        dto.no_recycle_bin_kind = NoTrashKind::Unidentified;
      }
    }
  }
  ctx.state.session_log().library_selected(ctx.state.library_generation(), dto);
  return reply(dto);
}

Answer list_remembered_libraries_command(CommandContext& ctx, const Args&) {
  return reply(ctx.state.remembered_libraries());
}

Answer remembered_list_notice_command(CommandContext& ctx, const Args&) {
  std::optional<std::string> notice = ctx.state.take_remembered_notice();
  return notice ? reply(*notice) : reply_null();
}

Answer app_version_command(CommandContext&, const Args&) {
  return reply(app_version_dto());
}

Answer capabilities_command(CommandContext&, const Args&) {
  return reply(capabilities_dto());
}

Answer verify_trash_command(CommandContext& ctx, const Args&) {
  auto checked = mutate::verify_trash_sentinel(ctx.state.settings_dir());
  if (!checked) return refuse(command_error::ExecutionFailed{checked.error()});
  return reply(TrashCheckDto{checked->ok, checked->detail});
}
}  // namespace quendry::commands
