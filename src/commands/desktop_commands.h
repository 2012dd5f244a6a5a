// What the window hands to the desktop: text files the user saves (CSV), the open-with list,
// and photos dragged out of the window.
#pragma once

#include <filesystem>
#include <string_view>

#include "commands/command.h"

Status write_text_file(const std::filesystem::path& path, std::string_view content);

Reply cmd_write_text_file(CommandContext& c);

Reply cmd_get_open_with_apps(CommandContext& c);
Reply cmd_remember_open_with_app(CommandContext& c);
Reply cmd_remove_open_with_app(CommandContext& c);
Reply cmd_start_photo_drag(CommandContext& c);
