// The thumbnail file name rule: every part that finds, deletes or embeds a cached thumbnail
// computes its name here. "{photo id}-{FNV-1a of the stored path, 16 hex digits}.jpg"
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

std::filesystem::path thumbnail_path(const std::filesystem::path& thumbnails_dir, int64_t photo_id,
                                     std::string_view stored_path);

// The temporary name of a render: the destination with "jpg" replaced by "jpg.tmp-{pid}-{counter}".
std::filesystem::path thumbnail_temp_path(const std::filesystem::path& destination, uint64_t counter);

// Thumbnail files left from older versions (named by id alone) or by interrupted writes.
bool is_stale_thumbnail_name(std::string_view name);

// Deletes the cached thumbnail; every failure (a missing file included) is ignored.
void remove_cached_thumbnail(const std::filesystem::path& thumbnails_dir, int64_t photo_id,
                             std::string_view stored_path);
