/*
 * Writes a rename into the database before its files move, and at start-up undoes on disk whatever
 * is still written there. journal_rename stores the step and returns its id; the caller then moves
 * the files and passes the id to journal_complete, or to journal_take_back once the files are
 * back. Where the entry and the photo's row both change, they do so in one transaction. An entry
 * does not say how far its rename got, so the replay judges that by which files exist.
 */
#include "lib/rename_journal.h"

#include <system_error>
#include <vector>

#include "exiftool/runner.h"
#include "util/files.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> optional_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return path->string();
}

std::optional<fs::path> optional_path(const Result<std::optional<std::string>>& text) {
  if (!text || !*text) return std::nullopt;
  return fs::path(**text);
}

Status strike_out(Db& db, int64_t entry) {
  auto stmt = TRY(db.prepare("DELETE FROM rename_journal WHERE id = ?1"));
  return stmt.bind(1, entry).run();
}

void remove_file(const fs::path& path) {
  std::error_code ignored;
  // The status is that of a link itself, so a link is removed and not its target; the folder test
  // is needed because fs::remove would delete an empty folder.
  if (!fs::is_directory(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
}

// Puts a half-done rename's files back; where the photo is afterwards.
fs::path put_back_files(const RenameStep& step) {
  // Nothing was at the new name when the rename began: what is there now is the photo.
  if (path_is_taken(step.to)) {
    if (!move_no_replace(step.to, step.from)) return step.to;  // its old name is taken: it stays
  } else if (!path_is_taken(step.from)) {
    // Ended between the two renames of a direct write: the backup is the photo as it was.
    if (!step.backup || !move_no_replace(*step.backup, step.from)) return step.from;
  }

  // The sidecar moves separately from the photo, so it may still be at its old name even when the
  // photo had moved.
  if (step.sidecar_from && step.sidecar_to && path_is_taken(*step.sidecar_to) && !path_is_taken(*step.sidecar_from)) {
    (void)move_no_replace(*step.sidecar_to, *step.sidecar_from);
  }
  if (step.created_sidecar) remove_file(*step.created_sidecar);
  // A backup still here was not needed to restore the photo; it is kept, under the backup name
  // that goes with the photo's old name.
  if (step.backup && path_is_taken(*step.backup)) (void)move_no_replace(*step.backup, exiftool_backup_path(step.from));
  // Writes the crash cut short; nothing of this process writes there yet.
  for (const auto& target : {std::optional<fs::path>(step.to), step.sidecar_to, step.created_sidecar}) {
    if (target) remove_file(exiftool_temp_path(*target));
  }
  return step.from;
}

Status point_row_at(Db& db, int64_t photo_id, const fs::path& path) {
  auto stmt = TRY(db.prepare("UPDATE photos SET path = ?1, filename = ?2 WHERE id = ?3"));
  stmt.bind(1, path.string()).bind(2, path.filename().string()).bind(3, photo_id);
  return stmt.run();
}

}  // namespace

Status set_photo_path(Catalog& catalog, int64_t photo_id, const fs::path& path) {
  return point_row_at(catalog.db(), photo_id, path);
}

Result<int64_t> journal_rename(Catalog& catalog, const RenameStep& step) {
  Db& db = catalog.db();
  auto transaction = TRY(Transaction::begin(db));
  {
    auto insert = TRY(db.prepare(
        "INSERT INTO rename_journal (photo_id, old_path, new_path, old_sidecar, new_sidecar, created_sidecar, backup)\n"
        "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    insert.bind(1, step.photo_id).bind(2, step.from.string()).bind(3, step.to.string());
    insert.bind(4, optional_text(step.sidecar_from)).bind(5, optional_text(step.sidecar_to));
    insert.bind(6, optional_text(step.created_sidecar)).bind(7, optional_text(step.backup));
    TRY_VOID(insert.run());
  }
  int64_t entry = db.last_insert_rowid();
  TRY_VOID(point_row_at(db, step.photo_id, step.to));
  TRY_VOID(transaction.commit());
  return entry;
}

Status journal_take_back(Catalog& catalog, int64_t entry, const RenameStep& step) {
  Db& db = catalog.db();
  auto transaction = TRY(Transaction::begin(db));
  TRY_VOID(point_row_at(db, step.photo_id, step.from));
  TRY_VOID(strike_out(db, entry));
  return transaction.commit();
}

// From here on a restart no longer undoes the rename, so its files must be in their final places
// first.
Status journal_complete(Catalog& catalog, int64_t entry) { return strike_out(catalog.db(), entry); }

Status replay_rename_journal(Db& db) {
  // Entries are read out in full so that the statement is gone before the loop below deletes from
  // the table it reads.
  std::vector<std::pair<int64_t, RenameStep>> entries;
  {
    // Latest first matters when names are reused: after A to B and then C to A, undoing the second
    // frees A for the first.
    auto rows = TRY(db.prepare(
        "SELECT id, photo_id, old_path, new_path, old_sidecar, new_sidecar, created_sidecar, backup\n"
        "         FROM rename_journal ORDER BY id DESC"));
    while (TRY(rows.step())) {
      RenameStep step;
      int64_t entry = TRY(rows.integer(0));
      step.photo_id = TRY(rows.integer(1));
      step.from = TRY(rows.text(2));
      step.to = TRY(rows.text(3));
      step.sidecar_from = optional_path(rows.optional_text(4));
      step.sidecar_to = optional_path(rows.optional_text(5));
      step.created_sidecar = optional_path(rows.optional_text(6));
      step.backup = optional_path(rows.optional_text(7));
      entries.emplace_back(entry, std::move(step));
    }
  }
  if (entries.empty()) return {};

  auto transaction = TRY(Transaction::begin(db));
  for (const auto& [entry, step] : entries) {
    // Files go first because the row must record where the photo ended up, which may still be the
    // new name.
    fs::path photo_at = put_back_files(step);
    // A row that cannot take the path (another row holds it) is left as it is.
    TRY_VOID(transaction.keep_going(point_row_at(db, step.photo_id, photo_at)));
    TRY_VOID(strike_out(db, entry));
  }
  return transaction.commit();
}
