// Saving edits into files, discarding them by re-reading the files, the write mode and the
// default copyright and artist texts.
#pragma once

#include "exiftool/batch.h"

#include <optional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/replies.h"

// Pairs each operation on a Catalog with a cmd function that decodes arguments, runs the operation
// through with_lock and writes the JSON reply. The operations take no lock themselves, so another
// caller must already hold it.
struct DefaultMetadata {
  std::optional<std::string> copyright;
  std::optional<std::string> artist;
};

// A save notes the folders it writes in under `records_dir` while it runs (none when empty).
Result<SaveResult> save_photos(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                               const BatchProgress& progress = {}, const std::filesystem::path& records_dir = {});
Result<SaveResult> save_all_dirty(Catalog& catalog, const BatchProgress& progress = {},
                                  const std::filesystem::path& records_dir = {});
Result<Photo> discard_photo(Catalog& catalog, int64_t photo_id);
Result<UpdateCounts> discard_all_dirty(Catalog& catalog, const BatchProgress& progress = {});
Result<std::string> get_write_mode(Catalog& catalog);
Status set_write_mode(Catalog& catalog, std::string_view mode);
Result<DefaultMetadata> get_default_metadata(Catalog& catalog);
Status set_default_metadata(Catalog& catalog, const std::optional<std::string>& copyright,
                            const std::optional<std::string>& artist);

Reply cmd_save_photos(CommandContext& c);
Reply cmd_save_all_dirty(CommandContext& c);
Reply cmd_discard_photo(CommandContext& c);
Reply cmd_discard_all_dirty(CommandContext& c);
Reply cmd_get_write_mode(CommandContext& c);
Reply cmd_set_write_mode(CommandContext& c);
Reply cmd_get_default_metadata(CommandContext& c);
Reply cmd_set_default_metadata(CommandContext& c);
