/*
 * Stores each setting as one text row of app_settings, through statements with bound parameters.
 */
#include "catalog/settings.h"

Status set_setting(Db& db, std::string_view key, std::string_view value) {
  // The upsert rests on key being unique: a second write to the same key replaces its value
  // instead of failing.
  auto stmt =
      TRY(db.prepare("INSERT INTO app_settings (key, value) VALUES (?1, ?2)\n"
                     "         ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  return stmt.bind(1, key).bind(2, value).run();
}

std::optional<std::string> get_setting(Db& db, std::string_view key) {
  auto stmt = db.prepare("SELECT value FROM app_settings WHERE key = ?1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, key);
  return first_text_or_none(*stmt);
}

Status delete_setting(Db& db, std::string_view key) {
  auto stmt = TRY(db.prepare("DELETE FROM app_settings WHERE key = ?1"));
  return stmt.bind(1, key).run();
}
