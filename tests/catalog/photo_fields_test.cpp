// The photo field table and what stands on it: the statements that name its columns, the JSON
// of a photo, the save's arguments and the edit table.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <set>

#include "catalog/field_edit.h"
#include "catalog/photo_fields.h"
#include "catalog/rows.h"
#include "catalog/schema.h"
#include "exiftool/photo_writes.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

// The parts of a comma-separated list, blanks trimmed.
std::vector<std::string> list_items(std::string_view list) {
  // Commas are split without regard to brackets or quotes, so the lists must hold plain items. An
  // empty list gives no items, and a trailing comma adds no empty one, because the loop ends once
  // nothing is left.
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t comma = list.find(',');
    // Without a comma the position is npos, and substr then takes all that remains.
    std::string item(list.substr(0, comma));
    // A blank item becomes empty here: the search gives npos and the whole text is erased. The
    // next line then erases from npos + 1, which is 0, and that is valid on an empty string.
    item.erase(0, item.find_first_not_of(" \n"));
    item.erase(item.find_last_not_of(" \n") + 1);
    out.push_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// Returns a view into the text, which must outlive it. A missing start mark gives an empty view; a
// missing end mark gives everything up to the end, since substr cuts an oversized length. "VALUES
// (:a, :b)" between "VALUES (" and ")" is ":a, :b".
std::string_view between(std::string_view text, std::string_view from, std::string_view to) {
  size_t start = text.find(from);
  if (start == std::string_view::npos) return {};
  start += from.size();
  return text.substr(start, text.find(to, start) - start);
}

// "a = b" items as (a, b).
std::vector<std::pair<std::string, std::string>> assignments(std::string_view list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& item : list_items(list)) {
    // The 3 skips " = ": "make = excluded.make" becomes ("make", "excluded.make"). An item without
    // the sign is kept whole with an empty value.
    size_t eq = item.find(" = ");
    out.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 3));
  }
  return out;
}

// The names are copied into strings because SQLite's own pointers end with the statement.
struct Prepared {
  std::vector<std::string> columns;     // of the result
  std::vector<std::string> parameters;  // in the order SQLite numbers them
};

// Only prepares the statement and never steps it, so an upsert can be examined without writing a
// row. Preparing already fails on a column the table lacks. The file must exist with its schema,
// as a read-only open creates nothing.
Prepared prepare_on_catalog(const fs::path& file, std::string_view sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // The length is passed along because a string_view need not end in a zero byte.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  Prepared out;
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) out.columns.emplace_back(sqlite3_column_name(stmt, i));
  // SQLite counts parameters from 1 but result columns from 0. A name used several times has one
  // number and so appears once; a parameter without a name is listed as "?".
  for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    out.parameters.emplace_back(name ? name : "?");
  }
  // The statement goes first, since sqlite3_close refuses while one is still open. After a failed
  // preparation the pointer is null: both loops above see a count of 0 and finalize does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Duplicates collapse here, which is why the select and the scan are also compared by size.
std::set<std::string> as_set(const std::vector<std::string>& items) { return {items.begin(), items.end()}; }

// The written-out statements and the field table name the same columns: the select list every
// column field, the scan and the re-read a parameter ":column" for each value a file gives
// (the re-read keeps the serial-number flag), each filling its own column.
TEST(PhotoFieldTable, StatementsNameTheColumnsOfTheTable) {
  TempDir dir;
  fs::path file = dir.path() / "catalog.sqlite";
  {
    // Both steps are needed: the script alone creates only the first 21 columns, and the
    // statements also name later ones such as title and rating. The block ends this connection
    // before the file is opened again read-only.
    auto db = Db::open(file);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(run_schema(*db));
    ASSERT_TRUE(apply_column_migrations(*db));
  }
  std::set<std::string> columns, file_parameters;
  for (const auto& field : PHOTO_FIELDS) {
    // A field with an empty column has no column of its own in photos and is left out of the
    // select list.
    if (!field.column.empty()) columns.emplace(field.column);
    if (held_by_file(field)) file_parameters.insert(":" + std::string(field.column));
  }

  // Equal sets catch a column missing on either side; the size catches one that is selected twice.
  auto select = prepare_on_catalog(file, "SELECT " + std::string(PHOTO_COLUMNS) + " FROM photos");
  EXPECT_EQ(as_set(select.columns), columns);
  EXPECT_EQ(select.columns.size(), columns.size());

  // Scan parameters that do not come from the file-held fields. Orientation is listed here, so it
  // is not among the file parameters and the re-read below must not bind it.
  const std::set<std::string> scan_others{":folder_id",  ":path",        ":filename",    ":extension",    ":file_size",
                                          ":file_mtime", ":imported_at", ":orientation", ":raw_exif_json"};
  auto scan = prepare_on_catalog(file, PHOTO_SCAN_UPSERT_SQL);
  std::set<std::string> scan_expected = file_parameters;
  scan_expected.insert(scan_others.begin(), scan_others.end());
  EXPECT_EQ(as_set(scan.parameters), scan_expected);
  EXPECT_EQ(scan.parameters.size(), scan_expected.size());
  // Columns and values are matched by position, so the assertion on equal length must come before
  // the loop. The value list has to be free of brackets, because the cut ends at the first ")".
  auto inserted = list_items(between(PHOTO_SCAN_UPSERT_SQL, "INSERT INTO photos (", ")"));
  auto values = list_items(between(PHOTO_SCAN_UPSERT_SQL, "VALUES (", ")"));
  ASSERT_EQ(inserted.size(), values.size());
  // A list shifted by one place would still be valid SQL but would write values into neighbouring
  // columns.
  for (size_t i = 0; i < inserted.size(); ++i) EXPECT_EQ(":" + inserted[i], values[i]);
  // A rescan keeps what only a new photo gets.
  std::set<std::string> updated;
  // "excluded" is SQLite's name for the row the insert would have added. The end mark includes the
  // line break and two blanks, so the layout of the SQL text matters to this check.
  for (const auto& [column, value] : assignments(between(PHOTO_SCAN_UPSERT_SQL, "DO UPDATE SET ", "\n  WHERE"))) {
    EXPECT_EQ("excluded." + column, value);
    updated.insert(column);
  }
  std::set<std::string> rescanned = as_set(inserted);
  // Taking these four away leaves exactly what a rescan must update: an inserted column forgotten
  // in the update fails the comparison, and so does an extra one.
  for (const char* kept : {"path", "imported_at", "copyright", "artist"}) rescanned.erase(kept);
  EXPECT_EQ(updated, rescanned);

  auto reread = prepare_on_catalog(file, PHOTO_REREAD_UPDATE_SQL);
  std::set<std::string> reread_expected = file_parameters;
  reread_expected.erase(":has_serial_numbers");
  reread_expected.insert({":raw_exif_json", ":id"});
  EXPECT_EQ(as_set(reread.parameters), reread_expected);
  for (const auto& [column, value] : assignments(between(PHOTO_REREAD_UPDATE_SQL, "SET ", "\n  WHERE"))) {
    // Only plain parameters are compared with their column; a literal or an expression is passed
    // over.
    if (value.starts_with(":")) {
      EXPECT_EQ(":" + column, value);
    }
  }
}

// Gives each key of the photo JSON a value other than its default, so a field that gets lost shows
// up. The quotes in the path test escaping, and the two coordinates have opposite signs to give
// both S and E.
Photo full_photo() {
  Photo p;
  p.id = 7;
  p.folder_id = 3;
  p.path = "/p/a \"b\".jpg";
  p.filename = "a \"b\".jpg";
  p.extension = "jpg";
  p.make = "Make";
  p.model = "Model";
  p.lens = "Lens 24-70";
  p.date_taken = "2023:05:01 10:11:12";
  p.gps_lat = -33.865143;
  p.gps_lon = 151.2099;
  p.aperture = 2.8;
  // The 1.0 matters: an integer 1 / 250 would be 0 instead of 0.004.
  p.shutter_speed = 1.0 / 250;
  p.iso = 400;
  p.focal_length = 35;
  p.width = 6000;
  p.height = 4000;
  p.orientation = 6;
  p.copyright = "(c) Someone";
  p.artist = "Someone";
  p.keywords = {"bird", "sea"};
  p.dirty = true;
  p.file_size = 123456;
  p.place = "Sydney";
  p.has_serial_numbers = true;
  p.title = "Title";
  p.caption = "Caption";
  p.rating = 4;
  p.color_label = "Red";
  return p;
}

TEST(PhotoFieldTable, PhotoJsonKeepsKeyOrderAndNumbers) {
  // Compared as text and not as parsed JSON, so the key order and the spelling of numbers count
  // too: 35 must not turn into 35.0.
  EXPECT_EQ(photo_to_json_value(full_photo()),
            R"({"id":7,"folderId":3,"path":"/p/a \"b\".jpg","filename":"a \"b\".jpg","extension":"jpg",)"
            R"("make":"Make","model":"Model","lens":"Lens 24-70","dateTaken":"2023:05:01 10:11:12",)"
            R"("gpsLat":-33.865143,"gpsLon":151.2099,"aperture":2.8,"shutterSpeed":0.004,"iso":400,)"
            R"("focalLength":35,"width":6000,"height":4000,"orientation":6,"copyright":"(c) Someone",)"
            R"("artist":"Someone","keywords":["bird","sea"],"dirty":true,"fileSize":123456,"place":"Sydney",)"
            R"("hasSerialNumbers":true,"title":"Title","caption":"Caption","rating":4,"colorLabel":"Red"})");
  // A photo with nothing set still writes each key. Most are null, but orientation is 1, the flags
  // are false and keywords is an empty list.
  Photo empty;
  EXPECT_EQ(photo_to_json_value(empty),
            R"({"id":0,"folderId":0,"path":"","filename":"","extension":"","make":null,"model":null,)"
            R"("lens":null,"dateTaken":null,"gpsLat":null,"gpsLon":null,"aperture":null,"shutterSpeed":null,)"
            R"("iso":null,"focalLength":null,"width":null,"height":null,"orientation":1,"copyright":null,)"
            R"("artist":null,"keywords":[],"dirty":false,"fileSize":null,"place":null,)"
            R"("hasSerialNumbers":false,"title":null,"caption":null,"rating":null,"colorLabel":null})");
}

TEST(PhotoFieldTable, SaveArgumentsKeepTheirOrder) {
  Photo p = full_photo();
  const std::vector<std::string> sidecar{"-LensModel=Lens 24-70",
                                         "-FocalLength=35",
                                         "-FNumber=2.8",
                                         "-ExposureTime=0.004",
                                         "-ISO=400",
                                         "-Copyright=(c) Someone",
                                         "-Artist=Someone",
                                         "-GPSLatitude=-33.865143",
                                         "-GPSLongitude=151.2099",
                                         "-DateTimeOriginal=2023:05:01 10:11:12",
                                         "-Title=Title",
                                         "-Description=Caption",
                                         "-Rating=4",
                                         "-Label=Red"};
  // The sidecar form keeps the sign in the coordinate itself and has no reference letters.
  EXPECT_EQ(field_write_args(p, WriteMode::Sidecar), sidecar);
  std::vector<std::string> direct = sidecar;
  // Latitude is at index 7, so its letter goes in at 8. That moves longitude from 8 to 9, and its
  // letter goes in at 10; the two inserts must stay in this order.
  direct.insert(direct.begin() + 8, "-GPSLatitudeRef=S");
  direct.insert(direct.begin() + 10, "-GPSLongitudeRef=E");
  EXPECT_EQ(field_write_args(p, WriteMode::Direct), direct);
}

// Every editable field is one of the table's, with its column and kind.
TEST(PhotoFieldTable, EditTableMatchesThePhotoFields) {
  // Collects the names to show at the end that none occurs twice.
  std::set<std::string_view> names;
  for (const auto& field : editable_fields()) {
    names.insert(field.name);
    auto it = std::find_if(PHOTO_FIELDS.begin(), PHOTO_FIELDS.end(),
                           [&](const PhotoField& f) { return f.json == field.name; });
    // Has to stop the test here, since the lines below read through the iterator.
    ASSERT_NE(it, PHOTO_FIELDS.end()) << field.name;
    EXPECT_EQ(it->column, field.column);
    EXPECT_EQ(it->kind, field.kind) << field.name;
    EXPECT_TRUE(is_editable(*it)) << field.name;
    EXPECT_NE(field.rule, nullptr) << field.name;
  }
  EXPECT_EQ(names.size(), editable_fields().size());
  // Counted on the field table and not on the edit table, so making another field editable there
  // means raising this number.
  EXPECT_EQ(std::count_if(PHOTO_FIELDS.begin(), PHOTO_FIELDS.end(), is_editable), 14);
}

class PhotoFieldTravel : public AppFixture {
 protected:
  // Reads the photo through the application's command, so the JSON output is tested along with the
  // column. The count is an EXPECT because ASSERT cannot be used in a function that returns a
  // value; an empty catalog gives a null JSON.
  json only_photo() {
    json photos = json::parse(call_ok("get_catalog"))["photos"];
    EXPECT_EQ(photos.size(), 1u);
    return photos.empty() ? json() : photos[0];
  }
};

// Each value a file gives reaches its own column through the scan, comes back from the file by a
// rescan (copyright and artist stay the catalog's) and by a re-read.
TEST_F(PhotoFieldTravel, EveryFileValueReachesItsColumn) {
  REQUIRE_CORPUS();
  TempDir tree;
  fs::path file = tree.path() / "roll" / "a.jpg";
  fs::create_directories(file.parent_path());
  // A copy is tagged because exiftool rewrites the file in place, and the corpus must stay as it
  // is.
  fs::copy_file(corpus_dir() / "jpeg/canon-eos-6d_ef35mm.jpg", file);
  auto tagged = run_process("exiftool", {"-overwrite_original",
                                         "-Make=Brackenmaker",
                                         "-Model=Model 7",
                                         "-LensModel=Lens 35mm",
                                         "-DateTimeOriginal=2021:02:03 04:05:06",
                                         "-GPSLatitude=12.5",
                                         "-GPSLatitudeRef=S",
                                         "-GPSLongitude=7.25",
                                         "-GPSLongitudeRef=W",
                                         "-FNumber=4",
                                         "-ExposureTime=0.01",
                                         "-ISO=800",
                                         "-FocalLength=35",
                                         "-ExifImageWidth=600",
                                         "-ExifImageHeight=400",
                                         "-Orientation#=6",
                                         "-Copyright=(c) Ann",
                                         "-Artist=Ann",
                                         "-ExifIFD:SerialNumber=123",
                                         "-XMP-dc:Title=Ridge",
                                         "-XMP-dc:Description=Snow on the ridge",
                                         "-XMP-xmp:Rating=3",
                                         "-XMP-xmp:Label=Green",
                                         file.string()});
  // The first part fails if the program could not be run, the second if it ran and reported
  // failure.
  ASSERT_TRUE(tagged && tagged->success()) << (tagged ? tagged->standard_error : tagged.error());
  call_ok("import_folder", json{{"path", file.parent_path().string()}}.dump());

  json imported = only_photo();
  // Starts from the imported photo so that keys the file does not decide, such as id and path,
  // compare equal; the lines below replace the others.
  json expected = imported;
  // Latitude 12.5 with S becomes -12.5 and longitude 7.25 with W becomes -7.25. Orientation 6 is a
  // quarter turn, so the tagged 600 by 400 is expected as width 400 and height 600. Parsed numbers
  // compare by value, so 4 equals 4.0.
  json file_values = json::parse(R"({"make":"Brackenmaker","model":"Model 7","lens":"Lens 35mm",
        "dateTaken":"2021:02:03 04:05:06","gpsLat":-12.5,"gpsLon":-7.25,"aperture":4,"shutterSpeed":0.01,
        "iso":800,"focalLength":35,"width":400,"height":600,"orientation":6,"copyright":"(c) Ann",
        "artist":"Ann","keywords":[],"dirty":false,"place":null,"hasSerialNumbers":true,"title":"Ridge",
        "caption":"Snow on the ridge","rating":3,"colorLabel":"Green"})");
  for (const auto& [key, value] : file_values.items()) expected[key] = value;
  // Taken after tagging, which changed the size of the copy.
  expected["fileSize"] = static_cast<int64_t>(fs::file_size(file));
  EXPECT_EQ(imported, expected);

  // Each value differs from the file's, so a column that a read skips stays visibly wrong. The
  // text has no WHERE, which suits a single photo and lets the second use append assignments;
  // where a column is then set twice, as orientation is, SQLite takes the last one.
  const std::string scramble =
      "UPDATE photos SET make = 'm', model = 'm', lens = 'l', date_taken = '2000:01:01 00:00:00', gps_lat = 1, "
      "gps_lon = 2, aperture = 8, shutter_speed = 1, iso = 100, focal_length = 50, width = 1, height = 2, "
      "orientation = 1, has_serial_numbers = 0, title = 't', caption = 'c', rating = 1, color_label = 'Red', "
      "copyright = 'kept', artist = 'kept'";
  exec(scramble);
  call_ok("rescan_folder", json{{"folderId", imported["folderId"]}}.dump());
  // The file has not changed since the import, so this also shows that a rescan reads an unchanged
  // file again.
  json rescanned = expected;
  rescanned["copyright"] = "kept";
  rescanned["artist"] = "kept";
  EXPECT_EQ(only_photo(), rescanned);

  // The re-read leaves orientation and serial numbers as they are.
  exec(scramble + ", orientation = 6, has_serial_numbers = 1, dirty = 1, place = 'Somewhere'");
  EXPECT_EQ(json::parse(call_ok("discard_photo", json{{"photoId", imported["id"]}}.dump())), expected);
  EXPECT_EQ(only_photo(), expected);
}

}  // namespace
