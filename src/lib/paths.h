// Where the application keeps its files: the data folder (catalog and thumbnails) and the
// resources folder (the bundled ExifTool script).
#pragma once

#include <filesystem>

#include "util/result.h"

inline constexpr std::string_view APP_IDENTIFIER = "com.harrowvale.app";

// $XDG_DATA_HOME/com.harrowvale.app, else ~/.local/share/com.harrowvale.app.
Result<std::filesystem::path> app_data_dir();

// share/brackenfold beside the executable's bin folder when installed, else the build tree's
// resources folder beside the executable.
Result<std::filesystem::path> resources_dir();
