/*
 * Maps catalog rows to records and records to JSON, driven by the field table instead of code for
 * each field. Column positions are worked out at compile time from the shared select list, and the
 * type of each member picks the overload that reads or writes it. Keywords live in tables of their
 * own, so a photo's row leaves them empty and load_photo adds them with a second query. The
 * editable members are derived from the same table, in save order.
 */
#include "catalog/rows.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "catalog/photo_fields.h"

namespace {

// The select list is broken over several lines, so a name can have a newline and indentation
// before it.
constexpr bool is_blank(char c) { return c == ' ' || c == '\n'; }

// Where `column` stands in a list of plain column names, -1 when it is not there.
constexpr int position_in(std::string_view list, std::string_view column) {
  for (int at = 0; !list.empty(); ++at) {
    size_t comma = list.find(',');
    // At the last name there is no comma, and substr with npos takes the whole rest. In "id,
    // folder_id, path" the name "path" is found at 2, after two commas were passed.
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    if (name == column) return at;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return -1;
}

// For each field, in the order of PHOTO_FIELDS, its position in PHOTO_COLUMNS; -1 for one that
// is no column. A column the list lacks stops the build.
constexpr auto SELECT_POSITIONS = [] {
  // The two orders differ, so an index in one cannot be used in the other: orientation is entry 17
  // of PHOTO_FIELDS but column 22 of PHOTO_COLUMNS.
  std::array<int, PHOTO_FIELDS.size()> out{};
  for (size_t i = 0; i < PHOTO_FIELDS.size(); ++i) {
    if (PHOTO_FIELDS[i].column.empty()) {
      out[i] = -1;
    } else if ((out[i] = position_in(PHOTO_COLUMNS, PHOTO_FIELDS[i].column)) < 0) {
      throw "a column of the field table is missing from PHOTO_COLUMNS";
    }
  }
  return out;
}();

Status read_column(const Stmt& r, int i, int64_t& into) {
  into = TRY(r.integer(i));
  return {};
}
// SQLite has no boolean type; flags are stored as integers, and any value but 0 reads as true.
Status read_column(const Stmt& r, int i, bool& into) {
  into = TRY(r.integer(i)) != 0;
  return {};
}
Status read_column(const Stmt& r, int i, std::string& into) {
  into = TRY(r.text(i));
  return {};
}
Status read_column(const Stmt& r, int i, std::optional<std::string>& into) {
  into = TRY(r.optional_text(i));
  return {};
}
Status read_column(const Stmt& r, int i, std::optional<double>& into) {
  into = TRY(r.optional_real(i));
  return {};
}
Status read_column(const Stmt& r, int i, std::optional<int64_t>& into) {
  into = TRY(r.optional_integer(i));
  return {};
}
// Needed for the build: std::visit must compile for every member type in the variant, even though
// read_photo_row skips the keywords before it gets here.
Status read_column(const Stmt&, int, std::vector<std::string>&) { return {}; }  // no column

// Being no template, this overload wins over the one below for a list of strings.
void write_member(JsonWriter& w, std::string_view name, const std::vector<std::string>& names) {
  w.key(name);
  w.begin_array();
  for (const auto& n : names) w.string(n);
  w.end_array();
}
template <class T>
void write_member(JsonWriter& w, std::string_view name, const T& value) {
  w.field(name, value);
}

}  // namespace

// The row must come from a query that selects exactly PHOTO_COLUMNS from its first column on,
// since values are fetched by position. The first column that fails to read ends the work with its
// error.
Result<Photo> read_photo_row(const Stmt& r) {
  Photo p;
  for (size_t i = 0; i < PHOTO_FIELDS.size(); ++i) {
    if (SELECT_POSITIONS[i] < 0) continue;
    // Photo derives from FileMetadata, so pointers to members of either type can be applied to p.
    TRY_VOID(std::visit([&](auto member) { return read_column(r, SELECT_POSITIONS[i], p.*member); },
                        PHOTO_FIELDS[i].member));
  }
  return p;
}

// Read by fixed position: the query must select id, path, name and parent_id in this order.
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
  auto stmt =
      TRY(db.prepare("SELECT k.name FROM keywords k\n"
                     "             JOIN photo_keywords pk ON pk.keyword_id = k.id\n"
                     "             WHERE pk.photo_id = ?1 ORDER BY k.name COLLATE NOCASE"));
  stmt.bind(1, photo_id);
  std::vector<std::string> names;
  while (TRY(stmt.step())) names.push_back(TRY(stmt.text(0)));
  return names;
}

// One query for the whole catalog instead of one for each photo. A photo without keywords yields
// no row in the join and so has no entry in the map; a lookup must take a missing id as an empty
// list.
Result<std::unordered_map<int64_t, std::vector<std::string>>> load_keywords_by_photo(Db& db) {
  auto stmt =
      TRY(db.prepare("SELECT pk.photo_id, k.name FROM photo_keywords pk\n"
                     "             JOIN keywords k ON k.id = pk.keyword_id\n"
                     "             ORDER BY pk.photo_id, k.name COLLATE NOCASE"));
  std::vector<std::pair<int64_t, std::string>> rows;
  while (TRY(stmt.step())) rows.emplace_back(TRY(stmt.integer(0)), TRY(stmt.text(1)));
  std::unordered_map<int64_t, std::vector<std::string>> by_photo;
  // The map itself has no order, but each list keeps the order of the rows, so its names stay
  // sorted without regard to ASCII case.
  for (auto& [id, name] : rows) by_photo[id].push_back(std::move(name));
  return by_photo;
}

// The reply has the keys in the order of PHOTO_FIELDS, so a new row in that table also adds a key
// here. Keywords are written as an array although they are no column.
void write_photo_json(const Photo& p, JsonWriter& w) {
  w.begin_object();
  for (const auto& field : PHOTO_FIELDS) {
    std::visit([&](auto member) { write_member(w, field.json, p.*member); }, field.member);
  }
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

namespace {

// An editable field of another type stops the constant evaluation below, so the build.
constexpr PhotoMember as_editable_member(const PhotoFieldMember& member) {
  return std::visit(
      [](auto m) -> PhotoMember {
        // The lambda is compiled for every type in the wider variant, including those PhotoMember
        // cannot hold, such as bool members; the test keeps the return out of those.
        if constexpr (std::is_constructible_v<PhotoMember, decltype(m)>) {
          return m;
        } else {
          std::abort();  // never reached: the table would not compile
        }
      },
      member);
}

constexpr std::array<EditableMember, PHOTO_EDITABLE_COUNT> editable_members_in_save_order() {
  std::array<EditableMember, PHOTO_EDITABLE_COUNT> out{};
  for (const PhotoField* field : PHOTO_SAVE_ORDER) {
    // The save position is the index, not the place in the field table: gpsLat stands before
    // aperture there, yet goes to 7 and aperture to 2. Positions are known to be unique and
    // without gaps, so no slot stays empty.
    out[field->save_position] = {field->json, as_editable_member(field->member)};
  }
  return out;
}

constexpr auto EDITABLE_MEMBERS = editable_members_in_save_order();

}  // namespace

// The span views a constant that lives as long as the program, so callers may keep it.
std::span<const EditableMember> editable_members() { return EDITABLE_MEMBERS; }
