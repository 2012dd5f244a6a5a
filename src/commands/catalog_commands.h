// The catalog-wide commands and the library sort setting.
#pragma once

#include "commands/command.h"

Reply get_catalog(AppState& state);
Status clear_library(AppState& state);
Reply get_library_sort(AppState& state);
Status set_library_sort(AppState& state, std::string_view key, std::string_view direction);

Reply cmd_get_catalog(CommandContext& c);
Reply cmd_clear_library(CommandContext& c);
Reply cmd_get_library_sort(CommandContext& c);
Reply cmd_set_library_sort(CommandContext& c);
