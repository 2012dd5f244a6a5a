/*
 * Creates the catalog's tables and brings those of an existing catalog up to date. The schema must
 * run first, because the column migrations alter its photos table and the keyword migration reads
 * and writes its tables. The schema and the column and table migrations can be repeated at each
 * start: tables that exist are left alone, and a column that is already there counts as done. The
 * keyword migration instead leaves a marker in app_settings and does nothing once it is set.
 */
#include "catalog/schema.h"

// IF NOT EXISTS never changes a table that is already there, so a column added to a CREATE
// statement here would not reach an existing catalog; it needs an ALTER in COLUMN_MIGRATIONS. A
// new catalog gets columns such as dirty and rating from there too, so photo queries work only
// after both have run. The ON DELETE CASCADE clauses take effect only on a connection with
// SQLite's foreign keys switched on.
const std::string_view SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS folders (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    parent_id INTEGER REFERENCES folders(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_folders_parent ON folders(parent_id);

CREATE TABLE IF NOT EXISTS photos (
    id INTEGER PRIMARY KEY,
    folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    path TEXT NOT NULL UNIQUE,
    filename TEXT NOT NULL,
    extension TEXT NOT NULL,
    file_size INTEGER,
    file_mtime INTEGER,
    imported_at INTEGER NOT NULL,
    make TEXT,
    model TEXT,
    lens TEXT,
    date_taken TEXT,
    gps_lat REAL,
    gps_lon REAL,
    aperture REAL,
    shutter_speed REAL,
    iso INTEGER,
    focal_length REAL,
    width INTEGER,
    height INTEGER,
    raw_exif_json TEXT
);

CREATE INDEX IF NOT EXISTS idx_photos_folder ON photos(folder_id);

CREATE TABLE IF NOT EXISTS keywords (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE
);

CREATE TABLE IF NOT EXISTS photo_keywords (
    photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
    keyword_id INTEGER NOT NULL REFERENCES keywords(id) ON DELETE CASCADE,
    PRIMARY KEY (photo_id, keyword_id)
);

CREATE INDEX IF NOT EXISTS idx_photo_keywords_keyword ON photo_keywords(keyword_id);

-- Superseded by keyword_sets and keyword_set_items: one unnamed list cannot keep the keywords
-- of one kind of shoot apart from those of another. It stays in the schema and is never
-- dropped, only so that migrate_keyword_templates_to_sets has something to read on an existing
-- installation's first start after the upgrade.
CREATE TABLE IF NOT EXISTS keyword_templates (
    id INTEGER PRIMARY KEY,
    keyword TEXT NOT NULL,
    position INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS keyword_sets (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    position INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS keyword_set_items (
    id INTEGER PRIMARY KEY,
    set_id INTEGER NOT NULL REFERENCES keyword_sets(id) ON DELETE CASCADE,
    keyword TEXT NOT NULL,
    position INTEGER NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_keyword_set_items_set ON keyword_set_items(set_id);

CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Reverse-geocoding results are keyed by rounded coordinates rather than by photo, so that
-- every photo taken at the same spot of a shoot shares one Nominatim lookup instead of paying
-- for its own.
CREATE TABLE IF NOT EXISTS geocode_cache (
    lat_round REAL NOT NULL,
    lon_round REAL NOT NULL,
    place TEXT NOT NULL,
    PRIMARY KEY (lat_round, lon_round)
);

-- The user's own remembered "Open With..." applications (offered when the user right-clicks a
-- photo), one row per distinct application path. last_used_at drives both the display order
-- (most recently used first) and which rows are pruned once the list grows past
-- OPEN_WITH_APPS_LIMIT (see remember_open_with_app).
CREATE TABLE IF NOT EXISTS open_with_apps (
    path TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    last_used_at INTEGER NOT NULL
);
)SQL";

// SQLite refuses to add a NOT NULL column without a default, and rows already present take that
// default: an existing photo gets dirty 0 and orientation 1. The count in the type must follow the
// list: one statement too many does not compile, one too few leaves an empty text at the end.
const std::array<std::string_view, 11> COLUMN_MIGRATIONS = {
    "ALTER TABLE photos ADD COLUMN copyright TEXT",
    "ALTER TABLE photos ADD COLUMN artist TEXT",
    "ALTER TABLE photos ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE photos ADD COLUMN place TEXT",
    "ALTER TABLE photos ADD COLUMN orientation INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE photos ADD COLUMN has_serial_numbers INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE photos ADD COLUMN title TEXT",
    "ALTER TABLE photos ADD COLUMN caption TEXT",
    "ALTER TABLE photos ADD COLUMN rating INTEGER",
    "ALTER TABLE photos ADD COLUMN color_label TEXT",
    // Once what the photo's file held when last read; no longer written or read (a save reads its
    // target right before writing), kept so that the catalog's columns stay as they were.
    "ALTER TABLE photos ADD COLUMN read_values TEXT",
};

// The order matters, as the second statement alters the table the first creates. On a later start
// the first does nothing and the second reports a duplicate column, which is accepted.
const std::array<std::string_view, 2> TABLE_MIGRATIONS = {
    // Renames not yet complete: a row is written before a photo's files move and deleted once
    // its rename is done, so that start-up can put back what a crash left half done
    // (lib/rename_journal.h). Paths of a sidecar moved along, a sidecar the rename
    // creates, and the backup a direct write leaves, when there is one.
    "CREATE TABLE IF NOT EXISTS rename_journal (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    photo_id INTEGER NOT NULL,\n"
    "    old_path TEXT NOT NULL,\n"
    "    new_path TEXT NOT NULL,\n"
    "    old_sidecar TEXT,\n"
    "    new_sidecar TEXT,\n"
    "    created_sidecar TEXT,\n"
    "    backup TEXT\n"
    ")",
    // The identity of the sidecar the rename created (lib/rename_journal.h), once it is whole:
    // only that very file may be removed again.
    "ALTER TABLE rename_journal ADD COLUMN created_identity TEXT",
};

Status run_schema(Db& db) { return db.exec(SCHEMA_SQL); }

Status apply_column_migrations(Db& db) {
  for (auto statement : COLUMN_MIGRATIONS) {
    auto done = db.exec(statement);
    // SQLite's ADD COLUMN has no IF NOT EXISTS, so the error text tells a column already there
    // from a real failure. A catalog that has the first three columns gets three such errors and
    // then the other eight columns. Any other error stops the run at once; the columns added
    // before it stay, and a repeated run passes over them.
    if (!done && done.error().find("duplicate column name") == std::string::npos) return done;
  }
  return {};
}

Status apply_table_migrations(Db& db) {
  for (auto statement : TABLE_MIGRATIONS) {
    auto done = db.exec(statement);
    // Same test as for the columns of photos; a change of the error's wording in Db::exec would
    // affect both loops.
    if (!done && done.error().find("duplicate column name") == std::string::npos) return done;
  }
  return {};
}

Status migrate_keyword_templates_to_sets(Db& db) {
  {
    auto stmt = TRY(db.prepare("SELECT value FROM app_settings WHERE key = 'keyword_sets_migrated'"));
    // The presence of the row is what counts, not its value.
    if (TRY(stmt.step())) return {};
  }
  int64_t count = 0;
  {
    auto stmt = db.prepare("SELECT COUNT(*) FROM keyword_templates");
    // No error leaves this block: when the count cannot be had it stays 0, as for an empty list,
    // and no set is made.
    if (stmt) {
      auto row = stmt->step();
      if (row && *row) count = stmt->integer(0).value_or(0);
    }
  }
  // An empty list makes no set. Three templates at positions 0, 1 and 2 become one set with three
  // items at the same positions, and the old rows stay where they are.
  if (count >= 1) {
    TRY_VOID(db.exec("INSERT INTO keyword_sets (name, position) VALUES ('My Keywords', 0)"));
    // Must be read before the copy, whose inserts would replace it with the id of an item.
    int64_t set_id = db.last_insert_rowid();
    auto copy =
        TRY(db.prepare("INSERT INTO keyword_set_items (set_id, keyword, position)\n"
                       "                 SELECT ?1, keyword, position FROM keyword_templates ORDER BY position"));
    TRY_VOID(copy.bind(1, set_id).run());
  }
  // Written last, so an error in the copy returns without the marker and the next call tries
  // again. It is also set when there was nothing to copy. A plain INSERT is enough, because the
  // query at the top found no such key.
  return db.exec("INSERT INTO app_settings (key, value) VALUES ('keyword_sets_migrated', '1')");
}
