// A photo's keyword links and the keyword vocabulary. The vocabulary compares names with
// SQLite's NOCASE (ASCII letters only) and keeps the form first stored; lists from the
// interface are de-duplicated by Unicode lower case first. Callers hold the catalog lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/db.h"

// Trims every name, drops empty ones and later duplicates by Unicode lower case; the first
// form and the given order are kept.
std::vector<std::string> normalize_keywords(const std::vector<std::string>& names);

// "keyword contained an unexpected NUL byte" when one of the names holds a NUL: a save would
// cut it there. Checked before a keyword command writes anything.
Status check_keyword_texts(const std::vector<std::string>& names);

// Makes `names` the photo's keywords, adding vocabulary entries as needed. Not normalised.
Status replace_photo_keywords(Db& db, int64_t photo_id, const std::vector<std::string>& names);

// Normalises, replaces and marks the photo dirty.
Status update_photo_keywords(Db& db, int64_t photo_id, const std::vector<std::string>& names);

// The text in the first column of every row, in row order.
Result<std::vector<std::string>> collect_string_column(Stmt& rows);
