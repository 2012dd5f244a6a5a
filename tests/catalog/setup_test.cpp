#include <sqlite3.h>

#include <fstream>

#include "catalog/rows.h"
#include "lib/setup.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::vector<std::string> photo_columns(Db& db) {
  auto stmt = db.prepare("SELECT name FROM pragma_table_info('photos') ORDER BY cid");
  std::vector<std::string> names;
  while (*stmt->step()) names.push_back(*stmt->text(0));
  return names;
}

}  // namespace

class SetupTest : public AppFixture {};

TEST_F(SetupTest, FirstStartCreatesCatalogWithAllColumnsInOrder) {
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "catalog.sqlite"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "thumbnails"));
  EXPECT_TRUE(fs::is_empty(data_dir() / "thumbnails"));
  auto guard = state->db.lock();
  ASSERT_TRUE(guard);
  std::vector<std::string> expected = {
      "id", "folder_id", "path", "filename", "extension", "file_size", "file_mtime", "imported_at",
      "make", "model", "lens", "date_taken", "gps_lat", "gps_lon", "aperture", "shutter_speed", "iso",
      "focal_length", "width", "height", "raw_exif_json", "copyright", "artist", "dirty", "place",
      "orientation", "has_serial_numbers", "title", "caption", "rating", "color_label"};
  EXPECT_EQ(photo_columns(guard->db()), expected);
}

TEST_F(SetupTest, GetCatalogOnEmptyCatalog) {
  EXPECT_EQ(call_ok("get_catalog"), R"({"folders":[],"photos":[]})");
}

TEST_F(SetupTest, UnknownCommandIsNotMatched) {
  EXPECT_EQ(call_err("get_catalogue"), "Command get_catalogue not found");
  EXPECT_EQ(call_err("Get_Catalog"), "Command Get_Catalog not found");
}
