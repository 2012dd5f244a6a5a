/*
 * Builds the names of cached thumbnails and of their temporary files, and recognises leftovers by
 * name alone, without looking at the file.
 */
#include "media/thumbnail_cache.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "util/fnv.h"
#include "util/format.h"

std::filesystem::path thumbnail_path(const std::filesystem::path& thumbnails_dir, int64_t photo_id,
                                     std::string_view stored_path) {
  // Sixteen hex digits and the terminator; zero padding keeps the length fixed.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a_64(stored_path)));
  return thumbnails_dir / (std::to_string(photo_id) + "-" + hash + ".jpg");
}

void remove_cached_thumbnail(const std::filesystem::path& thumbnails_dir, int64_t photo_id,
                             std::string_view stored_path) {
  std::error_code ignored;
  std::filesystem::remove(thumbnail_path(thumbnails_dir, photo_id, stored_path), ignored);
}

std::filesystem::path thumbnail_temp_path(const std::filesystem::path& destination, uint64_t counter) {
  std::filesystem::path temp = destination;
  // Only the extension changes, so the temporary file sits beside its destination: "7-ab.jpg"
  // becomes "7-ab.jpg.tmp-501-3" for pid 501 and counter 3.
  temp.replace_extension(fmt(".jpg.tmp-{}-{}", static_cast<long long>(::getpid()), counter));
  return temp;
}

bool is_stale_thumbnail_name(std::string_view name) {
  constexpr std::string_view ext = ".jpg";
  // "12.jpg" is stale, while the dash in a current name fails the digit test. The length test
  // excludes a bare ".jpg", whose empty stem would pass.
  if (name.size() > 4 && name.ends_with(ext)) {
    auto stem = name.substr(0, name.size() - ext.size());
    bool digits = true;
    for (char c : stem) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
  }
  return name.find(".jpg.tmp-") != std::string_view::npos;
}
