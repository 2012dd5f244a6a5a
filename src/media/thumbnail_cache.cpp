/*
 * Builds a thumbnail's path from photo id and stored path, so a photo whose stored path changes
 * gets a new name.
 */
#include "media/thumbnail_cache.h"

#include <cstdio>
#include <system_error>

#include "util/fnv.h"

std::filesystem::path thumbnail_path(const std::filesystem::path& thumbnails_dir, int64_t photo_id,
                                     std::string_view stored_path) {
  // Sixteen zero-padded digits and the terminating null, so the hash part has a fixed length.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a_64(stored_path)));
  return thumbnails_dir / (std::to_string(photo_id) + "-" + hash + ".jpg");
}

void remove_cached_thumbnail(const std::filesystem::path& thumbnails_dir, int64_t photo_id,
                             std::string_view stored_path) {
  std::error_code ignored;
  std::filesystem::remove(thumbnail_path(thumbnails_dir, photo_id, stored_path), ignored);
}
