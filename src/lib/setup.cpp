#include "lib/setup.h"

#include <cstdio>
#include <system_error>

#include "catalog/schema.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "lib/export_leftovers.h"
#include "lib/paths.h"
#include "lib/rename_journal.h"
#include "media/thumbnail_cache.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

Status create_dir_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  // create_directories reports success for an existing non-directory on some paths.
  if (!fs::is_directory(dir, ec)) return fail(std::make_error_code(std::errc::file_exists).message());
  return {};
}

// A photo of the catalog, or the sidecar of one (every photo whose name differs from it only
// after the last dot, or that has no extension).
bool is_save_target(Db& db, const fs::path& file) {
  auto photo = db.prepare("SELECT 1 FROM photos WHERE path = ?1");
  if (photo && photo->bind(1, file.string()).step().value_or(false)) return true;
  if (file.extension() != ".xmp") return false;
  const std::string stem = (file.parent_path() / file.stem()).string();
  // The paths that start with "{stem}." ('/' follows '.'), and "{stem}" itself.
  auto named = db.prepare("SELECT path FROM photos WHERE (path > ?1 AND path < ?2) OR path = ?3");
  if (!named) return false;
  named->bind(1, stem + ".").bind(2, stem + "/").bind(3, stem);
  while (named->step().value_or(false)) {
    if (sidecar_path(named->text(0).value_or("")) == file) return true;
  }
  return false;
}

}  // namespace

void clean_thumbnails_dir(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !is_stale_thumbnail_name(name)) continue;
    std::error_code ignored;
    // Only files: a folder with such a name stays, as deleting it would fail.
    if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
  }
}

Result<std::unique_ptr<AppState>> setup_app() {
  fs::path data_dir = TRY(app_data_dir());
  TRY_VOID(create_dir_all(data_dir));

  Db db = TRY(Db::open(data_dir / "catalog.sqlite"));
  TRY_VOID(db.exec("PRAGMA foreign_keys=1"));
  TRY_VOID(run_schema(db));
  TRY_VOID(apply_column_migrations(db));
  TRY_VOID(apply_table_migrations(db));
  TRY_VOID(migrate_keyword_templates_to_sets(db));
  // Before any command: a rename that a crash cut short is taken back.
  TRY_VOID(replay_rename_journal(db));

  fs::path thumbnails = data_dir / "thumbnails";
  TRY_VOID(create_dir_all(thumbnails));
  clean_thumbnails_dir(thumbnails);

  auto state = std::unique_ptr<AppState>(new AppState{CatalogMutex(std::move(db)), thumbnails});
  remove_leftovers_of_ended_runs(export_records_dir(*state));
  if (auto guard = state->db.lock()) {
    remove_leftovers_of_ended_runs(save_records_dir(*state),
                                   [&](const fs::path& file) { return is_save_target(guard->db(), file); });
  }

  auto resources = resources_dir();
  if (resources) {
    set_exiftool_script_path(*resources / "exiftool" / "exiftool");
  } else {
    std::fprintf(stderr, "warning: could not resolve bundled exiftool resource: %s\n", resources.error().c_str());
  }
  return state;
}
