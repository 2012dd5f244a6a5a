// One description of each photo field: its name in replies and edits, its column, where the
// shared select list reads it and where the scan and the re-read bind it, the ExifTool tag a save
// writes it to and in which order, and the member of Photo (of PhotoMeta too, for the values of
// the file) that holds it. The SQL texts and their binds, the JSON writer, the save arguments,
// the read values and the edit table are all derived from it, so a field is added in this one
// place.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
  int select_position;      // in PHOTO_COLUMNS; -1 when not selected
  int scan_parameter;       // its ?N in PHOTO_SCAN_UPSERT_SQL, bound from the file's value; -1 when not there
  int reread_parameter;     // its ?N in PHOTO_REREAD_UPDATE_SQL, likewise; -1 when not there
  std::string_view tag;     // ExifTool tag a save writes; empty when it is not editable
  int save_position;        // order of the save's arguments; -1 when it is not editable
  FieldKind kind;
  PhotoFieldMember member;
};

// In the order of a photo's JSON object. Each row: JSON name, column, select position, scan and
// re-read parameters, tag, save position, kind, member.
inline constexpr auto PHOTO_FIELDS = std::to_array<PhotoField>({
    {"id", "id", 0, -1, -1, "", -1, FieldKind::Integer, &Photo::id},
    {"folderId", "folder_id", 1, -1, -1, "", -1, FieldKind::Integer, &Photo::folder_id},
    {"path", "path", 2, -1, -1, "", -1, FieldKind::Text, &Photo::path},
    {"filename", "filename", 3, -1, -1, "", -1, FieldKind::Text, &Photo::filename},
    {"extension", "extension", 4, -1, -1, "", -1, FieldKind::Text, &Photo::extension},
    {"make", "make", 5, 8, 1, "", -1, FieldKind::Text, &Photo::make},
    {"model", "model", 6, 9, 2, "", -1, FieldKind::Text, &Photo::model},
    {"lens", "lens", 7, 10, 3, "LensModel", 0, FieldKind::Text, &Photo::lens},
    {"dateTaken", "date_taken", 8, 11, 4, "DateTimeOriginal", 9, FieldKind::Text, &Photo::date_taken},
    {"gpsLat", "gps_lat", 9, 12, 5, "GPSLatitude", 7, FieldKind::Real, &Photo::gps_lat},
    {"gpsLon", "gps_lon", 10, 13, 6, "GPSLongitude", 8, FieldKind::Real, &Photo::gps_lon},
    {"aperture", "aperture", 11, 14, 7, "FNumber", 2, FieldKind::Real, &Photo::aperture},
    {"shutterSpeed", "shutter_speed", 12, 15, 8, "ExposureTime", 3, FieldKind::Real, &Photo::shutter_speed},
    {"iso", "iso", 13, 16, 9, "ISO", 4, FieldKind::Integer, &Photo::iso},
    {"focalLength", "focal_length", 14, 17, 10, "FocalLength", 1, FieldKind::Real, &Photo::focal_length},
    {"width", "width", 15, 18, 11, "", -1, FieldKind::Integer, &Photo::width},
    {"height", "height", 16, 19, 12, "", -1, FieldKind::Integer, &Photo::height},
    {"orientation", "orientation", 22, -1, -1, "", -1, FieldKind::Integer, &Photo::orientation},
    {"copyright", "copyright", 17, 27, 13, "Copyright", 5, FieldKind::Text, &Photo::copyright},
    {"artist", "artist", 18, 28, 14, "Artist", 6, FieldKind::Text, &Photo::artist},
    {"keywords", "", -1, -1, -1, "", -1, FieldKind::List, &Photo::keywords},
    {"dirty", "dirty", 19, -1, -1, "", -1, FieldKind::Flag, &Photo::dirty},
    {"fileSize", "file_size", 20, -1, -1, "", -1, FieldKind::Integer, &Photo::file_size},
    {"place", "place", 21, -1, -1, "", -1, FieldKind::Text, &Photo::place},
    {"hasSerialNumbers", "has_serial_numbers", 23, 21, -1, "", -1, FieldKind::Flag, &Photo::has_serial_numbers},
    {"title", "title", 24, 22, 15, "Title", 10, FieldKind::Text, &Photo::title},
    {"caption", "caption", 25, 23, 16, "Description", 11, FieldKind::Text, &Photo::caption},
    {"rating", "rating", 26, 24, 17, "Rating", 12, FieldKind::Integer, &Photo::rating},
    {"colorLabel", "color_label", 27, 25, 18, "Label", 13, FieldKind::Text, &Photo::color_label},
});

inline constexpr bool is_editable(const PhotoField& field) { return field.save_position >= 0; }

// The fields that have a place in one order (a position of PhotoField, -1 for none), by it.
template <int PhotoField::*Position>
constexpr auto photo_fields_ordered_by() {
  constexpr auto count = std::ranges::count_if(PHOTO_FIELDS, [](const PhotoField& f) { return f.*Position >= 0; });
  std::array<const PhotoField*, count> out{};
  auto next = out.begin();
  for (const auto& field : PHOTO_FIELDS) {
    if (field.*Position >= 0) *next++ = &field;
  }
  std::ranges::sort(out, {}, [](const PhotoField* field) { return field->*Position; });
  return out;
}

// Whether the positions of an order run first, first + 1, ... without a gap or a repeat.
template <int PhotoField::*Position, size_t N>
constexpr bool numbered_from(int first, const std::array<const PhotoField*, N>& order) {
  for (size_t i = 0; i < N; ++i) {
    if (order[i]->*Position != first + static_cast<int>(i)) return false;
  }
  return true;
}

// The fields a select list holds, and the editable fields in the order a save writes them.
inline constexpr auto PHOTO_SELECT_ORDER = photo_fields_ordered_by<&PhotoField::select_position>();
inline constexpr auto PHOTO_SAVE_ORDER = photo_fields_ordered_by<&PhotoField::save_position>();
inline constexpr size_t PHOTO_EDITABLE_COUNT = PHOTO_SAVE_ORDER.size();
static_assert(numbered_from<&PhotoField::select_position>(0, PHOTO_SELECT_ORDER));
static_assert(numbered_from<&PhotoField::save_position>(0, PHOTO_SAVE_ORDER));

// A text built at compile time, so that the SQL derived from the table is a constant.
template <size_t N>
struct FixedText {
  std::array<char, N> chars{};
  size_t size = 0;
  constexpr void add(std::string_view text) {
    for (char c : text) chars[size++] = c;
  }
  constexpr void add_number(int n) {
    if (n >= 10) add_number(n / 10);
    chars[size++] = static_cast<char>('0' + n % 10);
  }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// The scan's upsert of one photo: a known path keeps its id, imported_at, copyright and artist,
// and a photo with unsaved edits is left entirely alone. bind_scan_fields binds the fields at
// their scan parameters; the caller binds these values of the file and the scan.
enum ScanParameter : int {
  SCAN_FOLDER_ID = 1,
  SCAN_PATH = 2,
  SCAN_FILENAME = 3,
  SCAN_EXTENSION = 4,
  SCAN_FILE_SIZE = 5,
  SCAN_FILE_MTIME = 6,
  SCAN_IMPORTED_AT = 7,
  SCAN_ORIENTATION = 20,  // a read keeps a missing orientation apart from the catalog's 1
  SCAN_RAW_EXIF_JSON = 26,
  SCAN_READ_VALUES = 29,
};
extern const std::string_view PHOTO_SCAN_UPSERT_SQL;
void bind_scan_fields(Stmt& stmt, const FileMetadata& values);

// The re-read of one photo from its file: the values read but its orientation and serial-number
// flag, the place cleared, the photo clean. bind_reread_fields binds the fields at their re-read
// parameters; the caller binds these.
enum RereadParameter : int {
  REREAD_RAW_EXIF_JSON = 19,
  REREAD_PHOTO_ID = 20,
  REREAD_READ_VALUES = 21,
};
extern const std::string_view PHOTO_REREAD_UPDATE_SQL;
void bind_reread_fields(Stmt& stmt, const FileMetadata& values);
