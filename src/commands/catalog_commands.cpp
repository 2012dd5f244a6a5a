#include "commands/catalog_commands.h"

#include <filesystem>
#include <system_error>

#include "catalog/rows.h"
#include "catalog/settings.h"

namespace fs = std::filesystem;

Reply get_catalog(AppState& state) {
  std::vector<Folder> folders;
  std::vector<Photo> photos;
  {
    auto guard = TRY(state.db.lock());
    Db& db = guard.db();
    auto folder_stmt = TRY(db.prepare("SELECT id, path, name, parent_id FROM folders ORDER BY path"));
    while (TRY(folder_stmt.step())) folders.push_back(TRY(read_folder_row(folder_stmt)));

    auto photo_stmt =
        TRY(db.prepare("SELECT " + std::string(PHOTO_COLUMNS) + " FROM photos ORDER BY date_taken, filename"));
    while (TRY(photo_stmt.step())) photos.push_back(TRY(read_photo_row(photo_stmt)));

    auto keywords = TRY(load_keywords_by_photo(db));
    for (auto& photo : photos) {
      auto it = keywords.find(photo.id);
      if (it != keywords.end()) photo.keywords = std::move(it->second);
    }
  }
  JsonWriter w(256 + folders.size() * 128 + photos.size() * 640);
  w.begin_object();
  w.key("folders");
  w.begin_array();
  for (const auto& f : folders) write_folder_json(f, w);
  w.end_array();
  w.key("photos");
  w.begin_array();
  for (const auto& p : photos) write_photo_json(p, w);
  w.end_array();
  w.end_object();
  return w.take();
}

Status clear_library(AppState& state) {
  {
    auto guard = TRY(state.db.lock());
    TRY_VOID(guard->exec(
        "DELETE FROM photo_keywords;\n"
        "         DELETE FROM photos;\n"
        "         DELETE FROM folders;\n"
        "         DELETE FROM keywords;"));
  }
  std::error_code ec;
  fs::directory_iterator it(state.thumbnails_dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return fail(ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code ignored;
    if (it->is_directory(ignored)) continue;
    fs::remove(it->path(), ignored);
  }
  return {};
}

Reply get_library_sort(AppState& state) {
  std::optional<std::string> key, direction;
  {
    auto guard = TRY(state.db.lock());
    key = get_setting(guard.db(), "library_sort_key");
    if (key) direction = get_setting(guard.db(), "library_sort_direction");
  }
  if (!key || !direction) return std::string("null");
  JsonWriter w;
  w.begin_object();
  w.field("key", *key);
  w.field("direction", *direction);
  w.end_object();
  return w.take();
}

Status set_library_sort(AppState& state, std::string_view key, std::string_view direction) {
  auto guard = TRY(state.db.lock());
  TRY_VOID(set_setting(guard.db(), "library_sort_key", key));
  return set_setting(guard.db(), "library_sort_direction", direction);
}

Reply cmd_get_catalog(CommandContext& c) { return get_catalog(c.state); }
Reply cmd_clear_library(CommandContext& c) { return reply_null(clear_library(c.state)); }
Reply cmd_get_library_sort(CommandContext& c) { return get_library_sort(c.state); }
Reply cmd_set_library_sort(CommandContext& c) {
  auto key = TRY(c.args.text("key"));
  auto direction = TRY(c.args.text("direction"));
  return reply_null(set_library_sort(c.state, key, direction));
}
