#include "commands/dispatcher.h"

#include <exception>

#include "commands/catalog_commands.h"
#include "commands/places_commands.h"
#include "util/pools.h"

namespace {

constexpr auto S = CommandMode::Sync;
constexpr auto A = CommandMode::Spawned;

// The whole command interface, in one table.
constexpr CommandEntry COMMANDS[] = {
    // catalog
    {"get_catalog", S, cmd_get_catalog},
    {"clear_library", S, cmd_clear_library},
    // import and folders
    // editing
    // saving and settings of writes
    // keywords and keyword sets
    // export, rename and text files
    // maker notes
    // thumbnails and previews
    // open-with and drag-out
    // geotagging
    {"preview_geotag_from_gpx", S, cmd_preview_geotag_from_gpx},
    {"suggest_gpx_offset", S, cmd_suggest_gpx_offset},
    // reverse geocoding
    {"reverse_geocode_photo", A, cmd_reverse_geocode_photo},
    // contact sheets
    {"generate_contact_sheet", A, cmd_generate_contact_sheet},
    // library sort
    {"get_library_sort", S, cmd_get_library_sort},
    {"set_library_sort", S, cmd_set_library_sort},
};

Reply run_guarded(const CommandEntry& entry, AppState& state, Shell& shell, const CommandRequest& request) {
  try {
    Args args(entry.name, request.args);
    CommandContext context{state, shell, args, request.window};
    return entry.run(context);
  } catch (const std::exception& e) {
    return fail(std::string("command failed: ") + e.what());
  } catch (...) {
    return fail(std::string("command failed"));
  }
}

}  // namespace

std::span<const CommandEntry> command_table() { return COMMANDS; }

bool dispatch_command(AppState& state, Shell& shell, CommandRequest request) {
  const CommandEntry* entry = nullptr;
  for (const auto& e : COMMANDS) {
    if (e.name == request.name) {
      entry = &e;
      break;
    }
  }
  if (!entry) return false;
  if (entry->mode == CommandMode::Sync) {
    request.reply(run_guarded(*entry, state, shell, request));
    return true;
  }
  spawn_task([entry, &state, &shell, request = std::move(request)]() mutable {
    request.reply(run_guarded(*entry, state, shell, request));
  });
  return true;
}
