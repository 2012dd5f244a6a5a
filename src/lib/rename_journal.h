// The rename journal, the `rename_journal` table: a photo's rename is written down, together
// with the new path in the photo's row, before any of its files move, and struck out once the
// rename is complete or taken back. Whatever a crash leaves written down is taken back at
// start-up, so the catalog and the disk agree at every moment a process can end.
//
// A file the rename creates is made under a working name of its own, its identity written
// down, and only then given its name; it is removed again only while it is provably still that
// file. Take-back and replay act only while the photo's row still names the new path.
//
// Only the catalog steps and the file moves live here; how the metadata of a renamed photo is
// written is the caller's. The steps of a rename take the locked connection; the replay runs at
// start-up, before the catalog has a lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "catalog/lock.h"
#include "util/result.h"

struct RenameStep {
  int64_t photo_id = 0;
  std::filesystem::path from, to;
  // A sidecar that moves along with the photo.
  std::optional<std::filesystem::path> sidecar_from, sidecar_to;
  // A sidecar the rename will create, and a backup a direct write will leave: both new files.
  std::optional<std::filesystem::path> created_sidecar, backup;
};

// What tells one file from another that later takes its name: a file that was replaced, or
// written in place, differs in one of these.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;

  bool operator==(const FileIdentity&) const = default;
  std::string text() const;
  static std::optional<FileIdentity> parse(std::string_view text);
};

// The identity of what is at `path` (a symbolic link itself), none when nothing is there.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Removes `path` only while it is the file `made`; false when something else is there.
bool remove_if_same_file(const std::filesystem::path& path, const FileIdentity& made);

// Where the rename written down as `entry` makes the sidecar it creates, beside its final name.
std::filesystem::path created_sidecar_working_path(const std::filesystem::path& created_sidecar, int64_t entry);

// Writes the step down and points the photo's row at `to`, in one transaction; the journal id.
// A failure leaves nothing written (the row's update breaking a constraint, a full disk).
Result<int64_t> journal_rename(Catalog& catalog, const RenameStep& step);

// The files are where they were (or never moved): the row goes back to `from`, the entry out.
Status journal_take_back(Catalog& catalog, int64_t entry, const RenameStep& step);

// Whether the photo's row still names `step.to` and a file is there: only then may the rename
// be taken back. A row that names something else (the library was cleared, its id reused)
// belongs to another photo now.
Result<bool> journal_row_holds(Catalog& catalog, const RenameStep& step);

// The sidecar the rename creates is whole under its working name, as `made`; written down
// before it takes its final name.
Status journal_sidecar_made(Catalog& catalog, int64_t entry, const FileIdentity& made);

// The rename is complete, or its photo could not go back and the row says where it is.
Status journal_complete(Catalog& catalog, int64_t entry);

// Points the photo's row at `path` (path and file name).
Status set_photo_path(Catalog& catalog, int64_t photo_id, const std::filesystem::path& path);

// Start-up: takes back every rename still written down, latest first. A photo goes back to its
// former name with its sidecar; one that cannot (its name taken meanwhile) stays, and its row
// says where it is. A sidecar the rename created is removed only while it is the file written
// down; its working file always. An entry whose row no longer names the new path is dropped,
// its row and files left as they are. A database error is the failure.
Status replay_rename_journal(Db& db);
