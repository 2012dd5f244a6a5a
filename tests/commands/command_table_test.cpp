// The command table against the interface's list of command names, and the modes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "commands/dispatcher.h"

namespace {

std::set<std::string> interface_command_names() {
  std::ifstream in(std::string(BRACKENFOLD_SOURCE_DIR) + "/ui/src/api/commands.ts");
  std::set<std::string> names;
  std::regex row(R"(^\s+([a-z_]+): \[)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, row)) names.insert(m[1]);
  }
  return names;
}

}  // namespace

TEST(CommandTable, MatchesTheInterfacesCommandList) {
  std::set<std::string> table;
  for (const auto& entry : command_table()) {
    EXPECT_TRUE(table.insert(std::string(entry.name)).second) << "twice in the table: " << entry.name;
    EXPECT_GE(entry.name.size(), 11u) << entry.name;
    EXPECT_LE(entry.name.size(), 25u) << entry.name;
  }
  auto ui = interface_command_names();
  ASSERT_EQ(ui.size(), 47u);
  EXPECT_EQ(table, ui);
}

TEST(CommandTable, TheTenSpawnedCommands) {
  std::set<std::string> spawned;
  for (const auto& entry : command_table()) {
    if (entry.mode == CommandMode::Spawned) spawned.insert(std::string(entry.name));
  }
  std::set<std::string> expected = {"import_folder", "rescan_library", "rescan_folder", "rename_photos",
                                    "get_maker_notes", "get_thumbnail", "get_preview", "start_photo_drag",
                                    "reverse_geocode_photo", "generate_contact_sheet"};
  for (const auto& name : spawned) EXPECT_TRUE(expected.count(name)) << name << " must run synchronously";
}
