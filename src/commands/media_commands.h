// Thumbnails and previews of catalog photos. The catalog lock is held only for the one query
// that finds the photo; rendering and ExifTool runs happen on the blocking pool without it.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "commands/command.h"

// The path of the photo's thumbnail file, rendered first when it is not there.
Result<std::filesystem::path> get_thumbnail(AppState& state, int64_t photo_id);
// The JPEG bytes of the photo's preview.
Result<std::vector<uint8_t>> get_preview(CatalogMutex& catalog_mutex, int64_t photo_id);

// The bytes as a JSON array of numbers.
std::string json_byte_array(std::span<const uint8_t> bytes);

Reply cmd_get_thumbnail(CommandContext& c);
Reply cmd_get_preview(CommandContext& c);
