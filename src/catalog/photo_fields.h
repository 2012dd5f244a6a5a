// One description of each photo field: its name in replies and edits, its column, the ExifTool
// tag a save writes it to and in which order, the member of Photo (of PhotoMeta too, for the
// values of the file) that holds it, and the rule an edited value must pass. The JSON writer,
// the row reader, the save arguments, the read values and the edit table are derived from it;
// the statements below are written out and name the same columns (a test checks that).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/field_rules.h"
#include "catalog/rows.h"

enum class FieldKind { Integer, Real, Text, Flag, List };

// Where a field's value is held: in the metadata of the file, which what a read returns holds
// too, or in what only the catalog's row knows.
using PhotoFieldMember =
    std::variant<std::optional<std::string> FileMetadata::*, std::optional<double> FileMetadata::*,
                 std::optional<int64_t> FileMetadata::*, bool FileMetadata::*, std::vector<std::string> FileMetadata::*,
                 int64_t Photo::*, bool Photo::*, std::string Photo::*, std::optional<std::string> Photo::*,
                 std::optional<int64_t> Photo::*>;

struct PhotoField {
  std::string_view json;    // as replies write it and edits name it
  std::string_view column;  // in photos; empty when it is no column there
  std::string_view tag;     // ExifTool tag a save writes; empty when it is not editable
  int save_position;        // order of the save's arguments; -1 when it is not editable
  FieldKind kind;
  PhotoFieldMember member;
  FieldRule rule;  // what an edited value must be; none when it is not editable
};

// In the order of a photo's JSON object. Each row: JSON name, column, tag, save position, kind,
// member, rule.
inline constexpr auto PHOTO_FIELDS = std::to_array<PhotoField>({
    {"id", "id", "", -1, FieldKind::Integer, &Photo::id, nullptr},
    {"folderId", "folder_id", "", -1, FieldKind::Integer, &Photo::folder_id, nullptr},
    {"path", "path", "", -1, FieldKind::Text, &Photo::path, nullptr},
    {"filename", "filename", "", -1, FieldKind::Text, &Photo::filename, nullptr},
    {"extension", "extension", "", -1, FieldKind::Text, &Photo::extension, nullptr},
    {"make", "make", "", -1, FieldKind::Text, &Photo::make, nullptr},
    {"model", "model", "", -1, FieldKind::Text, &Photo::model, nullptr},
    {"lens", "lens", "LensModel", 0, FieldKind::Text, &Photo::lens, field_rule::any_text},
    {"dateTaken", "date_taken", "DateTimeOriginal", 9, FieldKind::Text, &Photo::date_taken, field_rule::exif_date},
    {"gpsLat", "gps_lat", "GPSLatitude", 7, FieldKind::Real, &Photo::gps_lat, field_rule::latitude},
    {"gpsLon", "gps_lon", "GPSLongitude", 8, FieldKind::Real, &Photo::gps_lon, field_rule::longitude},
    {"aperture", "aperture", "FNumber", 2, FieldKind::Real, &Photo::aperture, field_rule::aperture},
    {"shutterSpeed", "shutter_speed", "ExposureTime", 3, FieldKind::Real, &Photo::shutter_speed,
     field_rule::shutter_speed},
    {"iso", "iso", "ISO", 4, FieldKind::Integer, &Photo::iso, field_rule::iso},
    {"focalLength", "focal_length", "FocalLength", 1, FieldKind::Real, &Photo::focal_length, field_rule::focal_length},
    {"width", "width", "", -1, FieldKind::Integer, &Photo::width, nullptr},
    {"height", "height", "", -1, FieldKind::Integer, &Photo::height, nullptr},
    {"orientation", "orientation", "", -1, FieldKind::Integer, &Photo::orientation, nullptr},
    {"copyright", "copyright", "Copyright", 5, FieldKind::Text, &Photo::copyright, field_rule::any_text},
    {"artist", "artist", "Artist", 6, FieldKind::Text, &Photo::artist, field_rule::any_text},
    {"keywords", "", "", -1, FieldKind::List, &Photo::keywords, nullptr},
    {"dirty", "dirty", "", -1, FieldKind::Flag, &Photo::dirty, nullptr},
    {"fileSize", "file_size", "", -1, FieldKind::Integer, &Photo::file_size, nullptr},
    {"place", "place", "", -1, FieldKind::Text, &Photo::place, nullptr},
    {"hasSerialNumbers", "has_serial_numbers", "", -1, FieldKind::Flag, &Photo::has_serial_numbers, nullptr},
    {"title", "title", "Title", 10, FieldKind::Text, &Photo::title, field_rule::any_text},
    {"caption", "caption", "Description", 11, FieldKind::Text, &Photo::caption, field_rule::any_text},
    {"rating", "rating", "Rating", 12, FieldKind::Integer, &Photo::rating, field_rule::rating},
    {"colorLabel", "color_label", "Label", 13, FieldKind::Text, &Photo::color_label, field_rule::color_label},
});

inline constexpr bool is_editable(const PhotoField& field) { return field.save_position >= 0; }

// The editable fields in the order a save writes them. A save position out of range or taken
// twice stops the build, so the positions are 0 to count - 1.
constexpr auto photo_fields_in_save_order() {
  constexpr auto count = std::ranges::count_if(PHOTO_FIELDS, is_editable);
  std::array<const PhotoField*, count> out{};
  std::array<bool, count> taken{};
  for (const auto& field : PHOTO_FIELDS) {
    if (!is_editable(field)) continue;
    if (taken.at(field.save_position)) throw "two editable fields share a save position";
    taken[field.save_position] = true;
    out[field.save_position] = &field;
  }
  return out;
}
inline constexpr auto PHOTO_SAVE_ORDER = photo_fields_in_save_order();
inline constexpr size_t PHOTO_EDITABLE_COUNT = PHOTO_SAVE_ORDER.size();
static_assert(std::ranges::all_of(PHOTO_FIELDS,
                                  [](const PhotoField& field) { return is_editable(field) == !field.tag.empty(); }));

// Whether the field's value is one a read of the file gives, so that the statements below bind
// it from what was read (a PhotoMeta), each at the parameter named ":" and its column.
template <class Member>
inline constexpr bool HELD_BY_FILE = false;
template <class T>
inline constexpr bool HELD_BY_FILE<std::optional<T> FileMetadata::*> = true;
template <>
inline constexpr bool HELD_BY_FILE<bool FileMetadata::*> = true;

constexpr bool held_by_file(const PhotoField& field) {
  return std::visit([](auto member) { return HELD_BY_FILE<decltype(member)>; }, field.member);
}

// Binds every value held by the file whose parameter the statement has.
void bind_file_values(Stmt& stmt, const FileMetadata& values);

// The scan's upsert of one photo: a known path keeps its id, imported_at, copyright and artist,
// and a photo with unsaved edits is left entirely alone. Besides the file's values the caller
// binds the file and the scan: :folder_id, :path, :filename, :extension, :file_size,
// :file_mtime, :imported_at, :orientation (1 when the file has none) and :raw_exif_json.
inline constexpr std::string_view PHOTO_SCAN_UPSERT_SQL =
    "INSERT INTO photos (folder_id, path, filename, extension, file_size, file_mtime, imported_at, make, model,\n"
    "    lens, date_taken, gps_lat, gps_lon, aperture, shutter_speed, iso, focal_length, width, height, orientation,\n"
    "    has_serial_numbers, title, caption, rating, color_label, raw_exif_json, copyright, artist)\n"
    "  VALUES (:folder_id, :path, :filename, :extension, :file_size, :file_mtime, :imported_at, :make, :model,\n"
    "    :lens, :date_taken, :gps_lat, :gps_lon, :aperture, :shutter_speed, :iso, :focal_length, :width, :height,\n"
    "    :orientation, :has_serial_numbers, :title, :caption, :rating, :color_label, :raw_exif_json, :copyright,\n"
    "    :artist)\n"
    "  ON CONFLICT(path) DO UPDATE SET folder_id = excluded.folder_id, filename = excluded.filename,\n"
    "    extension = excluded.extension, file_size = excluded.file_size, file_mtime = excluded.file_mtime,\n"
    "    make = excluded.make, model = excluded.model, lens = excluded.lens, date_taken = excluded.date_taken,\n"
    "    gps_lat = excluded.gps_lat, gps_lon = excluded.gps_lon, aperture = excluded.aperture,\n"
    "    shutter_speed = excluded.shutter_speed, iso = excluded.iso, focal_length = excluded.focal_length,\n"
    "    width = excluded.width, height = excluded.height, orientation = excluded.orientation,\n"
    "    has_serial_numbers = excluded.has_serial_numbers, title = excluded.title, caption = excluded.caption,\n"
    "    rating = excluded.rating, color_label = excluded.color_label, raw_exif_json = excluded.raw_exif_json\n"
    "  WHERE dirty = 0";

// The re-read of one photo from its file: the values read but its orientation and serial-number
// flag, the place cleared, the photo clean. Besides the file's values the caller binds :id and
// :raw_exif_json.
inline constexpr std::string_view PHOTO_REREAD_UPDATE_SQL =
    "UPDATE photos SET make = :make, model = :model, lens = :lens, date_taken = :date_taken, gps_lat = :gps_lat,\n"
    "    gps_lon = :gps_lon, aperture = :aperture, shutter_speed = :shutter_speed, iso = :iso,\n"
    "    focal_length = :focal_length, width = :width, height = :height, copyright = :copyright,\n"
    "    artist = :artist, title = :title, caption = :caption, rating = :rating, color_label = :color_label,\n"
    "    raw_exif_json = :raw_exif_json, place = NULL, dirty = 0\n"
    "  WHERE id = :id";
