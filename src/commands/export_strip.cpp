/*
 * Decides which metadata an exported copy loses, builds the ExifTool argument lists that remove
 * it, and judges from a JSON read-back what is still there. TAG_RULES drives both sides: the group
 * deletions are made from it and the tags read back are matched against it. The caller runs the
 * deletion, reads the copy, and for what is left runs the by-name list and then the XMP rewrite,
 * reading again after each write; what outlasts them is worded into the error message. Nothing
 * here starts ExifTool or changes a file, and an empty argument list from a deletion or rewrite
 * step means there is nothing to run. The only shared state is constant tables, so batch workers
 * can call in side by side.
 */
#include "commands/export_strip.h"

#include <algorithm>
#include <array>
#include <span>

#include <nlohmann/json.hpp>

#include "commands/export_commands.h"
#include "exiftool/runner.h"
#include "util/ascii.h"
#include "util/format.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

// The first four classes answer to one option each. No rule in TAG_RULES carries all_metadata:
// leftover_tags gives it to a tag that "everything" should have removed and that no rule names.
enum class StripClass { gps, serial_numbers, maker_notes, keywords_and_credit, all_metadata };

// One kind of tag a strip choice removes. `group` is an ExifTool family 0 or family 1 group,
// empty for any group; `name` is a tag name, "all" for every tag of the group, or a name with
// a leading or trailing "*". Names compare without regard to case, as ExifTool's do.
struct TagRule {
  // Decides whether the rule takes part at all, through chosen(), and which label its leftovers
  // get in the message.
  StripClass what;
  std::string_view group;
  std::string_view name;
  // Broad patterns need the false form because only leftover_tags applies NOT_A_PLACE. As a group
  // argument, "*Location*" would also delete SubjectLocation; in the read-back that tag is spared
  // and the real places are then deleted by their exact names.
  bool deleted_by_group_arguments = true;  // false: only the read-back looks for it
};

// Each class deletes its tags in this order. Besides the EXIF forms, the XMP and IPTC forms of
// the same promise: place names go with GPS ("any resolved place name"), rights, credit and
// creator fields and every keyword list with keywords and credit.
constexpr std::array TAG_RULES = {
    TagRule{StripClass::gps, "", "GPS*"},
    TagRule{StripClass::gps, "XMP-photoshop", "City"},
    TagRule{StripClass::gps, "XMP-photoshop", "State"},
    TagRule{StripClass::gps, "XMP-photoshop", "Country"},
    TagRule{StripClass::gps, "XMP-iptcCore", "Location"},
    TagRule{StripClass::gps, "XMP-iptcCore", "CountryCode"},
    TagRule{StripClass::gps, "XMP-iptcExt", "LocationCreated"},
    TagRule{StripClass::gps, "XMP-iptcExt", "LocationShown"},
    TagRule{StripClass::gps, "XMP-dwc", "DCTermsLocation"},
    TagRule{StripClass::gps, "IPTC", "City"},
    TagRule{StripClass::gps, "IPTC", "Sub-location"},
    TagRule{StripClass::gps, "IPTC", "Province-State"},
    TagRule{StripClass::gps, "IPTC", "Country-PrimaryLocationName"},
    TagRule{StripClass::gps, "IPTC", "Country-PrimaryLocationCode"},
    // Positions and place names wherever a camera or program put them, maker notes too; what the
    // deletions above miss, the read-back deletes by name.
    TagRule{StripClass::gps, "", "*Latitude*", false},
    TagRule{StripClass::gps, "", "*Longitude*", false},
    TagRule{StripClass::gps, "", "*Location*", false},
    TagRule{StripClass::gps, "", "City", false},
    TagRule{StripClass::gps, "", "State", false},
    TagRule{StripClass::gps, "", "Province", false},
    TagRule{StripClass::gps, "", "Province-State", false},
    TagRule{StripClass::gps, "", "*StateProvince", false},
    TagRule{StripClass::gps, "", "Country", false},
    TagRule{StripClass::gps, "", "*CountryName", false},
    TagRule{StripClass::gps, "", "*CountryCode", false},
    TagRule{StripClass::gps, "", "*Sublocation", false},
    TagRule{StripClass::gps, "", "Landmark", false},
    TagRule{StripClass::gps, "", "*Municipality", false},
    TagRule{StripClass::gps, "", "*County", false},
    TagRule{StripClass::gps, "", "*Locality", false},
    TagRule{StripClass::gps, "", "*Continent", false},
    TagRule{StripClass::gps, "", "*WaterBody", false},
    TagRule{StripClass::gps, "", "*Island", false},
    TagRule{StripClass::gps, "", "*IslandGroup", false},
    TagRule{StripClass::gps, "", "*WorldRegion", false},
    TagRule{StripClass::gps, "", "Places", false},

    TagRule{StripClass::serial_numbers, "", "*SerialNumber"},

    TagRule{StripClass::maker_notes, "MakerNotes", "all"},

    TagRule{StripClass::keywords_and_credit, "", "Copyright"},
    TagRule{StripClass::keywords_and_credit, "", "Artist"},
    TagRule{StripClass::keywords_and_credit, "XMP-dc", "Creator"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "By-line"},
    TagRule{StripClass::keywords_and_credit, "XMP-dc", "Subject"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "Keywords"},
    TagRule{StripClass::keywords_and_credit, "XMP-dc", "Rights"},
    TagRule{StripClass::keywords_and_credit, "XMP-xmpRights", "all"},
    TagRule{StripClass::keywords_and_credit, "XMP-photoshop", "Credit"},
    TagRule{StripClass::keywords_and_credit, "XMP-photoshop", "Source"},
    TagRule{StripClass::keywords_and_credit, "XMP-photoshop", "AuthorsPosition"},
    TagRule{StripClass::keywords_and_credit, "XMP-iptcCore", "CreatorContactInfo"},
    TagRule{StripClass::keywords_and_credit, "XMP-plus", "CopyrightOwner"},
    TagRule{StripClass::keywords_and_credit, "XMP-plus", "ImageCreator"},
    TagRule{StripClass::keywords_and_credit, "XMP-plus", "Licensor"},
    TagRule{StripClass::keywords_and_credit, "XMP-pdf", "Author"},
    TagRule{StripClass::keywords_and_credit, "XMP-pdf", "Keywords"},
    TagRule{StripClass::keywords_and_credit, "XMP-lr", "HierarchicalSubject"},
    TagRule{StripClass::keywords_and_credit, "XMP-microsoft", "LastKeywordXMP"},
    TagRule{StripClass::keywords_and_credit, "XMP-microsoft", "LastKeywordIPTC"},
    TagRule{StripClass::keywords_and_credit, "XMP-digiKam", "TagsList"},
    TagRule{StripClass::keywords_and_credit, "XMP-mwg-kw", "all"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "CopyrightNotice"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "Credit"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "Source"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "By-lineTitle"},
    TagRule{StripClass::keywords_and_credit, "", "XPAuthor"},
    TagRule{StripClass::keywords_and_credit, "", "XPKeywords"},
    TagRule{StripClass::keywords_and_credit, "", "OwnerName"},
    // Who wrote the caption and who is shown: people's names as well.
    TagRule{StripClass::keywords_and_credit, "XMP-photoshop", "CaptionWriter"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "Writer-Editor"},
    TagRule{StripClass::keywords_and_credit, "IPTC", "Contact"},
    TagRule{StripClass::keywords_and_credit, "XMP-iptcExt", "PersonInImage"},
    TagRule{StripClass::keywords_and_credit, "XMP-iptcExt", "PersonInImageWDetails"},
    TagRule{StripClass::keywords_and_credit, "XMP-iptcExt", "PersonInImage*", false},

};

// How the message names each class, in the order its leftovers are listed.
constexpr std::array<std::pair<StripClass, std::string_view>, 5> CLASS_NAMES = {{
    {StripClass::gps, "GPS data"},
    {StripClass::serial_numbers, "serial numbers"},
    {StripClass::maker_notes, "maker notes"},
    {StripClass::keywords_and_credit, "keywords and credit"},
    {StripClass::all_metadata, "metadata"},
}};

// Names that look like a place but say where in the frame something is, or how the camera's
// world clock is set.
constexpr std::string_view NOT_A_PLACE[] = {"SubjectLocation",   "FocusLocation",     "FocalPlaneAFPointLocation*",
                                            "WorldTimeLocation", "ISOSpeedLatitude*", "SetClockFromLocationData"};

// What "everything" leaves in a copy: what a decoder needs to show its picture. For TIFF-based
// files the baseline image structure (and the embedded previews thumbnails come from), in any IFD.
constexpr std::string_view IMAGE_STRUCTURE[] = {
    "SubfileType", "OldSubfileType", "ImageWidth", "ImageHeight", "BitsPerSample", "Compression",
    "PhotometricInterpretation", "Thresholding", "CellWidth", "CellLength", "FillOrder", "StripOffsets", "Orientation",
    "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "MinSampleValue", "MaxSampleValue", "XResolution",
    "YResolution", "PlanarConfiguration", "ResolutionUnit", "Predictor", "ColorMap", "TileWidth", "TileLength",
    "TileOffsets", "TileByteCounts", "ExtraSamples", "SampleFormat", "JPEGTables", "JPEGProc", "YCbCrCoefficients",
    "YCbCrSubSampling", "YCbCrPositioning", "ReferenceBlackWhite", "TransferFunction", "WhitePoint",
    "PrimaryChromaticities", "GrayResponseUnit", "GrayResponseCurve", "T4Options", "T6Options", "InkSet", "ICC_Profile",
    "ThumbnailOffset", "ThumbnailLength", "ThumbnailImage", "PreviewImageStart", "PreviewImageLength", "PreviewImage",
    "JpgFromRawStart", "JpgFromRawLength", "JpgFromRaw", "OtherImageStart", "OtherImageLength", "OtherImage",
    // PNG's header and colour chunks.
    "BitDepth", "ColorType", "Filter", "Interlace", "Palette", "Transparency", "BackgroundColor", "Gamma",
    "SRGBRendering", "SignificantBits", "PixelsPerUnitX", "PixelsPerUnitY", "PixelUnits", "WhitePointX", "WhitePointY",
    "RedX", "RedY", "GreenX", "GreenY", "BlueX", "BlueY"};

// Raw decoders also need the camera's identity (they look up its colour data by make and model)
// and the sensor's layout and levels: DNG's tags and the raw tables of the formats.
constexpr std::string_view RAW_DECODING[] = {"Make",
                                             "Model",
                                             "UniqueCameraModel",
                                             "CFAPattern",
                                             "CFAPattern2",
                                             "CFARepeatPatternDim",
                                             "CFAPlaneColor",
                                             "CFALayout",
                                             "CR2CFAPattern",
                                             "RawImageSegmentation",
                                             "DNGVersion",
                                             "DNGBackwardVersion",
                                             "BlackLevel*",
                                             "WhiteLevel",
                                             "LinearizationTable",
                                             "DefaultScale",
                                             "DefaultCropOrigin",
                                             "DefaultCropSize",
                                             "DefaultUserCrop",
                                             "ActiveArea",
                                             "MaskedAreas",
                                             "ColorMatrix1",
                                             "ColorMatrix2",
                                             "CameraCalibration1",
                                             "CameraCalibration2",
                                             "ReductionMatrix1",
                                             "ReductionMatrix2",
                                             "ForwardMatrix1",
                                             "ForwardMatrix2",
                                             "AnalogBalance",
                                             "AsShotNeutral",
                                             "AsShotWhiteXY",
                                             "BaselineExposure",
                                             "BaselineNoise",
                                             "BaselineSharpness",
                                             "BayerGreenSplit",
                                             "LinearResponseLimit",
                                             "CalibrationIlluminant1",
                                             "CalibrationIlluminant2",
                                             "BestQualityScale",
                                             "AntiAliasStrength",
                                             "ChromaBlurRadius",
                                             "ShadowScale",
                                             "OpcodeList1",
                                             "OpcodeList2",
                                             "OpcodeList3",
                                             "NoiseProfile",
                                             "RowInterleaveFactor",
                                             "SubTileBlockSize",
                                             "PanasonicRawVersion",
                                             "SensorWidth",
                                             "SensorHeight",
                                             "SensorTopBorder",
                                             "SensorLeftBorder",
                                             "SensorBottomBorder",
                                             "SensorRightBorder",
                                             "LinearityLimit*",
                                             "HighISOMultiplier*",
                                             "NoiseReductionParams",
                                             "WBRedLevel",
                                             "WBGreenLevel",
                                             "WBBlueLevel",
                                             "RawFormat",
                                             "RawDataOffset",
                                             "PanasonicRaw_0x*"};

// Blocks that are image data as a whole: the colour profile, JPEG's colour transform, what
// "-all=" leaves of a Photoshop file's own header and layers, a raw format's own table of sensor
// data.
constexpr std::string_view DECODING_BLOCKS[] = {"ICC_Profile", "APP14", "Adobe", "Photoshop"};
// Counts only when the file is raw; in another kind of file, "everything" reports tags of this
// group as leftovers.
constexpr std::string_view RAW_DECODING_BLOCKS[] = {"PanasonicRaw"};

// Lower case and without the dot, the form is_raw_file compares with. TIFF is not listed, so a
// .tif is treated as an ordinary picture and its camera tags go under "everything".
constexpr std::string_view RAW_EXTENSIONS[] = {"cr2", "cr3", "crw", "nef", "arw", "srw", "dng", "raf", "rw2",
                                               "orf", "ori", "x3f", "iiq", "3fr", "fff", "mrw", "gpr"};

// Groups that describe the file or are computed from other tags: nothing to strip.
constexpr std::array<std::string_view, 4> NOT_IN_THE_FILE = {"ExifTool", "File", "Composite", "System"};

// With "everything" set, the single flags no longer matter and each rule applies. That is why a
// GPS tag left after "everything" is still reported as GPS data and not as plain metadata.
bool chosen(const StripOptionsInput& options, StripClass what) {
  if (options.everything) return true;
  switch (what) {
    case StripClass::gps: return options.gps;
    case StripClass::serial_numbers: return options.serial_numbers;
    case StripClass::maker_notes: return options.maker_notes;
    case StripClass::keywords_and_credit: return options.keywords_and_credit;
    // Only "everything" can choose this class, and that case has already returned above.
    case StripClass::all_metadata: return false;
  }
  // Reached only by a value outside the enum; it gives the function a result on that path too.
  return false;
}

bool same_name(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

// Substring search without regard to case: "Latitude" is found in "GPSLatitudeRef" at index 3. An
// empty part is found in any name.
bool contains_name(std::string_view name, std::string_view part) {
  if (part.size() > name.size()) return false;
  for (size_t i = 0; i + part.size() <= name.size(); ++i) {
    if (same_name(name.substr(i, part.size()), part)) return true;
  }
  return false;
}

// The order of the tests matters. A pattern with a star at both ends must be handled first, or
// "*Latitude*" would be taken for a prefix that begins with a literal star and match nothing
// useful.
bool name_matches(std::string_view pattern, std::string_view name) {
  if (same_name(pattern, "all")) return true;
  // More than two characters means there is text between the stars. "*Latitude*" has 10
  // characters, so substr(1, 8) leaves "Latitude".
  if (pattern.size() > 2 && pattern.starts_with('*') && pattern.ends_with('*')) {
    return contains_name(name, pattern.substr(1, pattern.size() - 2));
  }
  if (pattern.ends_with('*')) {
    auto prefix = pattern.substr(0, pattern.size() - 1);
    // The bare prefix itself matches too: "GPS*" covers "GPS" as well as "GPSAltitude".
    return name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix);
  }
  if (pattern.starts_with('*')) {
    auto suffix = pattern.substr(1);
    // The size test must come first. For a name shorter than the suffix the subtraction would wrap
    // around and substr would throw. "*SerialNumber" matches both "SerialNumber" and
    // "InternalSerialNumber".
    return name.size() >= suffix.size() && same_name(name.substr(name.size() - suffix.size()), suffix);
  }
  return same_name(pattern, name);
}

// Nothing after the "=" is ExifTool's form for deleting a tag. The rule {"IPTC", "City"} gives
// "-IPTC:City=", and a rule without a group, such as "GPS*", gives "-GPS*=", which reaches the tag
// in whichever group holds it.
std::string deletion_argument(const TagRule& rule) {
  return rule.group.empty() ? fmt("-{}=", rule.name) : fmt("-{}:{}=", rule.group, rule.name);
}

// "MakerNotes:Canon:SerialNumber" into its three parts; ExifTool writes "IPTC:City" when both
// families name the same group. False for a key without a group.
bool split_key(std::string_view key, std::string_view& family0, std::string_view& family1, std::string_view& name) {
  // The three results are views into key, so they are valid only as long as key is. They stay
  // untouched when there is no colon, as in the "SourceFile" entry ExifTool adds to its JSON.
  size_t first = key.find(':');
  if (first == std::string_view::npos) return false;
  family0 = key.substr(0, first);
  size_t second = key.find(':', first + 1);
  if (second == std::string_view::npos) {
    family1 = family0;
    name = key.substr(first + 1);
  } else {
    // For "MakerNotes:Canon:SerialNumber" first is 10 and second is 16, so the middle part has 16
    // - 10 - 1 = 5 characters: "Canon".
    family1 = key.substr(first + 1, second - first - 1);
    name = key.substr(second + 1);
  }
  return true;
}

// A tag that is present but blank gives nothing away and is not a leftover: null, text that is
// empty once trimmed, an empty list or structure. Numbers and booleans count as values, 0 and
// false included.
bool holds_a_value(const nlohmann::json& value) {
  if (value.is_null()) return false;
  if (value.is_string()) return !trim(value.get_ref<const std::string&>()).empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

bool any_name_matches(std::span<const std::string_view> patterns, std::string_view name) {
  return std::ranges::any_of(patterns, [&](std::string_view p) { return name_matches(p, name); });
}

// Either family may match, so one list can mix names from both. Groups are compared as whole
// names, without wildcards.
bool in_groups(std::span<const std::string_view> groups, std::string_view family0, std::string_view family1) {
  return std::ranges::any_of(groups,
                             [&](std::string_view g) { return same_name(g, family0) || same_name(g, family1); });
}

// Whether "everything" leaves the tag: the picture cannot be shown without it.
bool needed_to_decode(std::string_view family0, std::string_view family1, std::string_view name, bool raw) {
  // These blocks are kept whatever the tag is called and whether or not the file is raw.
  if (in_groups(DECODING_BLOCKS, family0, family1)) return true;
  if (raw && in_groups(RAW_DECODING_BLOCKS, family0, family1)) return true;
  // A HEIF or CR3 container's boxes say where the picture is; its dates do not.
  if (same_name(family0, "QuickTime")) return !contains_name(name, "Date");
  // In these groups the tag's name decides. "Make" is in RAW_DECODING only, so it may stay in a
  // raw file but is a leftover in a JPEG.
  if (same_name(family0, "EXIF") || same_name(family0, "PNG")) {
    return any_name_matches(IMAGE_STRUCTURE, name) || (raw && any_name_matches(RAW_DECODING, name));
  }
  // XMP, IPTC and maker notes, among others, end up here: "everything" leaves none of their tags
  // on purpose.
  return false;
}

// The blocks a tag that cannot be deleted by its name goes with: JPEG segments ExifTool deletes
// whole but not tag by tag. An APPn segment goes by its number or by the name of what it holds
// ("APP12", "RMETA"), as ExifTool knows it; a name it does not know as a block is passed over.
std::vector<std::string> enclosing_blocks(std::string_view family0, std::string_view family1) {
  // APP14 is left out because it holds JPEG's colour transform, which DECODING_BLOCKS keeps; one
  // tag found there must not take the whole segment along. For the others both names are returned,
  // since either may be the one ExifTool accepts as a block.
  if (family0.starts_with("APP") && family0 != "APP14") return {std::string(family0), std::string(family1)};
  // These two families carry the name of their content, not of the JPEG segment that holds it, so
  // the segment is given here.
  if (same_name(family0, "JUMBF")) return {"APP11"};
  if (same_name(family0, "XML")) return {"APP9"};
  return {};
}

}  // namespace

// Goes by the extension alone and never opens the file: ".NEF" becomes "NEF" and matches "nef",
// and a name without an extension matches nothing. verify_stripped asks about the working copy, so
// the working name has to keep the photo's extension for the answer to be right.
bool is_raw_file(const fs::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return std::ranges::any_of(RAW_EXTENSIONS, [&](std::string_view raw) { return same_name(raw, ext); });
}

// Builds the first deletion pass. With only serial_numbers chosen the list is
// "-overwrite_original", "-*SerialNumber=" and the path.
std::vector<std::string> strip_arguments(const StripOptionsInput& options, const fs::path& file) {
  // Without this option ExifTool keeps the file as it was before the write under a second name
  // ending in "_original", and the unstripped metadata would lie beside the export.
  std::vector<std::string> args{"-overwrite_original"};
  if (options.everything) {
    args.emplace_back("-all=");
    // The double dash excludes the colour profile from "-all="; without the profile the picture's
    // colours could be shown wrongly.
    args.emplace_back("--ICC_Profile:all");
  } else {
    for (const auto& rule : TAG_RULES) {
      if (rule.deleted_by_group_arguments && chosen(options, rule.what)) args.push_back(deletion_argument(rule));
    }
    // Only the overwrite option is in the list, so no class was chosen. The empty result makes
    // finish_copy skip both the write and the read-back.
    if (args.size() == 1) return {};
  }
  args.push_back(exiftool_path_arg(file));
  return args;
}

// leftover_tags depends on these options. -G0:1 puts both group families into each key for
// split_key, -a keeps tags whose name occurs more than once, and -u adds the ones ExifTool does
// not know; without the last two such tags would remain in the copy unnoticed.
std::vector<std::string> strip_check_arguments(const fs::path& file) {
  // Family 0 tells maker notes apart; structures stay whole, as the rules name them.
  return {"-j", "-G0:1", "-a", "-u", "-struct", exiftool_path_arg(file)};
}

// Returns the tags that still hold a value although a chosen class covers them. An empty list
// means nothing was found; output that cannot be read is an error instead, so a failed read never
// passes for a finished strip.
Result<std::vector<StripLeftover>> leftover_tags(std::string_view readback, const StripOptionsInput& options,
                                                 bool raw) {
  // The parser refuses bytes that are not valid UTF-8, which metadata may well contain, hence
  // utf8_lossy first. With exceptions switched off, bad JSON gives a discarded value that fails
  // the is_array test below.
  auto parsed = nlohmann::json::parse(utf8_lossy(readback), nullptr, false);
  // The tests run left to right, so element 0 is touched only once the array is known to have one.
  // ExifTool writes one object per file, and one file was asked for.
  if (!parsed.is_array() || parsed.empty() || !parsed[0].is_object()) {
    return fail(std::string("couldn't read back the stripped copy"));
  }
  std::vector<StripLeftover> left;
  for (const auto& [key, value] : parsed[0].items()) {
    std::string_view family0, family1, name;
    if (!split_key(key, family0, family1, name)) continue;
    if (std::ranges::any_of(NOT_IN_THE_FILE, [&](std::string_view g) { return same_name(g, family0); })) continue;
    if (!holds_a_value(value)) continue;
    const TagRule* first = nullptr;
    // Stays true only if no class other than maker notes claims the tag. Such a tag is not tried
    // by name, because maker notes are deleted as a block.
    bool only_with_its_block = true;
    // The loop goes on after the first match, since a later rule can still clear
    // only_with_its_block. With serial numbers and maker notes both chosen,
    // MakerNotes:Canon:SerialNumber matches the serial rule first, which sets its label and makes
    // it deletable by name; the maker notes rule then changes neither.
    for (const auto& rule : TAG_RULES) {
      if (!chosen(options, rule.what)) continue;
      bool group_matches = rule.group.empty() || same_name(rule.group, family0) || same_name(rule.group, family1);
      if (!group_matches || !name_matches(rule.name, name)) continue;
      // Spares the tag from the GPS rules only. A FocusLocation inside the maker notes is still a
      // leftover when maker notes are chosen.
      if (rule.what == StripClass::gps && any_name_matches(NOT_A_PLACE, name)) continue;
      if (!first) first = &rule;
      if (rule.what != StripClass::maker_notes) only_with_its_block = false;
    }
    StripClass what;
    if (first) {
      what = first->what;
    } else if (options.everything && !needed_to_decode(family0, family1, name, raw)) {
      what = StripClass::all_metadata;
      only_with_its_block = false;
    } else {
      continue;
    }
    // leftover_message sorts the leftovers by this text, so it has to come from CLASS_NAMES, which
    // has an entry for each class.
    std::string_view text;
    for (const auto& [cls, label] : CLASS_NAMES) {
      if (cls == what) text = label;
    }
    bool in_maker_notes = same_name(family0, "MakerNotes");
    // The tag is written with its family 1 group, the narrower one, so "Canon:SerialNumber" can go
    // straight into a deletion argument and into the message.
    left.push_back({fmt("{}:{}", family1, name), text, !only_with_its_block, in_maker_notes,
                    enclosing_blocks(family0, family1), same_name(family0, "XMP")});
  }
  return left;
}

// Second pass: deletes each leftover by its exact group and name, then the JPEG segments that hold
// tags ExifTool cannot delete singly. Such a segment goes whole, together with tags in it that no
// rule names.
std::vector<std::string> strip_by_name_arguments(const std::vector<StripLeftover>& leftovers, const fs::path& file) {
  std::vector<std::string> args{"-overwrite_original"};
  std::vector<std::string_view> blocks;
  for (const auto& left : leftovers) {
    if (!left.deletable_by_name) continue;
    args.push_back(fmt("-{}=", left.tag));
    for (const auto& block : left.blocks) {
      // Many tags can share a segment, and each block is deleted once: two leftovers in APP12 give
      // a single "-APP12:all=". The views point into leftovers, which outlives them.
      if (std::ranges::find(blocks, block) == blocks.end()) blocks.push_back(block);
    }
  }
  for (auto block : blocks) args.push_back(fmt("-{}:all=", block));
  if (args.size() == 1) return {};
  args.push_back(exiftool_path_arg(file));
  return args;
}

// Last pass, for XMP tags that deletion by name did not remove. It drops all XMP and copies it
// back from the same file ("@") without the leftovers, so the rest of the XMP survives. ExifTool
// reads the source before it writes, so the deletion in front does not empty the copy.
std::vector<std::string> xmp_rewrite_arguments(const std::vector<StripLeftover>& leftovers, const fs::path& file) {
  std::vector<std::string> args{"-overwrite_original", "-XMP:all=", "-tagsFromFile", "@", "-XMP:all"};
  size_t excluded = 0;
  for (const auto& left : leftovers) {
    if (!left.in_xmp || !left.deletable_by_name) continue;
    // After -tagsFromFile a double dash keeps a tag out of the copying: "--XMP-dc:Subject" lets
    // everything but the subject return. These exclusions therefore have to follow the copy
    // arguments.
    args.push_back(fmt("--{}", left.tag));
    ++excluded;
  }
  // The list starts with five fixed arguments, so its size says nothing here and the exclusions
  // are counted instead. With none, the rewrite would only put back what it deleted.
  if (excluded == 0) return {};
  args.push_back(exiftool_path_arg(file));
  return args;
}

namespace {

// Ten tags give the first eight, separated by commas, and then " and 2 more".
std::string listed(const std::vector<std::string_view>& tags) {
  constexpr size_t LISTED = 8;  // a raw file's maker notes hold hundreds
  std::string text;
  for (size_t i = 0; i < tags.size() && i < LISTED; ++i) {
    if (i > 0) text += ", ";
    text += tags[i];
  }
  if (tags.size() > LISTED) text += fmt(" and {} more", tags.size() - LISTED);
  return text;
}

}  // namespace

// Needs the same options and raw flag that leftover_tags was given, or the advice would not fit
// the leftovers. Each tag is named in one part only: with the maker notes that keep it, or under
// its class.
std::string leftover_message(const std::vector<StripLeftover>& leftovers, const StripOptionsInput& options, bool raw) {
  std::string message;
  auto add = [&](const std::string& part) {
    if (!message.empty()) message += "; ";
    message += part;
  };
  // A tag of another class that a camera keeps inside its maker notes goes only with them.
  std::vector<std::string_view> kept_by_maker_notes;
  for (const auto& left : leftovers) {
    // Compares with the label in CLASS_NAMES; if that wording changes, this test and the one in
    // the loop below have to change with it.
    if (left.in_maker_notes && left.what != "maker notes") kept_by_maker_notes.push_back(left.tag);
  }
  bool maker_notes_chosen = options.everything || options.maker_notes;
  // The explanation is for tags the user can free by stripping maker notes too, or cannot free
  // because the file is raw. If maker notes were already chosen for another kind of file, that
  // advice would be useless, and the tags are listed under their class instead.
  bool explained = !kept_by_maker_notes.empty() && (raw || !maker_notes_chosen);
  if (explained) {
    // A JPEG with only serial numbers chosen may give "the camera's maker notes keep
    // Canon:SerialNumber; strip maker notes too to remove it".
    add(fmt("the camera's maker notes keep {}; {}", listed(kept_by_maker_notes),
            raw                               ? "maker notes cannot be removed from raw files"
            : kept_by_maker_notes.size() == 1 ? "strip maker notes too to remove it"
                                              : "strip maker notes too to remove them"));
  }
  for (const auto& [cls, what] : CLASS_NAMES) {
    std::vector<std::string_view> tags;
    for (const auto& left : leftovers) {
      if (left.what != what) continue;
      // Leaves out exactly the tags gathered in kept_by_maker_notes, which the explanation has
      // already named.
      if (explained && left.in_maker_notes && left.what != "maker notes") continue;
      tags.push_back(left.tag);
    }
    if (tags.empty()) continue;
    add(fmt("{} that cannot be removed remain: {}", what, listed(tags)));
  }
  return message;
}

// Cuts ExifTool's output down to its reasons on one line. With /x/a.jpg as the path argument,
// "exiftool failed: Warning: [minor] Bad data - /x/a.jpg" followed by a line "1 files weren't
// updated due to errors" becomes "exiftool failed: Bad data".
std::string plain_exiftool_reason(std::string_view message, const fs::path& file) {
  std::string path = exiftool_path_arg(file);
  constexpr std::string_view FAILED = "exiftool failed: ";
  bool failed = message.starts_with(FAILED);
  // Taken off so that the first line can be tested for its own beginning like the others; the
  // return puts it back.
  if (failed) message.remove_prefix(FAILED.size());
  std::string out;
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    std::string line(trim(message.substr(start, end - start)));
    // On the last line end is message.size(), so start moves one past it and the loop ends, for an
    // empty message too.
    start = end + 1;
    // perl's complaints about the locale, and ExifTool's closing counts.
    if (line.starts_with("perl: warning:") || line.starts_with("LANGUAGE =") || line.starts_with("LC_") ||
        line.starts_with("LANG =") || line.starts_with("are supported and installed") || line == "Nothing to do." ||
        line.ends_with("files updated") || line.ends_with("files unchanged") || line.ends_with("file updated") ||
        line.ends_with("file unchanged") || line.ends_with("files weren't updated due to errors") ||
        line.ends_with("file weren't updated due to errors")) {
      continue;
    }
    // Markers can be stacked in varying order, so the passes repeat until one cuts nothing.
    for (;;) {
      std::string_view prefixes[] = {"Warning: ", "Error: ", "[minor] "};
      bool cut = false;
      for (auto prefix : prefixes) {
        if (line.starts_with(prefix)) {
          line.erase(0, prefix.size());
          cut = true;
        }
      }
      if (!cut) break;
    }
    std::string temp = exiftool_path_arg(exiftool_temp_path(file));
    // The longer forms come first. Removing the bare path before " - " plus the path would leave a
    // dangling dash, and removing it before the temporary name could leave the tail of that name
    // behind.
    for (std::string named : {" - " + temp, temp, " - " + path, path}) {
      // Removes each occurrence. The test for an empty path matters because an empty string is
      // found at 0 every time and erasing it changes nothing, so the loop would never end.
      for (size_t at; !path.empty() && (at = line.find(named)) != std::string::npos;) line.erase(at, named.size());
    }
    line = std::string(trim(line));
    // A line that held nothing but a path or a marker is empty by now and must not add a stray ";
    // ".
    if (line.empty()) continue;
    if (!out.empty()) out += "; ";
    out += line;
  }
  return failed ? std::string(FAILED) + out : out;
}
