#include "catalog/rows.h"

#include <nlohmann/json.hpp>

#include <array>

using nlohmann::json;

const std::string_view PHOTO_COLUMNS =
    "id, folder_id, path, filename, extension, make, model, lens,\n"
    "    date_taken, gps_lat, gps_lon, aperture, shutter_speed, iso,\n"
    "    focal_length, width, height, copyright, artist, dirty, file_size, place, orientation,\n"
    "    has_serial_numbers, title, caption, rating, color_label";

Result<Photo> read_photo_row(const Stmt& r) {
  Photo p;
  p.id = TRY(r.integer(0));
  p.folder_id = TRY(r.integer(1));
  p.path = TRY(r.text(2));
  p.filename = TRY(r.text(3));
  p.extension = TRY(r.text(4));
  p.make = TRY(r.optional_text(5));
  p.model = TRY(r.optional_text(6));
  p.lens = TRY(r.optional_text(7));
  p.date_taken = TRY(r.optional_text(8));
  p.gps_lat = TRY(r.optional_real(9));
  p.gps_lon = TRY(r.optional_real(10));
  p.aperture = TRY(r.optional_real(11));
  p.shutter_speed = TRY(r.optional_real(12));
  p.iso = TRY(r.optional_integer(13));
  p.focal_length = TRY(r.optional_real(14));
  p.width = TRY(r.optional_integer(15));
  p.height = TRY(r.optional_integer(16));
  p.copyright = TRY(r.optional_text(17));
  p.artist = TRY(r.optional_text(18));
  p.dirty = TRY(r.integer(19)) != 0;
  p.file_size = TRY(r.optional_integer(20));
  p.place = TRY(r.optional_text(21));
  p.orientation = TRY(r.integer(22));
  p.has_serial_numbers = TRY(r.integer(23)) != 0;
  p.title = TRY(r.optional_text(24));
  p.caption = TRY(r.optional_text(25));
  p.rating = TRY(r.optional_integer(26));
  p.color_label = TRY(r.optional_text(27));
  return p;
}

Result<Folder> read_folder_row(const Stmt& r) {
  Folder f;
  f.id = TRY(r.integer(0));
  f.path = TRY(r.text(1));
  f.name = TRY(r.text(2));
  f.parent_id = TRY(r.optional_integer(3));
  return f;
}

Result<Photo> load_photo(Db& db, int64_t photo_id) {
  auto stmt = TRY(db.prepare("SELECT " + std::string(PHOTO_COLUMNS) + " FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  Photo photo = TRY(query_row(stmt, read_photo_row));
  photo.keywords = TRY(load_photo_keywords(db, photo_id));
  return photo;
}

Result<std::vector<std::string>> load_photo_keywords(Db& db, int64_t photo_id) {
  auto stmt = TRY(db.prepare(
      "SELECT k.name FROM keywords k\n"
      "             JOIN photo_keywords pk ON pk.keyword_id = k.id\n"
      "             WHERE pk.photo_id = ?1 ORDER BY k.name COLLATE NOCASE"));
  stmt.bind(1, photo_id);
  std::vector<std::string> names;
  while (TRY(stmt.step())) names.push_back(TRY(stmt.text(0)));
  return names;
}

Result<std::unordered_map<int64_t, std::vector<std::string>>> load_keywords_by_photo(Db& db) {
  auto stmt = TRY(db.prepare(
      "SELECT pk.photo_id, k.name FROM photo_keywords pk\n"
      "             JOIN keywords k ON k.id = pk.keyword_id\n"
      "             ORDER BY pk.photo_id, k.name COLLATE NOCASE"));
  std::vector<std::pair<int64_t, std::string>> rows;
  while (TRY(stmt.step())) rows.emplace_back(TRY(stmt.integer(0)), TRY(stmt.text(1)));
  std::unordered_map<int64_t, std::vector<std::string>> by_photo;
  for (auto& [id, name] : rows) by_photo[id].push_back(std::move(name));
  return by_photo;
}

void write_photo_json(const Photo& p, JsonWriter& w) {
  w.begin_object();
  w.field("id", p.id);
  w.field("folderId", p.folder_id);
  w.field("path", p.path);
  w.field("filename", p.filename);
  w.field("extension", p.extension);
  w.field("make", p.make);
  w.field("model", p.model);
  w.field("lens", p.lens);
  w.field("dateTaken", p.date_taken);
  w.field("gpsLat", p.gps_lat);
  w.field("gpsLon", p.gps_lon);
  w.field("aperture", p.aperture);
  w.field("shutterSpeed", p.shutter_speed);
  w.field("iso", p.iso);
  w.field("focalLength", p.focal_length);
  w.field("width", p.width);
  w.field("height", p.height);
  w.field("orientation", p.orientation);
  w.field("copyright", p.copyright);
  w.field("artist", p.artist);
  w.key("keywords");
  w.begin_array();
  for (const auto& k : p.keywords) w.string(k);
  w.end_array();
  w.field("dirty", p.dirty);
  w.field("fileSize", p.file_size);
  w.field("place", p.place);
  w.field("hasSerialNumbers", p.has_serial_numbers);
  w.field("title", p.title);
  w.field("caption", p.caption);
  w.field("rating", p.rating);
  w.field("colorLabel", p.color_label);
  w.end_object();
}

void write_folder_json(const Folder& f, JsonWriter& w) {
  w.begin_object();
  w.field("id", f.id);
  w.field("path", f.path);
  w.field("name", f.name);
  w.field("parentId", f.parent_id);
  w.end_object();
}

std::string photo_to_json_value(const Photo& photo) {
  JsonWriter w(1024);
  write_photo_json(photo, w);
  return w.take();
}

std::span<const EditableMember> editable_members() {
  static const std::array<EditableMember, 14> members{{
      {"lens", &Photo::lens},
      {"focalLength", &Photo::focal_length},
      {"aperture", &Photo::aperture},
      {"shutterSpeed", &Photo::shutter_speed},
      {"iso", &Photo::iso},
      {"copyright", &Photo::copyright},
      {"artist", &Photo::artist},
      {"gpsLat", &Photo::gps_lat},
      {"gpsLon", &Photo::gps_lon},
      {"dateTaken", &Photo::date_taken},
      {"title", &Photo::title},
      {"caption", &Photo::caption},
      {"rating", &Photo::rating},
      {"colorLabel", &Photo::color_label},
  }};
  return members;
}

std::string read_values_json(const ReadValues& values) {
  json out = json::object();
  out["fromSidecar"] = values.from_sidecar;
  for (const auto& field : editable_members()) {
    std::visit(
        [&](auto member) {
          const auto& value = values.fields.*member;
          out[std::string(field.name)] = value ? json(*value) : json(nullptr);
        },
        field.member);
  }
  if (values.keywords) out["keywords"] = *values.keywords;
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

void read_member(const json& v, std::optional<std::string>& into) {
  if (v.is_string()) into = v.get<std::string>();
}
void read_member(const json& v, std::optional<double>& into) {
  if (v.is_number()) into = v.get<double>();
}
void read_member(const json& v, std::optional<int64_t>& into) {
  if (v.is_number_integer()) into = v.get<int64_t>();
}

}  // namespace

std::optional<ReadValues> parse_read_values(std::string_view text) {
  json in = json::parse(text, nullptr, false);
  if (!in.is_object()) return std::nullopt;
  ReadValues values;
  if (auto it = in.find("fromSidecar"); it != in.end() && it->is_boolean()) values.from_sidecar = it->get<bool>();
  for (const auto& field : editable_members()) {
    auto it = in.find(field.name);
    if (it == in.end()) continue;
    std::visit([&](auto member) { read_member(*it, values.fields.*member); }, field.member);
  }
  if (auto it = in.find("keywords"); it != in.end() && it->is_array()) {
    std::vector<std::string> names;
    for (const auto& name : *it) {
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
    values.keywords = std::move(names);
  }
  return values;
}

Result<std::optional<ReadValues>> load_read_values(Db& db, int64_t photo_id) {
  auto stmt = TRY(db.prepare("SELECT read_values FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  auto text = TRY(query_row(stmt, [](Stmt& row) { return row.optional_text(0); }));
  if (!text) return std::optional<ReadValues>();
  return parse_read_values(*text);
}

Status store_read_values(Db& db, int64_t photo_id, const ReadValues& values) {
  auto stmt = TRY(db.prepare("UPDATE photos SET read_values = ?1 WHERE id = ?2"));
  return stmt.bind(1, read_values_json(values)).bind(2, photo_id).run();
}
