#include "commands/save_commands.h"

#include "catalog/settings.h"
#include "exiftool/photo_writes.h"
#include "util/unicode.h"

namespace {

Result<std::vector<int64_t>> dirty_photo_ids(Db& db) {
  auto stmt = TRY(db.prepare("SELECT id FROM photos WHERE dirty = 1"));
  std::vector<int64_t> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.integer(0)));
  return ids;
}

Status store_or_delete(Db& db, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    auto trimmed = trim_unicode(*value);
    if (!trimmed.empty()) return set_setting(db, key, trimmed);
  }
  return delete_setting(db, key);
}

}  // namespace

Result<SaveResult> save_photos(AppState& state, const std::vector<int64_t>& photo_ids, const BatchProgress& progress) {
  auto guard = TRY(state.db.lock());
  bool direct = is_direct_write_mode(guard.db());
  return write_photos_to_files(guard.db(), photo_ids, direct, progress);
}

Result<SaveResult> save_all_dirty(AppState& state, const BatchProgress& progress) {
  auto guard = TRY(state.db.lock());
  auto ids = TRY(dirty_photo_ids(guard.db()));
  bool direct = is_direct_write_mode(guard.db());
  return write_photos_to_files(guard.db(), ids, direct, progress);
}

Result<Photo> discard_photo(AppState& state, int64_t photo_id) {
  auto guard = TRY(state.db.lock());
  bool direct = is_direct_write_mode(guard.db());
  TRY_VOID(reload_photo_from_file(guard.db(), photo_id, direct));
  return load_photo(guard.db(), photo_id);
}

Result<UpdateCounts> discard_all_dirty(AppState& state, const BatchProgress& progress) {
  auto guard = TRY(state.db.lock());
  auto ids = TRY(dirty_photo_ids(guard.db()));
  bool direct = is_direct_write_mode(guard.db());
  return reload_photos_from_files(guard.db(), ids, direct, progress);
}

Result<std::string> get_write_mode(AppState& state) {
  auto guard = TRY(state.db.lock());
  return std::string(is_direct_write_mode(guard.db()) ? "direct" : "sidecar");
}

Status set_write_mode(AppState& state, std::string_view mode) {
  std::string_view stored = mode == "direct" ? "direct" : "sidecar";
  auto guard = TRY(state.db.lock());
  auto stmt = TRY(guard->prepare(
      "INSERT INTO app_settings (key, value) VALUES ('write_mode', ?1)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  return stmt.bind(1, stored).run();
}

Result<DefaultMetadata> get_default_metadata(AppState& state) {
  auto guard = TRY(state.db.lock());
  return DefaultMetadata{get_setting(guard.db(), "default_copyright"), get_setting(guard.db(), "default_artist")};
}

Status set_default_metadata(AppState& state, const std::optional<std::string>& copyright,
                            const std::optional<std::string>& artist) {
  auto guard = TRY(state.db.lock());
  TRY_VOID(store_or_delete(guard.db(), "default_copyright", copyright));
  return store_or_delete(guard.db(), "default_artist", artist);
}

Reply cmd_save_photos(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  return respond_save_result(save_photos(c.state, ids, batch_progress_events(c.shell, "save")));
}

Reply cmd_save_all_dirty(CommandContext& c) {
  return respond_save_result(save_all_dirty(c.state, batch_progress_events(c.shell, "save")));
}

Reply cmd_discard_photo(CommandContext& c) {
  auto id = TRY(c.args.integer("photoId"));
  return respond_photo(discard_photo(c.state, id));
}

Reply cmd_discard_all_dirty(CommandContext& c) {
  return respond_update_counts(discard_all_dirty(c.state, batch_progress_events(c.shell, "discard")));
}

Reply cmd_get_write_mode(CommandContext& c) {
  auto mode = TRY(get_write_mode(c.state));
  std::string out;
  append_json_string(out, mode);
  return out;
}

Reply cmd_set_write_mode(CommandContext& c) {
  auto mode = TRY(c.args.text("mode"));
  return reply_null(set_write_mode(c.state, mode));
}

Reply cmd_get_default_metadata(CommandContext& c) {
  auto defaults = TRY(get_default_metadata(c.state));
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
  return reply_null(set_default_metadata(c.state, copyright, artist));
}
