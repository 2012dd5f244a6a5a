// Renaming photos: the `rename_photos` command. A photo's file and its sidecar move to a new
// name in the same folder, the catalog row follows, and the former name is kept in the XMP;
// every move is written in the rename journal (lib/rename_journal.h) first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "exiftool/batch.h"

struct RenameRequest {
  int64_t photo_id = 0;
  std::string new_filename;

  static Result<RenameRequest> decode(const JValue& v);
};

struct RenameResult {
  int64_t photo_id = 0;
  std::optional<std::string> error;  // none when renamed
};

// Looks up every photo first (any failure ends the command before a file moves), moves the
// files without the lock, then records the new paths. A request that fails after its photo
// moved is undone, so the catalog never names a file that is not there. Takes the lock only
// around each catalog step.
Result<std::vector<RenameResult>> rename_photos(CatalogMutex& catalog_mutex, const std::vector<RenameRequest>& renames,
                                                const BatchProgress& progress = {});

// What `rename_photos` would refuse before moving anything, for the files as they are now: one
// result per request, in order. Moves and writes nothing.
Result<std::vector<RenameResult>> check_rename_targets(Catalog& catalog, const std::vector<RenameRequest>& renames);

Reply cmd_rename_photos(CommandContext& c);
Reply cmd_check_rename_targets(CommandContext& c);
