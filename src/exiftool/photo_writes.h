// Moving catalog edits into files and back: the write mode, saving a photo's editable fields and
// keywords with ExifTool (into its XMP sidecar or into the photo itself), and re-reading a
// photo from its file or sidecar. Callers hold the catalog lock; ExifTool runs under it.
//
// Every ExifTool write keeps ExifTool's own write-to-temp-and-rename, so an interrupted save
// leaves either the old or the new file; a photo is marked clean only after all of its runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/db.h"
#include "catalog/rows.h"

struct SaveFailure {
  int64_t photo_id = 0;
  std::string filename;
  std::string error;
};

struct SaveResult {
  int64_t updated = 0;
  std::vector<SaveFailure> failures;
};

// True only when the stored write mode is exactly "direct".
bool is_direct_write_mode(Db& db);

// The photo's path with its extension replaced by "xmp".
std::filesystem::path sidecar_path(const std::filesystem::path& photo);

// The "-TAG=VALUE" arguments for the photo's non-NULL editable fields, in save order; into the
// photo itself (direct) each coordinate is followed by its hemisphere letter.
std::vector<std::string> field_write_args(const Photo& photo, bool direct);

// The ExifTool argument lists of one photo's save, in order, for the given target state.
struct SavePlan {
  std::vector<std::vector<std::string>> runs;
};
SavePlan plan_photo_save(const Photo& photo, bool direct, bool sidecar_exists);

SaveResult write_photos_to_files(Db& db, const std::vector<int64_t>& photo_ids, bool direct);

// Re-reads metadata and keywords from the file (or its sidecar in sidecar mode, when there is
// one), overwrites the row, clears dirty and replaces the keywords.
Status reload_photo_from_file(Db& db, int64_t photo_id, bool direct);
