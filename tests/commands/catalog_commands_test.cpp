/*
 * Runs catalog commands against the fixture's database and checks the JSON text or error they
 * return, along with the rows and files they leave. Most tests put rows in with plain SQL through
 * exec, which also allows values such as an infinite latitude or a text in a number column, and
 * then send a command by name through call_ok or call_err. Some then take the catalog lock from
 * state->db to look at the database directly. Commands such as get_catalog need that same lock, so
 * the tests take it only after their last command.
 */
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

#include "catalog/rows.h"
#include "catalog/settings.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;
using nlohmann::ordered_json;

class CatalogCommands : public AppFixture {
 protected:
  // Every photo goes into folder 1, which the tests insert first. date_sql is pasted in as an SQL
  // expression, so a date brings its own single quotes and NULL comes without them; filename is
  // quoted here and must not contain a single quote.
  void insert_photo(int64_t id, const std::string& filename, const std::string& date_sql) {
    exec("INSERT INTO photos (id, folder_id, path, filename, extension, imported_at, date_taken) VALUES (" +
         std::to_string(id) + ", 1, '/lib/" + filename + "', '" + filename + "', 'jpg', 0, " + date_sql + ")");
  }
};

TEST_F(CatalogCommands, PhotoAndFolderKeysInOrder) {
  exec("INSERT INTO folders (id, path, name) VALUES (1, '/lib', 'lib')");
  exec("INSERT INTO folders (id, path, name, parent_id) VALUES (2, '/lib/a', 'a', 1)");
  // The odd values each test a conversion: 1e999 overflows to infinity, which JSON cannot express,
  // dirty is 2 where the reply has a boolean, place is an empty text that must not turn into null,
  // and rating is negative.
  exec(R"(INSERT INTO photos (id, folder_id, path, filename, extension, imported_at, make, gps_lat, gps_lon,
            aperture, shutter_speed, iso, dirty, place, orientation, has_serial_numbers, rating)
          VALUES (3, 2, '/lib/a/x.jpg', 'x.jpg', 'jpg', 0, 'Canon', 1e999, 12, 2.8, 0.004, 100, 2, '', 6, 1, -1))");
  // The raw text is kept beside the parsed form because parsing loses how a number was written,
  // and the check for "gpsLon":12 depends on that.
  auto text = call_ok("get_catalog");
  // ordered_json keeps the keys in the order of the text; the plain json type would sort them and
  // hide a change of order.
  auto catalog = ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto& [k, v] : catalog.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"folders", "photos"}));

  keys.clear();
  for (auto& [k, v] : catalog["folders"][1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "name", "parentId"}));
  EXPECT_TRUE(catalog["folders"][0]["parentId"].is_null());
  EXPECT_EQ(catalog["folders"][1]["parentId"], 1);

  keys.clear();
  const auto& photo = catalog["photos"][0];
  for (auto& [k, v] : photo.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id",       "folderId", "path",         "filename",  "extension",
                                            "make",     "model",    "lens",         "dateTaken", "gpsLat",
                                            "gpsLon",   "aperture", "shutterSpeed", "iso",       "focalLength",
                                            "width",    "height",   "orientation",  "copyright", "artist",
                                            "keywords", "dirty",    "fileSize",     "place",     "hasSerialNumbers",
                                            "title",    "caption",  "rating",       "colorLabel"}));
  // Shortest round-trip floats, whole numbers without a point, infinity as null.
  EXPECT_NE(text.find(R"("gpsLat":null,"gpsLon":12,"aperture":2.8,"shutterSpeed":0.004,"iso":100)"), std::string::npos)
      << text;
  EXPECT_EQ(photo["dirty"], true);
  EXPECT_EQ(photo["place"], "");
  EXPECT_EQ(photo["orientation"], 6);
  EXPECT_EQ(photo["hasSerialNumbers"], true);
  EXPECT_EQ(photo["rating"], -1);
  EXPECT_TRUE(photo["model"].is_null());
  // A photo without keywords has an empty array, not null.
  EXPECT_EQ(photo["keywords"], ordered_json::array());
}

// Three photos share a date, so the file name decides between them. By bytes 'B' (0x42) comes
// before 'a' (0x61), and the photo without a date comes first, which gives the ids 3, 4, 2, 1.
TEST_F(CatalogCommands, PhotosOrderedByDateThenFilenameBytewise) {
  exec("INSERT INTO folders (id, path, name) VALUES (1, '/lib', 'lib')");
  insert_photo(1, "b.jpg", "'2023:01:01 10:00:00'");
  insert_photo(2, "a.jpg", "'2023:01:01 10:00:00'");
  insert_photo(3, "c.jpg", "NULL");
  insert_photo(4, "B.jpg", "'2023:01:01 10:00:00'");
  auto catalog = ordered_json::parse(call_ok("get_catalog"));
  std::vector<std::string> names;
  for (auto& p : catalog["photos"]) names.push_back(p["filename"]);
  EXPECT_EQ(names, (std::vector<std::string>{"c.jpg", "B.jpg", "a.jpg", "b.jpg"}));
}

TEST_F(CatalogCommands, KeywordsInCaseInsensitiveOrderEverywhere) {
  exec("INSERT INTO folders (id, path, name) VALUES (1, '/lib', 'lib')");
  insert_photo(1, "a.jpg", "NULL");
  insert_photo(2, "b.jpg", "NULL");
  // The ids run against the expected order, beach having 1 and Alps 2, so a list in id order would
  // fail.
  exec("INSERT INTO keywords (id, name) VALUES (1, 'beach'), (2, 'Alps'), (3, 'city')");
  exec("INSERT INTO photo_keywords VALUES (1, 1), (1, 2), (1, 3), (2, 3)");
  auto catalog = ordered_json::parse(call_ok("get_catalog"));
  EXPECT_EQ(catalog["photos"][0]["keywords"], ordered_json::parse(R"(["Alps","beach","city"])"));
  EXPECT_EQ(catalog["photos"][1]["keywords"], ordered_json::parse(R"(["city"])"));
  // load_photo reads one photo by a separate call, and its keywords must come in the same order as
  // in the whole catalog.
  auto guard = state->db.lock();
  auto photo = load_photo(guard->db(), 1);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->keywords, (std::vector<std::string>{"Alps", "beach", "city"}));
  EXPECT_EQ(load_photo(guard->db(), 99).error(), "Query returned no rows");
}

TEST_F(CatalogCommands, WrongColumnTypeFailsTheWholeQuery) {
  exec("INSERT INTO folders (id, path, name) VALUES (1, '/lib', 'lib')");
  exec(
      "INSERT INTO photos (id, folder_id, path, filename, extension, imported_at, iso) "
      "VALUES (1, 1, '/lib/a.jpg', 'a.jpg', 'jpg', 0, 'many')");
  // One unreadable value fails the whole reply; the photo is not left out or given a null. The
  // index counts from zero in the order of the photo's keys: id is 0, make is 5 and iso is 13.
  EXPECT_EQ(call_err("get_catalog"), "Invalid column type Text at index: 13, name: iso");
}

TEST_F(CatalogCommands, ClearLibraryKeepsSetsAndSettingsAndEmptiesThumbnails) {
  exec("INSERT INTO folders (id, path, name) VALUES (1, '/lib', 'lib')");
  insert_photo(1, "a.jpg", "NULL");
  exec("INSERT INTO keywords (id, name) VALUES (1, 'k'); INSERT INTO photo_keywords VALUES (1, 1);");
  exec("INSERT INTO keyword_sets (id, name, position) VALUES (1, 'Set', 0)");
  exec("INSERT INTO open_with_apps VALUES ('/usr/share/applications/gimp.desktop', 'GIMP', 5)");
  exec("INSERT INTO app_settings VALUES ('write_mode', 'direct')");
  // One file and one folder are put in the thumbnails folder, because clearing must remove the
  // file and leave the subfolder.
  std::ofstream(state->thumbnails_dir / "1-0000000000000000.jpg") << "jpg";
  fs::create_directory(state->thumbnails_dir / "sub");

  EXPECT_EQ(call_ok("clear_library"), "null");
  EXPECT_EQ(call_ok("get_catalog"), R"({"folders":[],"photos":[]})");
  auto guard = state->db.lock();
  // The first entry is written as std::pair so that the type of the list can be deduced from it.
  // The test adds one app_settings row but expects two, so the other does not come from this
  // test's own inserts.
  for (auto [table, expected] : {std::pair{"keyword_sets", 1},
                                 {"open_with_apps", 1},
                                 {"app_settings", 2},
                                 {"keywords", 0},
                                 {"photo_keywords", 0}}) {
    auto count = guard->db().prepare(std::string("SELECT COUNT(*) FROM ") + table);
    ASSERT_TRUE(*count->step());
    EXPECT_EQ(*count->integer(0), expected) << table;
  }
  EXPECT_FALSE(fs::exists(state->thumbnails_dir / "1-0000000000000000.jpg"));
  EXPECT_TRUE(fs::is_directory(state->thumbnails_dir / "sub"));
}

// A thumbnails folder that is already gone does not make the command fail.
TEST_F(CatalogCommands, ClearLibraryWithoutThumbnailsFolder) {
  fs::remove_all(state->thumbnails_dir);
  EXPECT_EQ(call_ok("clear_library"), "null");
}

TEST_F(CatalogCommands, LibrarySortRoundTrip) {
  EXPECT_EQ(call_ok("get_library_sort"), "null");
  EXPECT_EQ(call_ok("set_library_sort", R"({"key": "captureTime", "direction": "desc"})"), "null");
  EXPECT_EQ(call_ok("get_library_sort"), R"({"key":"captureTime","direction":"desc"})");
  // Empty strings are stored as values: the next read returns both keys with empty texts, not the
  // null that stands for no stored sort.
  EXPECT_EQ(call_ok("set_library_sort", R"({"key": "", "direction": ""})"), "null");
  EXPECT_EQ(call_ok("get_library_sort"), R"({"key":"","direction":""})");
  EXPECT_EQ(call_err("set_library_sort", R"({"direction": "asc"})"),
            "invalid args `key` for command `set_library_sort`: command set_library_sort missing required key key");
}

TEST_F(CatalogCommands, LibrarySortNeedsBothKeys) {
  // With only one half of the pair stored, the reply is null and not a partial object.
  exec("INSERT INTO app_settings VALUES ('library_sort_key', 'filename')");
  EXPECT_EQ(call_ok("get_library_sort"), "null");
}

TEST_F(CatalogCommands, SettingsStore) {
  auto guard = state->db.lock();
  Db& db = guard->db();
  ASSERT_TRUE(set_setting(db, "k", "one"));
  ASSERT_TRUE(set_setting(db, "k", "two"));
  EXPECT_EQ(get_setting(db, "k"), "two");
  // Reading the value back cannot tell a replaced row from a second one, so the rows are counted
  // too.
  auto count = db.prepare("SELECT COUNT(*) FROM app_settings WHERE key = 'k'");
  ASSERT_TRUE(*count->step());
  EXPECT_EQ(*count->integer(0), 1);
  EXPECT_TRUE(delete_setting(db, "k"));
  // Deleting a key that was never stored counts as success.
  EXPECT_TRUE(delete_setting(db, "never-stored"));
  EXPECT_EQ(get_setting(db, "k"), std::nullopt);
}

TEST_F(CatalogCommands, FaultWhileHoldingTheLockPoisonsItForGood) {
  // A body that ends by an exception while it holds the catalog lock.
  try {
    // The guard belongs to the try block, so the exception destroys it while the stack unwinds,
    // and that is what marks the lock as poisoned.
    auto guard = state->db.lock();
    ASSERT_TRUE(guard);
    throw std::runtime_error("fault inside");
  } catch (const std::runtime_error&) {
  }
  // The second pass shows that a refused call does not clear the poisoned state. A reading and a
  // writing command are both tried, since both need the lock.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(call_err("get_catalog"), "poisoned lock: another task failed inside");
    EXPECT_EQ(call_err("set_library_sort", R"({"key": "a", "direction": "b"})"),
              "poisoned lock: another task failed inside");
  }
}
