// Catalog records: a photo and a folder as read from their tables and written as JSON for the
// interface, and the loaders every command uses. Loaders take the locked connection; they
// never lock themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "catalog/db.h"
#include "catalog/file_metadata.h"
#include "util/json_writer.h"

// How many photos a batch changed and how many it could not.
struct UpdateCounts {
  int64_t updated = 0;
  int64_t failed = 0;
};

// A photo's row: the metadata of its file as the catalog keeps it, and what only the catalog
// knows. The orientation is the file's, 1 when it has none.
struct Photo : FileMetadata {
  int64_t id = 0;
  int64_t folder_id = 0;
  std::string path;
  std::string filename;
  std::string extension;
  int64_t orientation = 1;
  bool dirty = false;
  std::optional<int64_t> file_size;
  std::optional<std::string> place;
};

// The editable fields as members of a file's metadata, in a Photo and a PhotoMeta alike, named as
// the interface names them.
using PhotoMember = std::variant<std::optional<std::string> FileMetadata::*, std::optional<double> FileMetadata::*,
                                 std::optional<int64_t> FileMetadata::*>;
struct EditableMember {
  std::string_view name;
  PhotoMember member;
};
std::span<const EditableMember> editable_members();

struct Folder {
  int64_t id = 0;
  std::string path;
  std::string name;
  std::optional<int64_t> parent_id;
};

// The select list shared by every photo query; read_photo_row maps a row of it.
inline constexpr std::string_view PHOTO_COLUMNS =
    "id, folder_id, path, filename, extension, make, model, lens, date_taken, gps_lat, gps_lon, aperture,\n"
    "    shutter_speed, iso, focal_length, width, height, copyright, artist, dirty, file_size, place, orientation,\n"
    "    has_serial_numbers, title, caption, rating, color_label";

Result<Photo> read_photo_row(const Stmt& row);
Result<Folder> read_folder_row(const Stmt& row);

// "Query returned no rows" when there is no such photo.
Result<Photo> load_photo(Db& db, int64_t photo_id);
Result<std::vector<std::string>> load_photo_keywords(Db& db, int64_t photo_id);
Result<std::unordered_map<int64_t, std::vector<std::string>>> load_keywords_by_photo(Db& db);

void write_photo_json(const Photo& photo, JsonWriter& out);
void write_folder_json(const Folder& folder, JsonWriter& out);
std::string photo_to_json_value(const Photo& photo);
