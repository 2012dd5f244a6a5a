/*
 * Turns a keyword list into rows: cleaned names, shared vocabulary entries and the links from one
 * photo to them. An update normalises the list, deletes the photo's old links, adds the new ones
 * and then sets the dirty flag. These are separate statements and no transaction is opened here,
 * so whether they stand or fall together is up to the caller.
 */
#include "catalog/keywords.h"

#include <unordered_set>

#include "util/path_text.h"
#include "util/unicode.h"

std::vector<std::string> normalize_keywords(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& name : names) {
    std::string_view trimmed = trim_unicode(name);
    if (trimmed.empty()) continue;
    // The lower-case form is just the key for comparing: " Sea ", "sea" and "" give the one entry
    // "Sea".
    if (!seen.insert(to_lower_unicode(trimmed)).second) continue;
    kept.emplace_back(trimmed);
  }
  return kept;
}

Status check_keyword_texts(const std::vector<std::string>& names) {
  for (const auto& name : names) TRY_VOID(check_metadata_text(name, "keyword"));
  return {};
}

Status replace_photo_keywords(Db& db, int64_t photo_id, const std::vector<std::string>& names) {
  {
    auto clear = TRY(db.prepare("DELETE FROM photo_keywords WHERE photo_id = ?1"));
    TRY_VOID(clear.bind(1, photo_id).run());
  }
  for (const auto& name : names) {
    {
      auto insert = TRY(db.prepare("INSERT INTO keywords (name) VALUES (?1) ON CONFLICT(name) DO NOTHING"));
      TRY_VOID(insert.bind(1, name).run());
    }
    int64_t keyword_id;
    {
      // The id is looked up by name because an insert that met an existing entry adds no row and
      // so gives no new id. With "Sea" stored, "sea" finds the id of "Sea".
      auto select = TRY(db.prepare("SELECT id FROM keywords WHERE name = ?1 COLLATE NOCASE"));
      select.bind(1, name);
      keyword_id = TRY(query_row(select, [](Stmt& row) { return row.integer(0); }));
    }
    // In a list that was not normalised, "Sea" and "sea" reach the same id; the second link is
    // then ignored instead of breaking the primary key.
    auto link = TRY(db.prepare("INSERT OR IGNORE INTO photo_keywords (photo_id, keyword_id) VALUES (?1, ?2)"));
    TRY_VOID(link.bind(1, photo_id).bind(2, keyword_id).run());
  }
  return {};
}

Status update_photo_keywords(Db& db, int64_t photo_id, const std::vector<std::string>& names) {
  TRY_VOID(replace_photo_keywords(db, photo_id, normalize_keywords(names)));
  auto dirty = TRY(db.prepare("UPDATE photos SET dirty = 1 WHERE id = ?1"));
  return dirty.bind(1, photo_id).run();
}

Result<std::vector<std::string>> collect_string_column(Stmt& rows) {
  std::vector<std::string> out;
  while (TRY(rows.step())) out.push_back(TRY(rows.text(0)));
  return out;
}
