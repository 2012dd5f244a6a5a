// The texts derived from the photo field table, pinned to what they were when each was written
// out by hand: SQLite, stored catalogs, the interface and ExifTool all see these exact bytes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "catalog/field_edit.h"
#include "catalog/photo_fields.h"
#include "catalog/rows.h"
#include "exiftool/photo_writes.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

TEST(PhotoFieldTable, SqlTextsStayByteForByte) {
  EXPECT_EQ(PHOTO_COLUMNS,
            "id, folder_id, path, filename, extension, make, model, lens,\n"
            "    date_taken, gps_lat, gps_lon, aperture, shutter_speed, iso,\n"
            "    focal_length, width, height, copyright, artist, dirty, file_size, place, orientation,\n"
            "    has_serial_numbers, title, caption, rating, color_label");
  EXPECT_EQ(PHOTO_SCAN_UPSERT_SQL,
            "INSERT INTO photos (folder_id, path, filename, extension, file_size, file_mtime, imported_at, make, "
            "model, lens, date_taken, gps_lat, gps_lon, aperture, shutter_speed, iso, focal_length, width, height, "
            "orientation, has_serial_numbers, title, caption, rating, color_label, raw_exif_json, copyright, "
            "artist, read_values) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
            "?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29) ON CONFLICT(path) DO UPDATE SET "
            "folder_id = excluded.folder_id, filename = excluded.filename, extension = excluded.extension, "
            "file_size = excluded.file_size, file_mtime = excluded.file_mtime, make = excluded.make, model = "
            "excluded.model, lens = excluded.lens, date_taken = excluded.date_taken, gps_lat = excluded.gps_lat, "
            "gps_lon = excluded.gps_lon, aperture = excluded.aperture, shutter_speed = excluded.shutter_speed, iso "
            "= excluded.iso, focal_length = excluded.focal_length, width = excluded.width, height = "
            "excluded.height, orientation = excluded.orientation, has_serial_numbers = "
            "excluded.has_serial_numbers, title = excluded.title, caption = excluded.caption, rating = "
            "excluded.rating, color_label = excluded.color_label, raw_exif_json = excluded.raw_exif_json, "
            "read_values = excluded.read_values WHERE dirty = 0");
  EXPECT_EQ(PHOTO_REREAD_UPDATE_SQL,
            "UPDATE photos SET make = ?1, model = ?2, lens = ?3, date_taken = ?4, gps_lat = ?5, gps_lon = ?6,\n"
            "         aperture = ?7, shutter_speed = ?8, iso = ?9, focal_length = ?10, width = ?11, height = ?12,\n"
            "         copyright = ?13, artist = ?14, title = ?15, caption = ?16, rating = ?17, color_label = ?18,\n"
            "         raw_exif_json = ?19, place = NULL, dirty = 0, read_values = ?21 WHERE id = ?20");
}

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
  EXPECT_EQ(photo_to_json_value(full_photo()),
            R"({"id":7,"folderId":3,"path":"/p/a \"b\".jpg","filename":"a \"b\".jpg","extension":"jpg",)"
            R"("make":"Make","model":"Model","lens":"Lens 24-70","dateTaken":"2023:05:01 10:11:12",)"
            R"("gpsLat":-33.865143,"gpsLon":151.2099,"aperture":2.8,"shutterSpeed":0.004,"iso":400,)"
            R"("focalLength":35,"width":6000,"height":4000,"orientation":6,"copyright":"(c) Someone",)"
            R"("artist":"Someone","keywords":["bird","sea"],"dirty":true,"fileSize":123456,"place":"Sydney",)"
            R"("hasSerialNumbers":true,"title":"Title","caption":"Caption","rating":4,"colorLabel":"Red"})");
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
  EXPECT_EQ(field_write_args(p, WriteMode::Sidecar), sidecar);
  std::vector<std::string> direct = sidecar;
  direct.insert(direct.begin() + 8, "-GPSLatitudeRef=S");
  direct.insert(direct.begin() + 10, "-GPSLongitudeRef=E");
  EXPECT_EQ(field_write_args(p, WriteMode::Direct), direct);
}

// Every editable field is one of the table's, with its column and kind.
TEST(PhotoFieldTable, EditTableMatchesThePhotoFields) {
  std::set<std::string_view> names;
  for (const auto& field : editable_fields()) {
    names.insert(field.name);
    auto it = std::find_if(PHOTO_FIELDS.begin(), PHOTO_FIELDS.end(),
                           [&](const PhotoField& f) { return f.json == field.name; });
    ASSERT_NE(it, PHOTO_FIELDS.end()) << field.name;
    EXPECT_EQ(it->column, field.column);
    EXPECT_EQ(it->kind, field.kind) << field.name;
    EXPECT_TRUE(is_editable(*it)) << field.name;
  }
  EXPECT_EQ(names.size(), editable_fields().size());
  EXPECT_EQ(std::count_if(PHOTO_FIELDS.begin(), PHOTO_FIELDS.end(), is_editable), 14);
}

class PhotoFieldTravel : public AppFixture {
 protected:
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
  ASSERT_TRUE(tagged && tagged->success()) << (tagged ? tagged->standard_error : tagged.error());
  call_ok("import_folder", json{{"path", file.parent_path().string()}}.dump());

  json imported = only_photo();
  json expected = imported;
  json file_values = json::parse(R"({"make":"Brackenmaker","model":"Model 7","lens":"Lens 35mm",
        "dateTaken":"2021:02:03 04:05:06","gpsLat":-12.5,"gpsLon":-7.25,"aperture":4,"shutterSpeed":0.01,
        "iso":800,"focalLength":35,"width":400,"height":600,"orientation":6,"copyright":"(c) Ann",
        "artist":"Ann","keywords":[],"dirty":false,"place":null,"hasSerialNumbers":true,"title":"Ridge",
        "caption":"Snow on the ridge","rating":3,"colorLabel":"Green"})");
  for (const auto& [key, value] : file_values.items()) expected[key] = value;
  expected["fileSize"] = static_cast<int64_t>(fs::file_size(file));
  EXPECT_EQ(imported, expected);

  const std::string scramble =
      "UPDATE photos SET make = 'm', model = 'm', lens = 'l', date_taken = '2000:01:01 00:00:00', gps_lat = 1, "
      "gps_lon = 2, aperture = 8, shutter_speed = 1, iso = 100, focal_length = 50, width = 1, height = 2, "
      "orientation = 1, has_serial_numbers = 0, title = 't', caption = 'c', rating = 1, color_label = 'Red', "
      "copyright = 'kept', artist = 'kept'";
  exec(scramble);
  call_ok("rescan_folder", json{{"folderId", imported["folderId"]}}.dump());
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
