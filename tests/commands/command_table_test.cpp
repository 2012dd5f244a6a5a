// The command table and the editable fields against the interface's lists of them, and the modes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "catalog/field_edit.h"
#include "commands/dispatcher.h"

namespace {

// Collects the names by pattern, not by parsing TypeScript. If the file cannot be opened the set
// stays empty, and the comparison with COMMANDS fails.
std::set<std::string> interface_command_names() {
  std::ifstream in(std::string(BRACKENFOLD_SOURCE_DIR) + "/ui/src/api/commands.ts");
  std::set<std::string> names;
  // A name counts only on an indented line where a colon, one space and an opening bracket follow
  // it: "  get_catalog: [" gives get_catalog. Another layout of that file, such as a bracket moved
  // to the next line, would make the name disappear from the set.
  std::regex row(R"(^\s+([a-z_]+): \[)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, row)) names.insert(m[1]);
  }
  return names;
}

// The names in EDITABLE_FIELDS of ui/src/lib/fieldValues.ts.
std::vector<std::string> interface_editable_fields() {
  std::ifstream in(std::string(BRACKENFOLD_SOURCE_DIR) + "/ui/src/lib/fieldValues.ts");
  std::vector<std::string> names;
  // Set from the line that opens the list until its closing bracket, so quoted words elsewhere in
  // the file are not taken for field names.
  bool inside = false;
  // Expects one indented name in double quotes per line with a comma after it. The last name needs
  // its comma too, and of two names on one line only the first would be found.
  std::regex item(R"re(^\s+"([A-Za-z]+)",)re");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("export const EDITABLE_FIELDS")) {
      inside = true;
    } else if (inside && line.starts_with("]")) {
      // The bracket must be the first character of its line. Stopping here keeps later lists out
      // of the result.
      break;
    } else if (std::smatch m; inside && std::regex_search(line, m, item)) {
      // The match points into line, which the next getline overwrites, so the name is copied into
      // the vector now.
      names.push_back(m[1]);
    }
  }
  return names;
}

}  // namespace

// A third list, kept by hand, against which both the backend's table and the interface are
// compared. A new command has to be added in all three places, or one of the comparisons fails.
const std::set<std::string> COMMANDS = {"get_catalog",
                                        "import_folder",
                                        "rescan_library",
                                        "rescan_folder",
                                        "remove_folder",
                                        "clear_library",
                                        "write_text_file",
                                        "generate_contact_sheet",
                                        "get_open_with_apps",
                                        "remember_open_with_app",
                                        "remove_open_with_app",
                                        "edit_photo_field",
                                        "batch_edit_field",
                                        "shift_timestamps",
                                        "preview_geotag_from_gpx",
                                        "apply_geotag_from_gpx",
                                        "suggest_gpx_offset",
                                        "apply_fields",
                                        "set_photo_keywords",
                                        "add_keywords_to_photos",
                                        "set_keywords_for_photos",
                                        "get_keyword_vocabulary",
                                        "get_keyword_sets",
                                        "create_keyword_set",
                                        "rename_keyword_set",
                                        "delete_keyword_set",
                                        "add_keyword_set_item",
                                        "remove_keyword_set_item",
                                        "reorder_keyword_set_items",
                                        "save_photos",
                                        "save_all_dirty",
                                        "discard_photo",
                                        "discard_all_dirty",
                                        "get_write_mode",
                                        "set_write_mode",
                                        "get_thumbnail",
                                        "get_preview",
                                        "start_photo_drag",
                                        "rename_photos",
                                        "check_rename_targets",
                                        "export_photos",
                                        "get_maker_notes",
                                        "reverse_geocode_photo",
                                        "get_default_metadata",
                                        "set_default_metadata",
                                        "get_library_sort",
                                        "set_library_sort"};

TEST(CommandTable, HoldsExactlyTheInterfacesCommands) {
  std::set<std::string> table;
  for (const auto& entry : command_table()) {
    // A set drops repeats silently, so a name that is twice in the table would pass the comparison
    // below; insert returns false in second for such a name and reports it here.
    EXPECT_TRUE(table.insert(std::string(entry.name)).second) << "twice in the table: " << entry.name;
  }
  // Each side is compared with COMMANDS separately, so the failure shows whether the table or the
  // interface differs.
  EXPECT_EQ(table, COMMANDS);
  EXPECT_EQ(interface_command_names(), COMMANDS);
}

// The comparison is exact in both directions: it fails when one of these commands loses the
// Spawned mode and also when another command gains it.
TEST(CommandTable, TheTenSpawnedCommands) {
  std::set<std::string> spawned;
  for (const auto& entry : command_table()) {
    if (entry.mode == CommandMode::Spawned) spawned.insert(std::string(entry.name));
  }
  std::set<std::string> expected = {
      "import_folder", "rescan_library", "rescan_folder",    "rename_photos",         "get_maker_notes",
      "get_thumbnail", "get_preview",    "start_photo_drag", "reverse_geocode_photo", "generate_contact_sheet"};
  EXPECT_EQ(spawned, expected);
}

TEST(CommandTable, InterfaceEditsExactlyTheBackendsFields) {
  // A multiset ignores the order of the two lists but keeps repeats, so a field listed twice on
  // one side only is still a difference.
  std::multiset<std::string> backend;
  for (const auto& field : editable_fields()) backend.emplace(field.name);
  auto ui = interface_editable_fields();
  EXPECT_EQ(std::multiset<std::string>(ui.begin(), ui.end()), backend);
}
