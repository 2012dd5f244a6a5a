#include "commands/export_strip.h"

#include <algorithm>
#include <array>
#include <span>

#include <nlohmann/json.hpp>

#include "commands/output_commands.h"
#include "exiftool/runner.h"
#include "util/ascii.h"
#include "util/format.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

enum class StripClass { gps, serial_numbers, maker_notes, keywords_and_credit, all_metadata };

// One kind of tag a strip choice removes. `group` is an ExifTool family 0 or family 1 group,
// empty for any group; `name` is a tag name, "all" for every tag of the group, or a name with
// a leading or trailing "*". Names compare without regard to case, as ExifTool's do.
struct TagRule {
  StripClass what;
  std::string_view group;
  std::string_view name;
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
    TagRule{StripClass::gps, "IPTC", "City"},
    TagRule{StripClass::gps, "IPTC", "Sub-location"},
    TagRule{StripClass::gps, "IPTC", "Province-State"},
    TagRule{StripClass::gps, "IPTC", "Country-PrimaryLocationName"},
    TagRule{StripClass::gps, "IPTC", "Country-PrimaryLocationCode"},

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

    // "Everything" runs "-all="; these blocks never hold the picture, so none may remain. (A
    // Photoshop file's own resources may, and EXIF holds a TIFF's image structure.)
    TagRule{StripClass::all_metadata, "XMP", "all", false},
    TagRule{StripClass::all_metadata, "IPTC", "all", false},
};

// How the message names each class, in the order its leftovers are listed.
constexpr std::array<std::pair<StripClass, std::string_view>, 5> CLASS_NAMES = {{
    {StripClass::gps, "GPS data"},
    {StripClass::serial_numbers, "serial numbers"},
    {StripClass::maker_notes, "maker notes"},
    {StripClass::keywords_and_credit, "keywords and credit"},
    {StripClass::all_metadata, "metadata"},
}};

// Groups that describe the file or are computed from other tags: nothing to strip.
constexpr std::array<std::string_view, 4> NOT_IN_THE_FILE = {"ExifTool", "File", "Composite", "System"};

bool chosen(const StripOptionsInput& options, StripClass what) {
  if (options.everything) return true;
  switch (what) {
    case StripClass::gps: return options.gps;
    case StripClass::serial_numbers: return options.serial_numbers;
    case StripClass::maker_notes: return options.maker_notes;
    case StripClass::keywords_and_credit: return options.keywords_and_credit;
    case StripClass::all_metadata: return false;
  }
  return false;
}

bool same_name(std::string_view a, std::string_view b) {
  return ascii_iequals(a, b);
}

bool name_matches(std::string_view pattern, std::string_view name) {
  if (same_name(pattern, "all")) return true;
  if (pattern.ends_with('*')) {
    auto prefix = pattern.substr(0, pattern.size() - 1);
    return name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix);
  }
  if (pattern.starts_with('*')) {
    auto suffix = pattern.substr(1);
    return name.size() >= suffix.size() && same_name(name.substr(name.size() - suffix.size()), suffix);
  }
  return same_name(pattern, name);
}

std::string deletion_argument(const TagRule& rule) {
  return rule.group.empty() ? fmt("-{}=", rule.name) : fmt("-{}:{}=", rule.group, rule.name);
}

// "MakerNotes:Canon:SerialNumber" into its three parts; ExifTool writes "IPTC:City" when both
// families name the same group. False for a key without a group.
bool split_key(std::string_view key, std::string_view& family0, std::string_view& family1, std::string_view& name) {
  size_t first = key.find(':');
  if (first == std::string_view::npos) return false;
  family0 = key.substr(0, first);
  size_t second = key.find(':', first + 1);
  if (second == std::string_view::npos) {
    family1 = family0;
    name = key.substr(first + 1);
  } else {
    family1 = key.substr(first + 1, second - first - 1);
    name = key.substr(second + 1);
  }
  return true;
}

bool holds_a_value(const nlohmann::json& value) {
  if (value.is_null()) return false;
  if (value.is_string()) return !trim(value.get_ref<const std::string&>()).empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

}  // namespace

std::vector<std::string> strip_arguments(const StripOptionsInput& options, const fs::path& file) {
  std::vector<std::string> args{"-overwrite_original"};
  if (options.everything) {
    args.emplace_back("-all=");
  } else {
    for (const auto& rule : TAG_RULES) {
      if (rule.deleted_by_group_arguments && chosen(options, rule.what)) args.push_back(deletion_argument(rule));
    }
    if (args.size() == 1) return {};
  }
  args.push_back(exiftool_path_arg(file));
  return args;
}

std::vector<std::string> strip_check_arguments(const fs::path& file) {
  // Family 0 tells maker notes apart; structures stay whole, as the rules name them.
  return {"-j", "-G0:1", "-a", "-struct", exiftool_path_arg(file)};
}

Result<std::vector<StripLeftover>> leftover_tags(std::string_view readback, const StripOptionsInput& options) {
  auto parsed = nlohmann::json::parse(utf8_lossy(readback), nullptr, false);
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
    bool only_with_its_block = true;
    for (const auto& rule : TAG_RULES) {
      if (!chosen(options, rule.what)) continue;
      bool group_matches = rule.group.empty() || same_name(rule.group, family0) || same_name(rule.group, family1);
      if (!group_matches || !name_matches(rule.name, name)) continue;
      if (!first) first = &rule;
      if (rule.what != StripClass::maker_notes) only_with_its_block = false;
    }
    if (!first) continue;
    std::string_view what;
    for (const auto& [cls, text] : CLASS_NAMES) {
      if (cls == first->what) what = text;
    }
    left.push_back({fmt("{}:{}", family1, name), what, !only_with_its_block});
  }
  return left;
}

std::vector<std::string> strip_by_name_arguments(const std::vector<StripLeftover>& leftovers, const fs::path& file) {
  std::vector<std::string> args{"-overwrite_original"};
  for (const auto& left : leftovers) {
    if (left.deletable_by_name) args.push_back(fmt("-{}=", left.tag));
  }
  if (args.size() == 1) return {};
  args.push_back(exiftool_path_arg(file));
  return args;
}

std::string leftover_message(const std::vector<StripLeftover>& leftovers) {
  constexpr size_t LISTED = 8;  // a raw file's maker notes hold hundreds
  std::string message;
  for (const auto& [cls, what] : CLASS_NAMES) {
    std::vector<std::string_view> tags;
    for (const auto& left : leftovers) {
      if (left.what == what) tags.push_back(left.tag);
    }
    if (tags.empty()) continue;
    if (!message.empty()) message += "; ";
    message += fmt("{} that cannot be removed remain: ", what);
    for (size_t i = 0; i < tags.size() && i < LISTED; ++i) {
      if (i > 0) message += ", ";
      message += tags[i];
    }
    if (tags.size() > LISTED) message += fmt(" and {} more", tags.size() - LISTED);
  }
  return message;
}
