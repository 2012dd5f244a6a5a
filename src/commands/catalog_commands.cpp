/*
 * Reads the whole catalog into one JSON reply, empties it, and keeps the library's sort order in
 * the settings. The cmd_ functions run the database work under the catalog lock through with_lock;
 * building the catalog JSON and deleting thumbnail files come after that call, outside the lock.
 */
#include "commands/catalog_commands.h"

#include <filesystem>
#include <system_error>

#include "catalog/settings.h"

namespace fs = std::filesystem;

Result<CatalogListing> load_catalog(Catalog& catalog) {
  Db& db = catalog.db();
  CatalogListing listing;
  auto folder_stmt = TRY(db.prepare("SELECT id, path, name, parent_id FROM folders ORDER BY path"));
  while (TRY(folder_stmt.step())) listing.folders.push_back(TRY(read_folder_row(folder_stmt)));

  auto photo_stmt =
      TRY(db.prepare("SELECT " + std::string(PHOTO_COLUMNS) + " FROM photos ORDER BY date_taken, filename"));
  while (TRY(photo_stmt.step())) listing.photos.push_back(TRY(read_photo_row(photo_stmt)));

  auto keywords = TRY(load_keywords_by_photo(db));
  // One query fetched the keywords of all photos. Photo ids are unique, so each list can be moved
  // out of the map instead of copied.
  for (auto& photo : listing.photos) {
    auto it = keywords.find(photo.id);
    if (it != keywords.end()) photo.keywords = std::move(it->second);
  }
  return listing;
}

std::string catalog_json(const CatalogListing& listing) {
  // The figure grows with the listing: 2 folders and 10 photos give 256 + 256 + 6400 = 6912.
  JsonWriter w(256 + listing.folders.size() * 128 + listing.photos.size() * 640);
  w.begin_object();
  w.key("folders");
  w.begin_array();
  for (const auto& f : listing.folders) write_folder_json(f, w);
  w.end_array();
  w.key("photos");
  w.begin_array();
  for (const auto& p : listing.photos) write_photo_json(p, w);
  w.end_array();
  w.end_object();
  return w.take();
}

Status clear_catalog(Catalog& catalog) {
  // Rows that refer to others go first: the links, then photos, then folders; keywords are free to
  // go once the links are gone.
  return catalog->exec(
      "DELETE FROM photo_keywords;\n"
      "         DELETE FROM photos;\n"
      "         DELETE FROM folders;\n"
      "         DELETE FROM keywords;");
}

Status remove_thumbnail_files(const fs::path& thumbnails_dir) {
  std::error_code ec;
  fs::directory_iterator it(thumbnails_dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return fail(ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code ignored;
    if (it->is_directory(ignored)) continue;
    // A file that cannot be removed stays behind without an error, and the loop goes on with the
    // next one.
    fs::remove(it->path(), ignored);
  }
  return {};
}

Reply get_library_sort(Catalog& catalog) {
  auto key = get_setting(catalog.db(), "library_sort_key");
  std::optional<std::string> direction;
  if (key) direction = get_setting(catalog.db(), "library_sort_direction");
  if (!key || !direction) return std::string("null");
  JsonWriter w;
  w.begin_object();
  w.field("key", *key);
  w.field("direction", *direction);
  w.end_object();
  return w.take();
}

Status set_library_sort(Catalog& catalog, std::string_view key, std::string_view direction) {
  TRY_VOID(set_setting(catalog.db(), "library_sort_key", key));
  return set_setting(catalog.db(), "library_sort_direction", direction);
}

Reply cmd_get_catalog(CommandContext& c) { return catalog_json(TRY(c.state.db.with_lock(load_catalog))); }

Reply cmd_clear_library(CommandContext& c) {
  // Thumbnails are deleted only after the rows are; if clearing fails, the files stay.
  TRY_VOID(c.state.db.with_lock(clear_catalog));
  return reply_null(remove_thumbnail_files(c.state.thumbnails_dir));
}

Reply cmd_get_library_sort(CommandContext& c) { return c.state.db.with_lock(get_library_sort); }

Reply cmd_set_library_sort(CommandContext& c) {
  // Both arguments are decoded before anything is stored, so a bad direction leaves the old key in
  // place.
  auto key = TRY(c.args.text("key"));
  auto direction = TRY(c.args.text("direction"));
  return reply_null(c.state.db.with_lock(set_library_sort, key, direction));
}
