// Start-up: prepares everything commands need, once, on the main thread, before the first
// command. The shell builds the menu afterwards and reports a failure as
// "Failed to setup app: {}".
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "lib/app_state.h"
#include "util/result.h"

// Data folder, catalog connection, schema, migrations, keyword-set move, taking back renames a
// crash cut short, thumbnails folder and its clean-up, the state, the working files of exports
// a crash cut short, and the ExifTool script location (a warning when unresolvable).
Result<std::unique_ptr<AppState>> setup_app();

// Removes the thumbnail files that is_stale_thumbnail_name picks out.
void clean_thumbnails_dir(const std::filesystem::path& dir);
