/*
 * Finds a request's entry by name in a constant table and runs its body through run_guarded, whose
 * result goes to the request's reply function. Sync entries are handed to shell.run_command and
 * Spawned ones to spawn_task; the two paths are otherwise alike. The closures hold state and shell
 * by reference, so both must outlive every command still waiting or running.
 */
#include "commands/dispatcher.h"

#include <exception>

#include "commands/catalog_commands.h"
#include "commands/desktop_commands.h"
#include "commands/edit_commands.h"
#include "commands/export_commands.h"
#include "commands/import_commands.h"
#include "commands/keyword_commands.h"
#include "commands/maker_notes_commands.h"
#include "commands/media_commands.h"
#include "commands/places_commands.h"
#include "commands/rename.h"
#include "commands/save_commands.h"
#include "util/pools.h"

namespace {

// Short aliases for the table below. Changing an entry's letter moves its body between the main
// thread and a spawned task, so check what the body touches before switching it.
constexpr auto S = CommandMode::Sync;
constexpr auto A = CommandMode::Spawned;

// The whole command interface, in one table.
constexpr CommandEntry COMMANDS[] = {
    // catalog
    {"get_catalog", S, cmd_get_catalog},
    {"clear_library", S, cmd_clear_library},
    // import and folders
    {"import_folder", A, cmd_import_folder},
    {"rescan_folder", A, cmd_rescan_folder},
    {"rescan_library", A, cmd_rescan_library},
    {"remove_folder", S, cmd_remove_folder},
    // editing
    {"edit_photo_field", S, cmd_edit_photo_field},
    {"batch_edit_field", S, cmd_batch_edit_field},
    {"apply_fields", S, cmd_apply_fields},
    {"shift_timestamps", S, cmd_shift_timestamps},
    // saving and settings of writes
    {"save_photos", S, cmd_save_photos},
    {"save_all_dirty", S, cmd_save_all_dirty},
    {"discard_photo", S, cmd_discard_photo},
    {"discard_all_dirty", S, cmd_discard_all_dirty},
    {"get_write_mode", S, cmd_get_write_mode},
    {"set_write_mode", S, cmd_set_write_mode},
    {"get_default_metadata", S, cmd_get_default_metadata},
    {"set_default_metadata", S, cmd_set_default_metadata},
    // keywords and keyword sets
    {"set_photo_keywords", S, cmd_set_photo_keywords},
    {"add_keywords_to_photos", S, cmd_add_keywords_to_photos},
    {"set_keywords_for_photos", S, cmd_set_keywords_for_photos},
    {"get_keyword_vocabulary", S, cmd_get_keyword_vocabulary},
    {"get_keyword_sets", S, cmd_get_keyword_sets},
    {"create_keyword_set", S, cmd_create_keyword_set},
    {"rename_keyword_set", S, cmd_rename_keyword_set},
    {"delete_keyword_set", S, cmd_delete_keyword_set},
    {"add_keyword_set_item", S, cmd_add_keyword_set_item},
    {"remove_keyword_set_item", S, cmd_remove_keyword_set_item},
    {"reorder_keyword_set_items", S, cmd_reorder_keyword_set_items},
    // export, rename and text files
    {"export_photos", S, cmd_export_photos},
    {"rename_photos", A, cmd_rename_photos},
    {"check_rename_targets", S, cmd_check_rename_targets},
    {"write_text_file", S, cmd_write_text_file},
    // maker notes
    {"get_maker_notes", A, cmd_get_maker_notes},
    // thumbnails and previews
    {"get_thumbnail", A, cmd_get_thumbnail},
    {"get_preview", A, cmd_get_preview},
    // open-with and drag-out
    {"get_open_with_apps", S, cmd_get_open_with_apps},
    {"remember_open_with_app", S, cmd_remember_open_with_app},
    {"remove_open_with_app", S, cmd_remove_open_with_app},
    {"start_photo_drag", A, cmd_start_photo_drag},
    // geotagging
    {"preview_geotag_from_gpx", S, cmd_preview_geotag_from_gpx},
    {"apply_geotag_from_gpx", S, cmd_apply_geotag_from_gpx},
    {"suggest_gpx_offset", S, cmd_suggest_gpx_offset},
    // reverse geocoding
    {"reverse_geocode_photo", A, cmd_reverse_geocode_photo},
    // contact sheets
    {"generate_contact_sheet", A, cmd_generate_contact_sheet},
    // library sort
    {"get_library_sort", S, cmd_get_library_sort},
    {"set_library_sort", S, cmd_set_library_sort},
};

// Turns an exception from a command body into an error reply, so it neither leaves the closure nor
// costs the caller its answer. The Args and the context live in this call and refer into the
// request, so a body must not keep either of them after it returns.
Reply run_guarded(const CommandEntry& entry, AppState& state, Shell& shell, const CommandRequest& request) {
  try {
    Args args(entry.name, request.args);
    CommandContext context{state, shell, args, request.window};
    return entry.run(context);
  } catch (const std::exception& e) {
    return fail(std::string("command failed: ") + e.what());
  } catch (...) {
    // Something thrown that is not a std::exception has no message to pass on.
    return fail(std::string("command failed"));
  }
}

}  // namespace

// The span refers to static storage, so it stays valid for the whole run.
std::span<const CommandEntry> command_table() { return COMMANDS; }

bool dispatch_command(AppState& state, Shell& shell, CommandRequest request) {
  const CommandEntry* entry = nullptr;
  // Names must match exactly, case included. The first match wins, so a second entry with the same
  // name would never be reached.
  for (const auto& e : COMMANDS) {
    if (e.name == request.name) {
      entry = &e;
      break;
    }
  }
  // The reply function is not called on this path; the false result is the only signal.
  if (!entry) return false;
  if (entry->mode == CommandMode::Sync) {
    // The request is moved into the closure because the parameter is gone once this function
    // returns. The entry can be held as a bare pointer, since it points into the constant table.
    shell.run_command([entry, &state, &shell, request = std::move(request)]() mutable {
      request.reply(run_guarded(*entry, state, shell, request));
    });
    return true;
  }
  // True means only that the task was handed over. A failure in the body reaches the caller
  // through the reply, not through this result.
  spawn_task([entry, &state, &shell, request = std::move(request)]() mutable {
    request.reply(run_guarded(*entry, state, shell, request));
  });
  return true;
}
