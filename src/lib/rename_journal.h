// The rename journal, the `rename_journal` table: a photo's rename is written down, together
// with the new path in the photo's row, before any of its files move, and struck out once the
// rename is complete or taken back. Whatever a crash leaves written down is taken back at
// start-up, so the catalog and the disk agree at every moment a process can end.
//
// Only the catalog steps and the file moves live here; how the metadata of a renamed photo is
// written is the caller's. The steps of a rename take the locked connection; the replay runs at
// start-up, before the catalog has a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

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

// Writes the step down and points the photo's row at `to`, in one transaction; the journal id.
// A failure leaves nothing written (the row's update breaking a constraint, a full disk).
Result<int64_t> journal_rename(Catalog& catalog, const RenameStep& step);

// The files are where they were (or never moved): the row goes back to `from`, the entry out.
Status journal_take_back(Catalog& catalog, int64_t entry, const RenameStep& step);

// The rename is complete, or its photo could not go back and the row says where it is.
Status journal_complete(Catalog& catalog, int64_t entry);

// Points the photo's row at `path` (path and file name).
Status set_photo_path(Catalog& catalog, int64_t photo_id, const std::filesystem::path& path);

// Start-up: takes back every rename still written down, latest first. A photo goes back to its
// former name with its sidecar; one that cannot (its name taken meanwhile) stays, and its row
// says where it is. Files the rename created are removed. A database error is the failure.
Status replay_rename_journal(Db& db);
