// Reading photo metadata through ExifTool: the batch reader used by scans, the conversion of one
// grouped ExifTool JSON object ("-j -g -n") into a PhotoMeta, and the lens-name fix-up with its
// second ExifTool pass.
//
// Everything here blocks the calling thread while ExifTool runs and takes no lock of its own;
// the functions are safe to call from several threads at once.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/file_metadata.h"
#include "exiftool/runner.h"
#include "util/result.h"

// The metadata read from one ExifTool object. A plain value: it keeps nothing of the JSON it
// was built from. Its keywords follow the rule of subject_keyword_lists: those a scan gives a new
// photo.
struct PhotoMeta : FileMetadata {
  std::optional<int64_t> orientation;  // missing when the object has none
  // The whole ExifTool object, groups included, as compact JSON.
  std::string raw_exif_json;
  // The values of the photo's sidecar were laid over the photo's own (lay_sidecar_over).
  bool from_sidecar = false;
  // The object's `SourceFile` when it is a JSON string: the path as ExifTool was given it.
  // Used to pair records with the paths of a batch; not stored in the catalog.
  std::optional<std::string> source_file;

  bool operator==(const PhotoMeta&) const = default;
};

// How an ExifTool process is started. The default is the one launch rule (runner.h); tests hand
// in another to reach the failure paths without touching the process-wide script path.
using ExiftoolLauncher = std::function<LaunchCommand(std::vector<std::string>)>;
inline LaunchCommand default_exiftool_launcher(std::vector<std::string> args) {
  return exiftool_command(std::move(args));
}

// Tag name -> value, merged from the groups of one object. The views point into that object,
// which must outlive the map.
using FlatTags = std::unordered_map<std::string_view, const nlohmann::json*>;

// Merges the groups of `object`: every other group in byte order of its name, then MakerNotes,
// IPTC, XMP, EXIF, Composite, a later group replacing a tag of an earlier one. A value that is
// not an object gives an empty map.
FlatTags flatten_exiftool_groups(const nlohmann::json& object);
// Copies the tags of group `group` of `object` into `tags`, when that group is an object.
void merge_exiftool_group(const nlohmann::json& object, std::string_view group, FlatTags& tags);

// The first candidate present in `tags` decides: its text when it is a JSON string, else nothing.
std::optional<std::string> first_string_tag(const FlatTags& tags, std::span<const std::string_view> candidates);
std::optional<std::string> first_string_tag(const FlatTags& tags, std::initializer_list<std::string_view> candidates);

// "2023-05-01T10:11:12+02:00" -> "2023:05:01 10:11:12"; any other text is returned unchanged.
std::string normalize_exif_date(std::string value);

// Four or more blank-separated pieces of exactly two hexadecimal digits ("4F 00 1A 2B"): a lens
// value ExifTool could not decode.
bool looks_like_hex_bytes(std::string_view text);

// A lens value that is only blank-separated decimal numbers ("3 29", "-7910804157571773682"):
// a raw lens code ExifTool printed unconverted, not a name.
bool looks_like_raw_numbers(std::string_view text);

// The literal text of JSON numbers of one ExifTool object whose parsed value no longer shows it
// (2.50 parses to 2.5), keyed by the value's address inside that object.
using PrintedNumbers = std::unordered_map<const nlohmann::json*, std::string>;

// Never fails: a value that is not an object gives an empty record whose raw_exif_json is the
// value's JSON text. The lens fix-up is not applied here. A text field given as a JSON number
// or boolean is read as the text ExifTool printed, from `printed` where a number's parsed value
// lost it.
PhotoMeta photo_meta_from_exiftool_json(const nlohmann::json& object, const PrintedNumbers* printed = nullptr);

// SourceFile text -> readable lens name, from one ExifTool run without "-n". Every failure gives
// an empty map.
std::unordered_map<std::string, std::string> read_lens_names(
    const std::vector<std::string>& source_files, const ExiftoolLauncher& launch = default_exiftool_launcher);

// Replaces a missing or undecoded (hexadecimal or raw numbers) lens of each pair with the readable name from
// one read_lens_names run over all pairs that need it; a pair without a name gets no lens.
// No ExifTool run happens when no pair needs fixing.
struct LensFixupItem {
  const nlohmann::json* object;
  PhotoMeta* meta;
};
void apply_lens_fixup(std::span<const LensFixupItem> items, const ExiftoolLauncher& launch = default_exiftool_launcher);
// The same for one object and its record (the re-read of a single photo).
void apply_lens_fixup(const nlohmann::json& object, PhotoMeta& meta,
                      const ExiftoolLauncher& launch = default_exiftool_launcher);

// Parses ExifTool's standard output as a JSON array: "failed to parse exiftool output: {}".
// Invalid UTF-8 is replaced before parsing.
Result<nlohmann::json> parse_exiftool_output(std::string_view standard_output);

// The same check, handing on one element of the array at a time (a batch never holds the
// documents of all its files at once).
Status for_each_exiftool_object(std::string_view standard_output,
                                const std::function<void(nlohmann::json&&)>& on_element);
// The same, with the literal texts of the element's numbers that its parsed values lost.
Status for_each_exiftool_object(std::string_view standard_output,
                                const std::function<void(nlohmann::json&&, const PrintedNumbers&)>& on_element);

// One ExifTool run ("-j", "-g", "-n", paths...) over up to a batch of files, converted and
// lens-fixed, in the order of ExifTool's output objects (a file ExifTool cannot open may be
// missing from it). Paths go through exiftool_path_arg. Errors: "failed to run exiftool: {}",
// "failed to parse exiftool output: {}".
Result<std::vector<PhotoMeta>> read_metadata_batch(const std::vector<std::filesystem::path>& paths,
                                                   const ExiftoolLauncher& launch = default_exiftool_launcher);

// The records of read_metadata_batch paired with the batch's paths by SourceFile: element i
// belongs to paths[i], empty when ExifTool returned no object for that path. An object is never
// given to a path it does not name.
std::vector<std::optional<PhotoMeta>> pair_metadata_with_paths(const std::vector<std::filesystem::path>& paths,
                                                               std::vector<PhotoMeta> records);

// read_metadata_batch followed by pair_metadata_with_paths.
Result<std::vector<std::optional<PhotoMeta>>> read_metadata_for_paths(
    const std::vector<std::filesystem::path>& paths, const ExiftoolLauncher& launch = default_exiftool_launcher);

// The keywords of every element of ExifTool's JSON output, one list per element: the element's
// "Subject" ("-j -XMP-dc:Subject -IPTC:Keywords"), or the "Subject" of its XMP group when the
// output is grouped ("-g"); an element without a Subject gives its "Keywords" (of its IPTC
// group when grouped). A list gives its scalar entries, a single value one entry, anything
// else none. ExifTool leaves values that look like numbers (and true/false) unquoted; such an
// entry keeps the text ExifTool printed.
std::vector<std::vector<std::string>> subject_keyword_lists(std::string_view standard_output, bool grouped);

// One ExifTool run ("-j", "-g", "-n", paths...) over XMP sidecar files, converted, with the lens
// fix-up only for a lens that is a raw code (a sidecar without a lens leaves the photo's), paired with `sidecars` as
// read_metadata_for_paths pairs; a file that is not XMP by content (ExifTool's FileType) gets nothing. Errors as
// read_metadata_batch.
Result<std::vector<std::optional<PhotoMeta>>> read_sidecar_batch(
    const std::vector<std::filesystem::path>& sidecars, const ExiftoolLauncher& launch = default_exiftool_launcher);

// What lies at a photo's sidecar path, judged by its first bytes, not by its name: an XMP
// packet, or another file (an EXV or a photo named .xmp) that no save or read may take for one.
enum class SidecarContent { Missing, Xmp, Foreign };
SidecarContent sidecar_content(const std::filesystem::path& sidecar);
// "photo.xmp beside the photo is not an XMP sidecar; rename or remove it".
std::string foreign_sidecar_message(const std::filesystem::path& sidecar);

// Lays what a sidecar holds of the values a save writes over the photo's own: each editable
// field the sidecar has replaces the photo's, and the sidecar's keyword list replaces the
// photo's whole (a sidecar saved with no keywords has none). The rest (make, model, size,
// orientation, serial numbers, the raw object) stays the photo's: a sidecar copied from a photo
// whose groups disagree may hold another camera's make.
void lay_sidecar_over(PhotoMeta& photo, const PhotoMeta& sidecar);

// The SourceFile text ExifTool reports for an argument: invalid UTF-8 bytes become "?".
std::string exiftool_source_file_text(std::string_view argument);
