#include "catalog/photo_fields.h"

namespace {

constexpr std::array<std::string_view, 29> PHOTO_SCAN_COLUMNS{
    "folder_id",    "path",          "filename",     "extension",  "file_size",     "file_mtime", "imported_at",
    "make",         "model",         "lens",         "date_taken", "gps_lat",       "gps_lon",    "aperture",
    "shutter_speed", "iso",          "focal_length", "width",      "height",        "orientation",
    "has_serial_numbers", "title",   "caption",      "rating",     "color_label",   "raw_exif_json",
    "copyright",    "artist",        "read_values"};

// Columns a scan gives a new photo only: a photo already in the catalog keeps them.
bool kept_on_rescan(std::string_view column) {
  return column == "path" || column == "imported_at" || column == "copyright" || column == "artist";
}

}  // namespace

const std::string& photo_scan_upsert_sql() {
  static const std::string sql = [] {
    std::string columns, values, updates;
    for (size_t i = 0; i < PHOTO_SCAN_COLUMNS.size(); ++i) {
      std::string_view column = PHOTO_SCAN_COLUMNS[i];
      if (i) {
        columns += ", ";
        values += ", ";
      }
      columns += column;
      values += "?" + std::to_string(i + 1);
      if (kept_on_rescan(column)) continue;
      if (!updates.empty()) updates += ", ";
      updates += std::string(column) + " = excluded." + std::string(column);
    }
    return "INSERT INTO photos (" + columns + ") VALUES (" + values + ") ON CONFLICT(path) DO UPDATE SET " +
           updates + " WHERE dirty = 0";
  }();
  return sql;
}

const std::string_view PHOTO_REREAD_UPDATE_SQL =
    "UPDATE photos SET make = ?1, model = ?2, lens = ?3, date_taken = ?4, gps_lat = ?5, gps_lon = ?6,\n"
    "         aperture = ?7, shutter_speed = ?8, iso = ?9, focal_length = ?10, width = ?11, height = ?12,\n"
    "         copyright = ?13, artist = ?14, title = ?15, caption = ?16, rating = ?17, color_label = ?18,\n"
    "         raw_exif_json = ?19, place = NULL, dirty = 0, read_values = ?21 WHERE id = ?20";
