// Moving catalog edits into files and back: the write mode, saving a photo's editable fields and
// keywords with ExifTool (into its XMP sidecar or into the photo itself), and re-reading a
// photo from its file or sidecar. Callers hold the catalog lock; ExifTool runs under it.
//
// Every ExifTool write into an existing file keeps ExifTool's own write-to-temp-and-rename, and
// a new sidecar is made under a working name, so an interrupted save leaves either the old or
// the new file; a photo is marked clean only after its target was read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/lock.h"
#include "catalog/rows.h"
#include "exiftool/batch.h"
#include "exiftool/metadata.h"

struct SaveFailure {
  int64_t photo_id = 0;
  std::string filename;
  std::string error;
};

struct SaveResult {
  int64_t updated = 0;
  std::vector<SaveFailure> failures;
};

// Where a save writes: into the photo's XMP sidecar, or into the photo itself.
enum class WriteMode { Sidecar, Direct };

// True only when the stored write mode is exactly "direct".
bool is_direct_write_mode(Catalog& catalog);
inline WriteMode stored_write_mode(Catalog& catalog) {
  return is_direct_write_mode(catalog) ? WriteMode::Direct : WriteMode::Sidecar;
}

// The photo's path with its extension replaced by "xmp".
std::filesystem::path sidecar_path(const std::filesystem::path& photo);

// In sidecar mode, fails with foreign_sidecar_message when the file at the photo's sidecar path
// is not XMP: a save or export must neither overwrite it nor merge it.
Status check_sidecar_is_xmp(const std::filesystem::path& photo, WriteMode mode);

// The "-TAG=VALUE" arguments for the photo's non-NULL editable fields, in save order, leaving
// out those equal to `unchanged_from` when given; into the photo itself (direct) each coordinate
// is followed by its hemisphere letter.
std::vector<std::string> field_write_args(const Photo& photo, WriteMode mode,
                                          const FileMetadata* unchanged_from = nullptr);

// Keyword lists compare as the catalog does: as sets, letter case of ASCII aside.
bool same_keywords(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The ExifTool argument lists of one photo's save, in order, for the given target state.
//
// With what the target gives right now under the reading rules (`held`), a save writes only
// the fields whose catalog value differs from it, and the keywords only when the sets differ;
// when nothing differs it makes no run at all. Without it, every field that has a value.
//
// The keywords go into XMP-dc:Subject, and also into IPTC:Keywords where the file holds them
// (XmpAndIptc), so that the two lists stay the same. XmpAndUtf8Iptc first re-encodes the file's
// IPTC as UTF-8, for keywords its Latin IPTC cannot hold.
struct SavePlan {
  std::vector<std::vector<std::string>> runs;
};
enum class KeywordTags { Xmp, XmpAndIptc, XmpAndUtf8Iptc };
SavePlan plan_photo_save(const Photo& photo, WriteMode mode, bool sidecar_exists, const FileMetadata* held = nullptr,
                         KeywordTags keyword_tags = KeywordTags::Xmp);

// Writes the catalog's values into an export copy as a direct save writes them into the photo:
// reads the copy while it is still the photo's own bytes, runs `before_writing` (which may lay
// more into it), writes what differs from that first read and reads the copy back; the error
// says what the copy did not take. ExifTool commands go to this thread's bound session.
Status save_catalog_values_into_copy(const Photo& photo, const std::filesystem::path& copy,
                                     const std::function<Status()>& before_writing = {});

// Saves each photo; the ExifTool runs of many photos go to a few ExifTool processes at once
// (exiftool/batch.h), each photo's runs in order and stopping at its first failure. Each save
// reads its target in the same session right before writing and reads it back after: a photo
// counts as saved, and is marked clean, only when the target then gives every value the
// catalog holds. A new sidecar appears whole or not at all. The clean marks are committed in
// groups of the batch, not one transaction per photo. The failures come in the order of
// `photo_ids`. While it runs, a record under `records_dir` (none when empty) names the folders
// it writes in, for the start after a crash to clear its working files.
SaveResult write_photos_to_files(Catalog& catalog, const std::vector<int64_t>& photo_ids, WriteMode mode,
                                 const BatchProgress& progress = {}, const std::filesystem::path& records_dir = {});

// Re-reads metadata and keywords from the file, in sidecar mode with the values of its sidecar
// (when there is one) laid over it, and the keywords of the sidecar; overwrites the row and what
// it knows was read, clears dirty and replaces the keywords. A photo file that cannot be read
// beside an existing sidecar is read from the sidecar alone.
Status reload_photo_from_file(Catalog& catalog, int64_t photo_id, WriteMode mode);

// The same for many photos, their reads batched as saves are; each photo counts as updated or
// failed.
UpdateCounts reload_photos_from_files(Catalog& catalog, const std::vector<int64_t>& photo_ids, WriteMode mode,
                                      const BatchProgress& progress = {});
