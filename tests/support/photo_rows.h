// Catalog rows for tests that need photos without running an import: a folder and photos
// inserted directly, pointing at whatever file the test placed there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/db.h"
#include "lib/app_state.h"

namespace testing_support {

// Inserts (or reuses) the folder of `file` and a photo row for it; returns the photo id.
inline int64_t insert_photo_row(Db& db, const std::filesystem::path& file) {
  auto folder = file.parent_path().string();
  auto up = db.prepare("INSERT INTO folders (path, name) VALUES (?1, ?2) ON CONFLICT(path) DO NOTHING");
  EXPECT_TRUE(up && up->bind(1, folder).bind(2, file.parent_path().filename().string()).run());
  auto sel = db.prepare("SELECT id FROM folders WHERE path = ?1");
  sel->bind(1, folder);
  EXPECT_TRUE(*sel->step());
  int64_t folder_id = *sel->integer(0);
  auto ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  auto ins =
      db.prepare("INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (?1, ?2, ?3, ?4, 0)");
  auto ok = ins->bind(1, folder_id).bind(2, file.string()).bind(3, file.filename().string()).bind(4, ext).run();
  EXPECT_TRUE(ok) << (ok ? "" : ok.error());
  return db.last_insert_rowid();
}

inline int64_t insert_photo_row(AppState& state, const std::filesystem::path& file) {
  auto guard = state.db.lock();
  EXPECT_TRUE(guard);
  return insert_photo_row(guard->db(), file);
}

}  // namespace testing_support
