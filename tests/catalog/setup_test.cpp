/*
 * Starts the application on temporary home folders and checks what the start leaves on disk and in
 * the catalog. A test points the home at its folder, may plant an older catalog or stray files
 * there, and only then calls setup_app, which has to find them in place. The catalog is then read
 * through the guard of the returned state's lock, so a guard has to go before its state does. The
 * cases cover a first and a repeated start, the upgrade of old catalogs, thumbnail cleanup,
 * failing starts and the rules the schema enforces.
 */
#include <sqlite3.h>

#include <fstream>

#include "catalog/rows.h"
#include "catalog/schema.h"
#include "catalog/settings.h"

#include <functional>
#include <set>
#include "lib/setup.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Ordered by cid, the position in the table, so comparing the list also checks where added columns
// ended up.
std::vector<std::string> photo_columns(Db& db) {
  auto stmt = db.prepare("SELECT name FROM pragma_table_info('photos') ORDER BY cid");
  std::vector<std::string> names;
  while (*stmt->step()) names.push_back(*stmt->text(0));
  return names;
}

// Indexes that SQLite makes itself have a null sql, and joining a null would make the whole line
// null, hence the IFNULL. The fixed order by name makes two dumps comparable.
std::string schema_dump(Db& db) {
  auto stmt = db.prepare("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name");
  std::string out;
  while (*stmt->step()) out += *stmt->text(0) + "\n";
  return out;
}

// The order counts: the first 21, up to raw_exif_json, come from the schema script, and the rest
// are appended by the migrations in this sequence. A new column belongs at the end.
const std::vector<std::string> ALL_PHOTO_COLUMNS = {"id",
                                                    "folder_id",
                                                    "path",
                                                    "filename",
                                                    "extension",
                                                    "file_size",
                                                    "file_mtime",
                                                    "imported_at",
                                                    "make",
                                                    "model",
                                                    "lens",
                                                    "date_taken",
                                                    "gps_lat",
                                                    "gps_lon",
                                                    "aperture",
                                                    "shutter_speed",
                                                    "iso",
                                                    "focal_length",
                                                    "width",
                                                    "height",
                                                    "raw_exif_json",
                                                    "copyright",
                                                    "artist",
                                                    "dirty",
                                                    "place",
                                                    "orientation",
                                                    "has_serial_numbers",
                                                    "title",
                                                    "caption",
                                                    "rating",
                                                    "color_label",
                                                    "read_values"};

// Has to be the folder setup_app derives from the home, or planted files would go unnoticed.
fs::path data_dir_of(const fs::path& home) { return home / ".local" / "share" / "com.harrowvale.app"; }

// Runs a script against a catalog file before the application has seen it.
void prepare_catalog(const fs::path& home, std::string_view sql) {
  // SQLite creates a missing database file but not the folder around it.
  fs::create_directories(data_dir_of(home));
  auto db = Db::open(data_dir_of(home) / "catalog.sqlite");
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(sql)) << sql;
}

// The unnamed stream is closed at the end of the statement, so the file is complete on return. The
// parent folder must exist, as a failed open is not reported.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

}  // namespace

class SetupTest : public AppFixture {};

// Has no start of its own: the fixture's state is already set up when the body runs.
TEST_F(SetupTest, FirstStartCreatesEverything) {
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "catalog.sqlite"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "thumbnails"));
  EXPECT_TRUE(fs::is_empty(data_dir() / "thumbnails"));
  auto guard = state->db.lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(photo_columns(guard->db()), ALL_PHOTO_COLUMNS);
  std::string schema = schema_dump(guard->db());
  for (const char* name :
       {"table folders", "table photos", "table keywords", "table photo_keywords", "table keyword_templates",
        "table keyword_sets", "table keyword_set_items", "table app_settings", "table geocode_cache",
        "table open_with_apps", "index idx_folders_parent", "index idx_photos_folder",
        "index idx_photo_keywords_keyword", "index idx_keyword_set_items_set"}) {
    EXPECT_NE(schema.find(name), std::string::npos) << name;
  }
  // The move of the old keyword list is recorded as done even though a new catalog has nothing to
  // move.
  EXPECT_EQ(get_setting(guard->db(), "keyword_sets_migrated"), "1");
}

TEST(Setup, SecondStartChangesNothing) {
  TempDir home;
  set_home(home.path());
  std::string before;
  {
    // The block ends the first state before the second start. The guard is declared after the
    // state and so is released before it.
    auto state = setup_app();
    ASSERT_TRUE(state) << state.error();
    auto guard = (*state)->db.lock();
    before = schema_dump(guard->db());
  }
  auto state = setup_app();
  ASSERT_TRUE(state) << state.error();
  auto guard = (*state)->db.lock();
  EXPECT_EQ(schema_dump(guard->db()), before);
  auto sets = guard->db().prepare("SELECT COUNT(*) FROM keyword_sets");
  ASSERT_TRUE(*sets->step());
  EXPECT_EQ(*sets->integer(0), 0);
}

TEST(Setup, OldCatalogGetsMissingColumnsAppendedWithDefaults) {
  TempDir home;
  set_home(home.path());
  // The photos table as the first version created it: the 21 columns of the script.
  std::string script(SCHEMA_SQL);
  // Only the script is run, without the column migrations, and the photo is stored before the
  // start. It therefore shows what an existing row gets in columns added later.
  prepare_catalog(home.path(), script + R"(
    INSERT INTO folders (id, path, name) VALUES (1, '/p', 'p');
    INSERT INTO photos (id, folder_id, path, filename, extension, imported_at) VALUES (5, 1, '/p/a.jpg', 'a.jpg', 'jpg', 0);
  )");
  auto state = setup_app();
  ASSERT_TRUE(state) << state.error();
  auto guard = (*state)->db.lock();
  EXPECT_EQ(photo_columns(guard->db()), ALL_PHOTO_COLUMNS);
  auto photo = load_photo(guard->db(), 5);
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_FALSE(photo->dirty);
  EXPECT_EQ(photo->orientation, 1);
  EXPECT_FALSE(photo->has_serial_numbers);
  EXPECT_FALSE(photo->copyright);
}

TEST(Setup, OldKeywordListMovesIntoOneSetOnce) {
  TempDir home;
  set_home(home.path());
  // The rows are inserted out of order on purpose, so that the positions and not the order of
  // insertion must decide the result.
  prepare_catalog(home.path(), std::string(SCHEMA_SQL) + R"(
    INSERT INTO keyword_templates (keyword, position) VALUES ('c', 2), ('a', 0), ('b', 1);
  )");
  // The second round starts on the catalog the first one left and must still find exactly one set.
  for (int start = 0; start < 2; ++start) {
    auto state = setup_app();
    ASSERT_TRUE(state) << state.error();
    auto guard = (*state)->db.lock();
    auto sets = guard->db().prepare("SELECT id, name, position FROM keyword_sets");
    ASSERT_TRUE(*sets->step());
    EXPECT_EQ(*sets->text(1), "My Keywords");
    EXPECT_EQ(*sets->integer(2), 0);
    // Read before the next step, which moves the statement off this row.
    int64_t set_id = *sets->integer(0);
    EXPECT_FALSE(*sets->step()) << "the move ran twice";
    auto items =
        guard->db().prepare("SELECT keyword, position FROM keyword_set_items WHERE set_id = ?1 ORDER BY position");
    items->bind(1, set_id);
    std::vector<std::string> got;
    while (*items->step()) got.push_back(*items->text(0) + std::to_string(*items->integer(1)));
    // Each entry is the keyword followed by its position, so "a0" is keyword a at position 0.
    EXPECT_EQ(got, (std::vector<std::string>{"a0", "b1", "c2"}));
  }
}

TEST(Setup, RecordedMoveDoesNotRunEvenWhenFlagIsZero) {
  TempDir home;
  set_home(home.path());
  // One old keyword is waiting and the record holds '0'. That no set appears shows that the
  // presence of the key decides, not its value.
  prepare_catalog(home.path(), std::string(SCHEMA_SQL) + R"(
    INSERT INTO keyword_templates (keyword, position) VALUES ('a', 0);
    INSERT INTO app_settings (key, value) VALUES ('keyword_sets_migrated', '0');
  )");
  auto state = setup_app();
  ASSERT_TRUE(state) << state.error();
  auto guard = (*state)->db.lock();
  auto sets = guard->db().prepare("SELECT COUNT(*) FROM keyword_sets");
  ASSERT_TRUE(*sets->step());
  EXPECT_EQ(*sets->integer(0), 0);
}

TEST(Setup, ThumbnailCleanupDeletesOnlyStaleNames) {
  TempDir home;
  set_home(home.path());
  fs::path thumbs = data_dir_of(home.path()) / "thumbnails";
  fs::create_directories(thumbs / "9.jpg");  // a folder: its deletion fails and is ignored
  // Three of these must go: 7.jpg and 123.jpg, which are digits followed by .jpg, and the
  // temporary 5.jpg.tmp-31. The others each miss the pattern in one way: a suffix after the
  // number, no digits, a leading letter, a capital extension or another type.
  for (const char* name :
       {"7.jpg", "123.jpg", "7-00ab12cd34ef5678.jpg", "5.jpg.tmp-31", ".jpg", "a7.jpg", "7.JPG", "notes.txt"}) {
    touch(thumbs / name);
  }
  auto state = setup_app();
  ASSERT_TRUE(state) << state.error();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(thumbs)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"7-00ab12cd34ef5678.jpg", ".jpg", "a7.jpg", "7.JPG", "notes.txt", "9.jpg"}));
}

TEST(Setup, FailuresStopTheStartWithTheOperatingSystemsMessage) {
  struct Case {
    const char* what;
    // Runs after set_home and before setup_app, so it can both plant files and change the
    // environment.
    std::function<void(const fs::path& home)> arrange;
    const char* message_part;
  };
  std::vector<Case> cases = {
      {"thumbnails path is a file",
       [](const fs::path& home) {
         fs::create_directories(data_dir_of(home));
         touch(data_dir_of(home) / "thumbnails");
       },
       "Not a directory"},
      {"catalog is not a database",
       [](const fs::path& home) {
         fs::create_directories(data_dir_of(home));
         // The text lacks the header of an SQLite file. SQLite notices this when it first reads
         // the file, not when it opens it.
         std::ofstream(data_dir_of(home) / "catalog.sqlite") << std::string(4096, 'z');
       },
       "file is not a database"},
      {"data folder cannot be created",
       [](const fs::path& home) {
         // The data folder is placed below "blocker", which the next line creates as a plain file,
         // so no folder can be made inside it.
         setenv("XDG_DATA_HOME", (home / "blocker" / "data").c_str(), 1);
         touch(home / "blocker");
       },
       "Not a directory"},
  };
  for (const auto& c : cases) {
    TempDir home;
    set_home(home.path());
    c.arrange(home.path());
    auto state = setup_app();
    // Must stop here on an unexpected success, as the next line reads the error.
    ASSERT_FALSE(state) << c.what;
    // Only a part is searched for, so the message may carry more text around it.
    EXPECT_NE(state.error().find(c.message_part), std::string::npos) << c.what << ": " << state.error();
  }
}

TEST(Setup, CascadesAndNocaseUniqueness) {
  TempDir home;
  set_home(home.path());
  auto state = setup_app();
  ASSERT_TRUE(state);
  auto guard = (*state)->db.lock();
  Db& db = guard->db();
  // Builds two chains: folder 1 holds folder 2, which holds photo 10, which has a keyword link;
  // and keyword set 1 holds one item.
  ASSERT_TRUE(db.exec(R"(
    INSERT INTO folders (id, path, name) VALUES (1, '/r', 'r');
    INSERT INTO folders (id, path, name, parent_id) VALUES (2, '/r/s', 's', 1);
    INSERT INTO photos (id, folder_id, path, filename, extension, imported_at) VALUES (10, 2, '/r/s/a.jpg', 'a.jpg', 'jpg', 0);
    INSERT INTO keywords (id, name) VALUES (1, 'Beach');
    INSERT INTO photo_keywords VALUES (10, 1);
    INSERT INTO keyword_sets (id, name, position) VALUES (1, 'S', 0);
    INSERT INTO keyword_set_items (set_id, keyword, position) VALUES (1, 'x', 0);
  )"));
  // Differs from 'Beach' only in case, so the refusal shows that the unique name ignores case.
  auto dup = db.exec("INSERT INTO keywords (name) VALUES ('beach')");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().find("UNIQUE constraint failed"), std::string::npos);
  // Deletes only the top of each chain. SQLite enforces foreign keys per connection, so empty
  // tables below also show that they are switched on for this one.
  ASSERT_TRUE(db.exec("DELETE FROM folders WHERE id = 1; DELETE FROM keyword_sets WHERE id = 1;"));
  for (const char* table : {"folders", "photos", "photo_keywords", "keyword_set_items"}) {
    // A table name cannot be bound as a parameter, so it is joined into the text.
    auto count = db.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    ASSERT_TRUE(*count->step());
    EXPECT_EQ(*count->integer(0), 0) << table;
  }
}
