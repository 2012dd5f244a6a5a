// The catalog's layout: the schema script run on every start, the column migrations that bring
// older catalogs up to date, and the one-time move of the old keyword list into a keyword set.
// Existing catalog files must keep opening, so names, types and defaults never change.
#pragma once

#include <array>
#include <string_view>

#include "catalog/db.h"

extern const std::string_view SCHEMA_SQL;
extern const std::array<std::string_view, 11> COLUMN_MIGRATIONS;
// Tables that came after the first catalogs, each created when missing.
extern const std::array<std::string_view, 2> TABLE_MIGRATIONS;

Status run_schema(Db& db);
// Runs every migration in order; one whose column already exists is skipped.
Status apply_column_migrations(Db& db);
Status apply_table_migrations(Db& db);
Status migrate_keyword_templates_to_sets(Db& db);
