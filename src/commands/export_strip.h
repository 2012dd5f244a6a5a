// What the export's strip choices remove from a copy: the ExifTool arguments that remove them,
// and the read-back that finds what is left of them. ExifTool reports success for deletions it
// could not make (blocks inside TIFF-based raw files, permanent maker-note entries, tags that a
// wildcard missed), so only reading the copy back tells whether a promise was kept. Pure
// functions: what to run is decided here, running it is the caller's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

struct StripOptionsInput;

// ExifTool's arguments for stripping `options` from `file`; empty when nothing is to be stripped.
std::vector<std::string> strip_arguments(const StripOptionsInput& options, const std::filesystem::path& file);

// Raw formats, by the file's extension: their maker notes stay, and their decoders need more.
bool is_raw_file(const std::filesystem::path& file);

// The reader arguments whose output `leftover_tags` reads.
std::vector<std::string> strip_check_arguments(const std::filesystem::path& file);

// One tag of a chosen class still in the copy.
struct StripLeftover {
  std::string tag;                  // "Group:Name", the group as ExifTool's family 1 names it
  std::string_view what;            // the class, as the message names it ("serial numbers")
  bool deletable_by_name;           // worth naming on its own: not a maker-note entry kept with its block
  bool in_maker_notes;              // inside the camera's maker notes
  std::vector<std::string> blocks;  // the JPEG segment it goes with when its name cannot be deleted ("APP11")
  bool in_xmp;                      // in XMP, which can be written anew without it
};

// The tags of the classes `options` chose that `readback` (ExifTool's JSON output of
// `strip_check_arguments`) still holds with a value. An emptied value counts as removed:
// ExifTool empties the entries it may not delete. With "everything", every tag a decoder does not
// need is one (`raw`: the file is of a raw format).
Result<std::vector<StripLeftover>> leftover_tags(std::string_view readback, const StripOptionsInput& options, bool raw);

// A second pass that names each deletable leftover by its group, for what a group or wildcard
// deletion left behind, and deletes the JPEG segments of those that have no writable name;
// empty when there is none.
std::vector<std::string> strip_by_name_arguments(const std::vector<StripLeftover>& leftovers,
                                                 const std::filesystem::path& file);

// The last pass for XMP tags whose names ExifTool reads but cannot delete (a namespace it knows
// under another URI): the XMP is written anew from itself without them; empty when there is none.
std::vector<std::string> xmp_rewrite_arguments(const std::vector<StripLeftover>& leftovers,
                                               const std::filesystem::path& file);

// "the camera's maker notes keep Sony:InternalSerialNumber; strip maker notes too to remove it",
// "GPS data that cannot be removed remain: ...", for the item's error.
std::string leftover_message(const std::vector<StripLeftover>& leftovers, const StripOptionsInput& options, bool raw);

// An ExifTool failure as a person reads it: without the working file's name, the "Warning:",
// "Error:" and "[minor]" prefixes, perl's locale complaints and the closing counts.
std::string plain_exiftool_reason(std::string_view message, const std::filesystem::path& file);
