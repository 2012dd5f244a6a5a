// Exported copies: the photos copied out of the catalog with the metadata the user chose to strip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/command.h"
#include "exiftool/batch.h"

struct StripOptionsInput {
  bool gps = false;
  bool serial_numbers = false;
  bool maker_notes = false;
  bool keywords_and_credit = false;
  bool everything = false;

  static Result<StripOptionsInput> decode(const JValue& v);
};

struct ExportResult {
  int64_t photo_id = 0;
  std::optional<std::string> exported_filename;  // set when the copy is done
  std::optional<std::string> error;              // set when it failed
};

// The first free name for `filename` in `dest_dir`: the name itself, then "stem (n).ext" from
// n = 2. A name is free when it is not in `used` and nothing exists at it in the folder.
std::string choose_export_name(const std::filesystem::path& dest_dir, const std::string& filename,
                               const std::unordered_set<std::string>& used);

// Runs under the catalog lock for the whole export, noted as running under `records_dir`
// (lib/export_leftovers.h). Fails as a whole only for a missing destination; each photo's
// failure is in its result. A copy gets its final name only once it is stripped and read back,
// so a crash never leaves an unstripped one there. The copies and their ExifTool steps run
// batched (exiftool/batch.h); the results come in the order of the photos.
Result<std::vector<ExportResult>> export_photos(Catalog& catalog, const std::filesystem::path& records_dir,
                                                const std::vector<int64_t>& photo_ids,
                                                const std::filesystem::path& dest_dir, const StripOptionsInput& strip,
                                                const BatchProgress& progress = {});

Reply cmd_export_photos(CommandContext& c);
