/*
 * Moves edits between the catalog and the photo files in both directions, and keeps the settings
 * that steer this. Saves and discards read the stored write mode first and pass it on with the
 * photo ids; the forms for all photos start by collecting the ids of the rows marked dirty. The
 * cmd_ functions decode the arguments, run the matching function through with_lock and write the
 * reply.
 */
#include "commands/save_commands.h"

#include "catalog/settings.h"
#include "exiftool/photo_writes.h"
#include "lib/export_leftovers.h"
#include "util/path_text.h"
#include "util/unicode.h"

namespace {

// All ids are gathered before the caller starts its work, so changes to the rows cannot disturb a
// query that is still running. The query sets no order, and with nothing dirty the list is empty.
Result<std::vector<int64_t>> dirty_photo_ids(Db& db) {
  auto stmt = TRY(db.prepare("SELECT id FROM photos WHERE dirty = 1"));
  std::vector<int64_t> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.integer(0)));
  return ids;
}

// An absent text, an empty one and one that trims to nothing all remove the setting, so a blank
// default is not stored. Other texts are stored trimmed: " Ann " becomes "Ann".
Status store_or_delete(Db& db, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    auto trimmed = trim_unicode(*value);
    if (!trimmed.empty()) return set_setting(db, key, trimmed);
  }
  return delete_setting(db, key);
}

}  // namespace

Result<SaveResult> save_photos(Catalog& catalog, const std::vector<int64_t>& photo_ids, const BatchProgress& progress,
                               const std::filesystem::path& records_dir) {
  WriteMode mode = stored_write_mode(catalog);
  return write_photos_to_files(catalog, photo_ids, mode, progress, records_dir);
}

Result<SaveResult> save_all_dirty(Catalog& catalog, const BatchProgress& progress,
                                  const std::filesystem::path& records_dir) {
  auto ids = TRY(dirty_photo_ids(catalog.db()));
  WriteMode mode = stored_write_mode(catalog);
  return write_photos_to_files(catalog, ids, mode, progress, records_dir);
}

Result<Photo> discard_photo(Catalog& catalog, int64_t photo_id) {
  WriteMode mode = stored_write_mode(catalog);
  // The reload has to succeed first, because the row read next is the reply and must show the
  // values taken from the file.
  TRY_VOID(reload_photo_from_file(catalog, photo_id, mode));
  return load_photo(catalog.db(), photo_id);
}

Result<UpdateCounts> discard_all_dirty(Catalog& catalog, const BatchProgress& progress) {
  auto ids = TRY(dirty_photo_ids(catalog.db()));
  WriteMode mode = stored_write_mode(catalog);
  return reload_photos_from_files(catalog, ids, mode, progress);
}

Result<std::string> get_write_mode(Catalog& catalog) {
  return std::string(is_direct_write_mode(catalog) ? "direct" : "sidecar");
}

Status set_write_mode(Catalog& catalog, std::string_view mode) {
  // Any text other than exactly "direct" is stored as "sidecar", "Direct" included; unknown modes
  // are not refused.
  std::string_view stored = mode == "direct" ? "direct" : "sidecar";
  // Inserts the setting the first time and overwrites its value afterwards.
  auto stmt =
      TRY(catalog->prepare("INSERT INTO app_settings (key, value) VALUES ('write_mode', ?1)\n"
                           "         ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  return stmt.bind(1, stored).run();
}

Result<DefaultMetadata> get_default_metadata(Catalog& catalog) {
  return DefaultMetadata{get_setting(catalog.db(), "default_copyright"), get_setting(catalog.db(), "default_artist")};
}

Status set_default_metadata(Catalog& catalog, const std::optional<std::string>& copyright,
                            const std::optional<std::string>& artist) {
  // New edits start from these texts: refuse what an edit would refuse, before storing either.
  if (copyright) TRY_VOID(check_metadata_text(*copyright, "copyright"));
  // An absent text skips the check, but below it clears the stored default rather than leaving it
  // alone.
  if (artist) TRY_VOID(check_metadata_text(*artist, "artist"));
  TRY_VOID(store_or_delete(catalog.db(), "default_copyright", copyright));
  return store_or_delete(catalog.db(), "default_artist", artist);
}

Reply cmd_save_photos(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  return respond_save_result(
      c.state.db.with_lock(save_photos, ids, batch_progress_events(c.shell, "save"), save_records_dir(c.state)));
}

Reply cmd_save_all_dirty(CommandContext& c) {
  return respond_save_result(
      c.state.db.with_lock(save_all_dirty, batch_progress_events(c.shell, "save"), save_records_dir(c.state)));
}

Reply cmd_discard_photo(CommandContext& c) {
  auto id = TRY(c.args.integer("photoId"));
  return respond_photo(c.state.db.with_lock(discard_photo, id));
}

Reply cmd_discard_all_dirty(CommandContext& c) {
  return respond_update_counts(c.state.db.with_lock(discard_all_dirty, batch_progress_events(c.shell, "discard")));
}

Reply cmd_get_write_mode(CommandContext& c) {
  auto mode = TRY(c.state.db.with_lock(get_write_mode));
  // The reply must be JSON, so the bare word is written as a quoted string.
  std::string out;
  append_json_string(out, mode);
  return out;
}

Reply cmd_set_write_mode(CommandContext& c) {
  auto mode = TRY(c.args.text("mode"));
  return reply_null(c.state.db.with_lock(set_write_mode, mode));
}

Reply cmd_get_default_metadata(CommandContext& c) {
  auto defaults = TRY(c.state.db.with_lock(get_default_metadata));
  JsonWriter w;
  w.begin_object();
  w.field("copyright", defaults.copyright);
  w.field("artist", defaults.artist);
  w.end_object();
  return w.take();
}

Reply cmd_set_default_metadata(CommandContext& c) {
  auto copyright = TRY(c.args.optional_text("copyright"));
  auto artist = TRY(c.args.optional_text("artist"));
  return reply_null(c.state.db.with_lock(set_default_metadata, copyright, artist));
}
