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

// The reader arguments whose output `leftover_tags` reads.
std::vector<std::string> strip_check_arguments(const std::filesystem::path& file);

// One tag of a chosen class still in the copy.
struct StripLeftover {
  std::string tag;          // "Group:Name", the group as ExifTool's family 1 names it
  std::string_view what;    // the class, as the message names it ("serial numbers")
  bool deletable_by_name;   // worth naming on its own: not a maker-note entry kept with its block
};

// The tags of the classes `options` chose that `readback` (ExifTool's JSON output of
// `strip_check_arguments`) still holds with a value. An emptied value counts as removed:
// ExifTool empties the entries it may not delete.
Result<std::vector<StripLeftover>> leftover_tags(std::string_view readback, const StripOptionsInput& options);

// A second pass that names each deletable leftover by its group, for what a group or wildcard
// deletion left behind; empty when there is none.
std::vector<std::string> strip_by_name_arguments(const std::vector<StripLeftover>& leftovers,
                                                 const std::filesystem::path& file);

// "serial numbers that cannot be removed remain: Canon:SerialNumber; ...", for the item's error.
std::string leftover_message(const std::vector<StripLeftover>& leftovers);
