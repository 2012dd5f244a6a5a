/*
 * Keeps a photo's row, its journal entry and its files in step across a rename that may be cut
 * short partway. The caller stores the step with journal_rename, moves the files itself, reports a
 * newly made sidecar through journal_sidecar_made, and ends with journal_complete or
 * journal_take_back. Database changes can be rolled back but file moves cannot, so
 * replay_rename_journal looks at the disk to find out how far a rename got. The entry id links
 * these calls and also names the sidecar's working file.
 */
#include "lib/rename_journal.h"

#include <sys/stat.h>

#include <charconv>
#include <system_error>
#include <vector>

#include "exiftool/runner.h"
#include "util/files.h"
#include "util/format.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> optional_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return path->string();
}

// A NULL column and a failed read both come out as none, so the replay treats that file as one the
// rename did not involve.
std::optional<fs::path> optional_path(const Result<std::optional<std::string>>& text) {
  if (!text || !*text) return std::nullopt;
  return fs::path(**text);
}

Status strike_out(Db& db, int64_t entry) {
  auto stmt = TRY(db.prepare("DELETE FROM rename_journal WHERE id = ?1"));
  return stmt.bind(1, entry).run();
}

// Looks at the name itself without following a symbolic link, so a link is removed and its target
// kept. A folder stays, and a failed removal goes unreported.
void remove_file(const fs::path& path) {
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
}

// A half-done rename as written down: its step, and the identity of the sidecar it made.
struct JournalEntry {
  int64_t id = 0;
  RenameStep step;
  std::optional<FileIdentity> created;
};

// Puts a half-done rename's files back; where the photo is afterwards.
fs::path put_back_files(const JournalEntry& entry) {
  // Moves depend on what the disk shows now, so running this again after a second crash passes
  // over the moves already done.
  const RenameStep& step = entry.step;
  // Nothing was at the new name when the rename began: what is there now is the photo.
  if (path_is_taken(step.to)) {
    // Returning here skips the steps below, so the sidecar and the backup stay with the photo
    // under its new name.
    if (!move_no_replace(step.to, step.from)) return step.to;  // its old name is taken: it stays
  } else if (!path_is_taken(step.from)) {
    // Ended between the two renames of a direct write: the backup is the photo as it was.
    if (!step.backup || !move_no_replace(*step.backup, step.from)) return step.from;
  }

  if (step.sidecar_from && step.sidecar_to && path_is_taken(*step.sidecar_to) && !path_is_taken(*step.sidecar_from)) {
    (void)move_no_replace(*step.sidecar_to, *step.sidecar_from);
  }
  std::optional<fs::path> working;
  if (step.created_sidecar) {
    // The working name is this rename's alone; the final name holds its sidecar only while it
    // is the file written down, else someone else's.
    working = created_sidecar_working_path(*step.created_sidecar, entry.id);
    remove_file(*working);
    // With no identity written down, the file at the final name stays: nothing shows that this
    // rename made it.
    if (entry.created) (void)remove_if_same_file(*step.created_sidecar, *entry.created);
  }
  // A backup that became the photo again above is gone by now and is skipped. One that is still
  // there gets the name that belongs to the photo's old path.
  if (step.backup && path_is_taken(*step.backup)) (void)move_no_replace(*step.backup, exiftool_backup_path(step.from));
  // Writes the crash cut short; nothing of this process writes there yet.
  for (const auto& target : {std::optional<fs::path>(step.to), step.sidecar_to, working}) {
    if (target) remove_file(exiftool_temp_path(*target));
  }
  return step.from;
}

// Both columns come from one path so they cannot disagree: /p/b.jpg stores b.jpg as the file name.
Status point_row_at(Db& db, int64_t photo_id, const fs::path& path) {
  auto stmt = TRY(db.prepare("UPDATE photos SET path = ?1, filename = ?2 WHERE id = ?3"));
  stmt.bind(1, path.string()).bind(2, path.filename().string()).bind(3, photo_id);
  return stmt.run();
}

Result<bool> row_names(Db& db, int64_t photo_id, const fs::path& path) {
  auto stmt = TRY(db.prepare("SELECT 1 FROM photos WHERE id = ?1 AND path = ?2"));
  stmt.bind(1, photo_id).bind(2, path.string());
  return stmt.step();
}

}  // namespace

// The field order is the one parse() reads back: device 5, inode 12, size 300 and time 9 give
// "5:12:300:9".
std::string FileIdentity::text() const {
  return fmt("{}:{}:{}:{}", static_cast<uint64_t>(device), static_cast<uint64_t>(inode), static_cast<int64_t>(size),
             mtime_ns);
}

std::optional<FileIdentity> FileIdentity::parse(std::string_view text) {
  uint64_t fields[4] = {};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    auto [next, ec] = std::from_chars(at, end, fields[i]);
    // An empty field, a letter or a number too large for 64 bits ends here, so a damaged text
    // gives no identity instead of a wrong one.
    if (ec != std::errc()) return std::nullopt;
    at = next;
    if (i < 3) {
      if (at == end || *at != ':') return std::nullopt;
      ++at;
    }
  }
  if (at != end) return std::nullopt;
  return FileIdentity{static_cast<dev_t>(fields[0]), static_cast<ino_t>(fields[1]), static_cast<off_t>(fields[2]),
                      static_cast<int64_t>(fields[3])};
}

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
  return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool remove_if_same_file(const fs::path& path, const FileIdentity& made) {
  // A missing file has no identity and so differs from `made`, which gives false as well.
  if (file_identity(path) != made) return false;
  remove_file(path);
  return true;
}

fs::path created_sidecar_working_path(const fs::path& created_sidecar, int64_t entry) {
  // Built from the folder and the entry id alone, so the replay can work it out again without a
  // stored path: /p/a.xmp with entry 7 gives /p/.brackenfold-rename-7.xmp.
  return created_sidecar.parent_path() / fmt(".brackenfold-rename-{}.xmp", entry);
}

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
  // Read before any other insert on this connection could replace it.
  int64_t entry = db.last_insert_rowid();
  TRY_VOID(point_row_at(db, step.photo_id, step.to));
  TRY_VOID(transaction.commit());
  return entry;
}

Status journal_take_back(Catalog& catalog, int64_t entry, const RenameStep& step) {
  Db& db = catalog.db();
  auto transaction = TRY(Transaction::begin(db));
  // Row and entry change together. If only the entry went, a crash would leave the row at the new
  // path with nothing left to correct it.
  TRY_VOID(point_row_at(db, step.photo_id, step.from));
  TRY_VOID(strike_out(db, entry));
  return transaction.commit();
}

Status journal_complete(Catalog& catalog, int64_t entry) { return strike_out(catalog.db(), entry); }

Result<bool> journal_row_holds(Catalog& catalog, const RenameStep& step) {
  return TRY(row_names(catalog.db(), step.photo_id, step.to)) && path_is_taken(step.to);
}

Status journal_sidecar_made(Catalog& catalog, int64_t entry, const FileIdentity& made) {
  auto stmt = TRY(catalog.db().prepare("UPDATE rename_journal SET created_identity = ?1 WHERE id = ?2"));
  return stmt.bind(1, made.text()).bind(2, entry).run();
}

Status replay_rename_journal(Db& db) {
  std::vector<JournalEntry> entries;
  {
    // Latest first matters when renames chain. With a to b as entry 1 and b to c as entry 2, the
    // row names c: undoing 2 brings it to b, which entry 1 then matches. In the other order entry
    // 1 would not match and would be dropped.
    auto rows = TRY(db.prepare(
        "SELECT id, photo_id, old_path, new_path, old_sidecar, new_sidecar, created_sidecar, backup, created_identity\n"
        "         FROM rename_journal ORDER BY id DESC"));
    while (TRY(rows.step())) {
      JournalEntry entry;
      RenameStep& step = entry.step;
      entry.id = TRY(rows.integer(0));
      step.photo_id = TRY(rows.integer(1));
      step.from = TRY(rows.text(2));
      step.to = TRY(rows.text(3));
      step.sidecar_from = optional_path(rows.optional_text(4));
      step.sidecar_to = optional_path(rows.optional_text(5));
      step.created_sidecar = optional_path(rows.optional_text(6));
      step.backup = optional_path(rows.optional_text(7));
      if (auto identity = rows.optional_text(8); identity && *identity) entry.created = FileIdentity::parse(**identity);
      entries.push_back(std::move(entry));
    }
  }
  if (entries.empty()) return {};

  // One transaction spans the whole list while files move at once. If the process ends before the
  // commit, the entries are still there and the next start goes through them again.
  auto transaction = TRY(Transaction::begin(db));
  for (const auto& entry : entries) {
    const RenameStep& step = entry.step;
    // A row that names something else now is another photo's: it and the files stay.
    if (TRY(row_names(db, step.photo_id, step.to))) {
      fs::path photo_at = put_back_files(entry);
      // A row that cannot take the path (another row holds it) is left as it is.
      TRY_VOID(transaction.keep_going(point_row_at(db, step.photo_id, photo_at)));
    } else if (step.created_sidecar) {
      // The working name carries this entry's id, so its file can go even though the row now
      // belongs to another photo.
      fs::path working = created_sidecar_working_path(*step.created_sidecar, entry.id);
      remove_file(working);
      remove_file(exiftool_temp_path(working));
    }
    // Struck out even when the photo could not go back, so the next start does not try it again.
    TRY_VOID(strike_out(db, entry.id));
  }
  return transaction.commit();
}
