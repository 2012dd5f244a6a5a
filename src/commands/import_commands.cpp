/*
 * Brings folder trees into the catalog, rescans them and removes them, and writes the JSON replies
 * and progress events for that work. Each command handler reads its arguments, runs one catalog
 * function under the catalog lock and turns the result into a reply. The import and rescan
 * functions leave the reading and storing of files to scan_root. A rescan first checks that the
 * root is available, then scans, and only then deletes photos whose files are gone. That order
 * matters, because an unavailable root looks just like one whose photos were all deleted.
 */
#include "commands/import_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "catalog/keywords.h"
#include "commands/import_steps.h"
#include "exiftool/photo_writes.h"
#include "media/thumbnail_cache.h"
#include "util/files.h"
#include "util/path_text.h"
#include "util/pools.h"
#include "util/process.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

int64_t unix_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives 0 instead of a negative import time.
  return seconds < 0 ? 0 : seconds;
}

Result<std::vector<std::string>> top_level_folder_paths(Db& db) {
  auto stmt = TRY(db.prepare("SELECT path FROM folders WHERE parent_id IS NULL"));
  std::vector<std::string> paths;
  while (TRY(stmt.step())) {
    // A row whose path cannot be read is left out, while a failing step ends the query with its
    // error.
    if (auto path = stmt.text(0)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

// ---- Row steps -------------------------------------------------------------------------------

// The next readable (id, path) row of "SELECT id, path FROM photos"; rows that fail to read are
// skipped. Empty at the end.
Result<std::optional<std::pair<int64_t, std::string>>> photo_id_path_rows_next(Stmt& stmt) {
  while (TRY(stmt.step())) {
    auto id = stmt.integer(0);
    auto path = stmt.text(1);
    if (id && path) return std::make_pair(*id, std::move(*path));
  }
  return std::nullopt;
}

// The next readable (id, parent_id) row of "SELECT id, parent_id FROM folders".
static Result<std::optional<std::pair<int64_t, std::optional<int64_t>>>> folder_parent_rows_next(Stmt& stmt) {
  while (TRY(stmt.step())) {
    auto id = stmt.integer(0);
    auto parent = stmt.optional_integer(1);
    // `parent` is a read result around an optional, so this tests only that the read worked. A
    // top-level folder's NULL parent passes and is returned as an empty optional.
    if (id && parent) return std::make_pair(*id, *parent);
  }
  return std::nullopt;
}

// The next readable photo id of "SELECT id, folder_id FROM photos" whose folder is in `folders`.
static Result<std::optional<int64_t>> photo_ids_in_folders_next(Stmt& stmt,
                                                                const std::unordered_set<int64_t>& folders) {
  while (TRY(stmt.step())) {
    auto id = stmt.integer(0);
    auto folder = stmt.integer(1);
    if (id && folder && folders.contains(*folder)) return *id;
  }
  return std::nullopt;
}

static Result<std::vector<int64_t>> collect_photo_ids_in_folders(Db& db, const std::unordered_set<int64_t>& folders) {
  auto stmt = TRY(db.prepare("SELECT id, folder_id FROM photos"));
  std::vector<int64_t> ids;
  while (auto id = TRY(photo_ids_in_folders_next(stmt, folders))) ids.push_back(*id);
  return ids;
}

// ---- Replies and events ----------------------------------------------------------------------

namespace {

// Counts are unsigned in the result records.
void count_field(JsonWriter& w, std::string_view name, uint64_t value) {
  w.key(name);
  w.unsigned_integer(value);
}

}  // namespace

void write_import_result(const ImportResult& result, JsonWriter& w) {
  w.begin_object();
  count_field(w, "imported", result.imported);
  count_field(w, "skipped", result.skipped);
  count_field(w, "failed", result.failed);
  w.end_object();
}

void write_rescan_result(const RescanResult& result, JsonWriter& w) {
  w.begin_object();
  count_field(w, "updated", result.updated);
  count_field(w, "removed", result.removed);
  w.key("removedIds");
  w.begin_array();
  for (int64_t id : result.removed_ids) w.integer(id);
  w.end_array();
  count_field(w, "failed", result.failed);
  w.key("skippedRoots");
  w.begin_array();
  for (const auto& root : result.skipped_roots) w.string(root);
  w.end_array();
  w.end_object();
}

// scan_root calls this once per stored batch, with `scanned` capped at the total and the batch's
// last file as the current one. For 95 files in batches of 40 the events say 40, 80 and 95; a root
// without files sends none.
void emit_import_progress(Shell& shell, const ImportProgress& progress) {
  JsonWriter w(128 + progress.current_file.size());
  w.begin_object();
  w.key("scanned");
  w.unsigned_integer(progress.scanned);
  w.key("total");
  w.unsigned_integer(progress.total);
  w.field("currentFile", progress.current_file);
  w.end_object();
  shell.emit("import://progress", w.text());
}

Result<std::vector<int64_t>> remove_missing_photos(Catalog& catalog, const std::vector<fs::path>& roots,
                                                   const fs::path& thumbnails_dir,
                                                   const std::vector<std::vector<std::string>>& away) {
  Db& db = catalog.db();
  std::vector<std::pair<int64_t, std::string>> photos;
  {
    // All rows are read into memory and the statement is closed with this block, so no photo is
    // deleted while the table is still being walked.
    auto stmt = TRY(db.prepare("SELECT id, path FROM photos"));
    while (auto row = TRY(photo_id_path_rows_next(stmt))) photos.push_back(std::move(*row));
  }
  std::vector<std::vector<std::string>> root_parts;
  // Comparing whole components keeps the root "/p/a" from claiming photos in "/p/ab", which a
  // plain text prefix would do.
  for (const auto& root : roots) root_parts.push_back(components_of(root));

  std::vector<int64_t> removed;
  for (const auto& [id, path] : photos) {
    auto parts = components_of(path);
    bool under_a_root =
        std::any_of(root_parts.begin(), root_parts.end(), [&](const auto& root) { return lies_under(parts, root); });
    // The root test comes first, so photos elsewhere cost no look at the disk. A file counts as
    // gone only when its path does not exist; a permission or I/O error keeps the photo.
    if (!under_a_root || !file_is_gone(path)) continue;
    // Its volume is away: the folder it leaves behind shows nothing of it.
    if (std::any_of(away.begin(), away.end(), [&](const auto& point) { return lies_under(parts, point); })) continue;
    auto del = TRY(db.prepare("DELETE FROM photos WHERE id = ?1"));
    del.bind(1, id);
    TRY_VOID(del.run());
    // The thumbnail goes only after its row was deleted, so a failed delete leaves the photo with
    // its thumbnail.
    remove_cached_thumbnail(thumbnails_dir, id, path);
    removed.push_back(id);
  }
  return removed;
}

// ---- Commands --------------------------------------------------------------------------------

Result<ImportResult> import_folder(Catalog& catalog, Shell& shell, const std::string& path,
                                   const ScanOptions& options) {
  // The cache starts empty for each scan: it holds ids of folder rows written inside the scan's
  // transaction, and after a rollback those ids may name no row.
  FolderCache cache;
  auto counts = TRY(scan_root(catalog, shell, path, cache, unix_now(), options));
  // `skipped` is always 0 here; a file that could not be read or stored is counted in `failed`.
  return ImportResult{counts.succeeded, 0, counts.failed};
}

Result<RescanResult> rescan_folder(Catalog& catalog, const fs::path& thumbnails_dir, Shell& shell, int64_t folder_id,
                                   const ScanOptions& options) {
  auto select = TRY(catalog->prepare("SELECT path FROM folders WHERE id = ?1"));
  select.bind(1, folder_id);
  std::string root = TRY(query_row(select, [](Stmt& s) { return s.text(0); }));

  RescanResult result;
  if (TRY(root_is_unavailable(catalog, root, options.mount_tables))) {
    // The caller gets a success with zero counts and the root listed as skipped; nothing was
    // scanned or deleted.
    result.skipped_roots.push_back(root);
    return result;
  }
  FolderCache cache;
  // The folder may be a subfolder. The scan then treats it as its root and passes no parent for
  // it, and the folder upsert keeps the parent already stored.
  auto counts = TRY(scan_root(catalog, shell, root, cache, unix_now(), options));
  result.updated = counts.succeeded;
  result.failed = counts.failed;
  // The scan has committed by now, so an error here leaves its new and updated rows in place. A
  // failed scan returns earlier and removes nothing.
  result.removed_ids = TRY(
      remove_missing_photos(catalog, {fs::path(root)}, thumbnails_dir, unmounted_mount_points(options.mount_tables)));
  result.removed = result.removed_ids.size();
  return result;
}

Result<RescanResult> rescan_library(Catalog& catalog, const fs::path& thumbnails_dir, Shell& shell,
                                    const ScanOptions& options) {
  auto roots = TRY(top_level_folder_paths(catalog.db()));

  RescanResult result;
  std::vector<fs::path> scanned;
  for (const auto& root : roots) {
    if (TRY(root_is_unavailable(catalog, root, options.mount_tables))) {
      result.skipped_roots.push_back(root);
      continue;
    }
    FolderCache cache;
    // Each root has its own transaction. If one scan fails, the roots before it stay stored, the
    // later ones are not scanned and no photo is removed.
    auto counts = TRY(scan_root(catalog, shell, root, cache, unix_now(), options));
    result.updated += counts.succeeded;
    result.failed += counts.failed;
    // Only scanned roots take part in the removal below; a skipped root's files would all seem to
    // be missing.
    scanned.emplace_back(root);
  }
  // One call covers all roots, so a photo lying under two nested roots is removed and reported
  // once.
  result.removed_ids =
      TRY(remove_missing_photos(catalog, scanned, thumbnails_dir, unmounted_mount_points(options.mount_tables)));
  result.removed = result.removed_ids.size();
  return result;
}

Result<std::vector<int64_t>> remove_folder(Catalog& catalog, const fs::path& thumbnails_dir, int64_t folder_id) {
  Db& db = catalog.db();

  // Paths are read before anything is deleted, since removing a thumbnail needs the photo's path
  // as well as its id.
  std::unordered_map<int64_t, std::string> path_of;
  {
    auto stmt = TRY(db.prepare("SELECT id, path FROM photos"));
    while (auto row = TRY(photo_id_path_rows_next(stmt))) path_of.insert_or_assign(row->first, std::move(row->second));
  }

  {
    // Only a missing row is "not found"; a failing statement is the catalog's own error.
    auto top = TRY(db.prepare("SELECT parent_id IS NULL FROM folders WHERE id = ?1"));
    top.bind(1, folder_id);
    if (!TRY(top.step())) return fail(std::string("Folder not found"));
    // The query yields 1 for a top-level folder and 0 for one that has a parent.
    if (TRY(top.integer(0)) == 0) return fail(std::string("Only a top-level folder can be removed"));
  }

  std::vector<std::pair<int64_t, std::optional<int64_t>>> folders;
  {
    auto stmt = TRY(db.prepare("SELECT id, parent_id FROM folders"));
    while (auto row = TRY(folder_parent_rows_next(stmt))) folders.push_back(*row);
  }
  std::unordered_set<int64_t> subtree{folder_id};
  // Rows come in no set order, so passes repeat until one adds nothing. Removing folder 1 with
  // rows (3, parent 2) and (2, parent 1): the first pass adds 2, the second adds 3, the third ends
  // the loop. An id already in the set does not count as added, so even a cycle of parents ends.
  for (bool added = true; added;) {
    added = false;
    for (const auto& [id, parent] : folders) {
      if (parent && subtree.contains(*parent) && subtree.insert(id).second) added = true;
    }
  }

  // The ids are collected while the folder rows and their photos are still as they were; they are
  // also the function's result.
  auto ids = TRY(collect_photo_ids_in_folders(db, subtree));

  auto del = TRY(db.prepare("DELETE FROM folders WHERE id = ?1"));
  del.bind(1, folder_id);
  TRY_VOID(del.run());

  for (int64_t id : ids) {
    // A photo whose path could not be read keeps its cached thumbnail, but its id is still
    // returned.
    if (auto it = path_of.find(id); it != path_of.end()) remove_cached_thumbnail(thumbnails_dir, id, it->second);
  }
  return ids;
}

namespace {

// A scan command's reply: its result record written by `write`.
template <class Record>
Reply record_reply(const Record& record, void (*write)(const Record&, JsonWriter&)) {
  JsonWriter w;
  write(record, w);
  return w.take();
}

}  // namespace

Reply cmd_import_folder(CommandContext& c) {
  auto path = TRY(c.args.text("path"));
  // Default options mean the ExifTool reader, about one batch per core and the system's own mount
  // tables.
  return record_reply(TRY(c.state.db.with_lock(import_folder, c.shell, path, ScanOptions{})), write_import_result);
}

Reply cmd_rescan_folder(CommandContext& c) {
  auto folder_id = TRY(c.args.integer("folderId"));
  auto result = TRY(c.state.db.with_lock(rescan_folder, c.state.thumbnails_dir, c.shell, folder_id, ScanOptions{}));
  return record_reply(result, write_rescan_result);
}

Reply cmd_rescan_library(CommandContext& c) {
  auto result = TRY(c.state.db.with_lock(rescan_library, c.state.thumbnails_dir, c.shell, ScanOptions{}));
  return record_reply(result, write_rescan_result);
}

Reply cmd_remove_folder(CommandContext& c) {
  auto folder_id = TRY(c.args.integer("folderId"));
  auto ids = TRY(c.state.db.with_lock(remove_folder, c.state.thumbnails_dir, folder_id));
  // The reply is a bare array of the removed photo ids, not an object as for the scans.
  JsonWriter w(16 + ids.size() * 8);
  w.begin_array();
  for (int64_t id : ids) w.integer(id);
  w.end_array();
  return w.take();
}
