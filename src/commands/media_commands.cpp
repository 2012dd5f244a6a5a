/*
 * Serves a photo's thumbnail as a file path and its preview as a JSON array of bytes. Both look up
 * the path and orientation under the catalog lock, release it, and do the slow work on the
 * blocking pool.
 */
#include "commands/media_commands.h"

#include <array>
#include <cstring>

#include "media/thumbnails.h"
#include "util/json_writer.h"
#include "util/pools.h"
#include "util/process.h"

namespace {

struct PhotoSource {
  std::string path;
  int64_t orientation = 1;
};

Result<PhotoSource> load_photo_source(Catalog& catalog, int64_t photo_id) {
  auto stmt = TRY(catalog->prepare("SELECT path, orientation FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  return query_row(stmt, [](Stmt& row) -> Result<PhotoSource> {
    auto path = TRY(row.text(0));
    auto orientation = TRY(row.integer(1));
    return PhotoSource{std::move(path), orientation};
  });
}

// Runs `job` on the blocking pool; an exception there becomes the reply text.
template <class F>
auto on_blocking_pool(F&& job) -> std::invoke_result_t<F> {
  try {
    // The jobs capture the caller's locals by reference, which holds because the result is awaited
    // here.
    return run_blocking(std::forward<F>(job));
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace

Result<std::filesystem::path> get_thumbnail(AppState& state, int64_t photo_id) {
  const PhotoSource photo = TRY(state.db.with_lock(load_photo_source, photo_id));
  const std::filesystem::path dir = state.thumbnails_dir;
  return on_blocking_pool([&]() { return ensure_thumbnail(dir, photo_id, photo.path, photo.orientation); });
}

Result<std::vector<uint8_t>> get_preview(CatalogMutex& catalog_mutex, int64_t photo_id) {
  const PhotoSource photo = TRY(catalog_mutex.with_lock(load_photo_source, photo_id));
  return on_blocking_pool([&]() { return extract_preview(std::filesystem::path(photo.path), photo.orientation); });
}

std::string json_byte_array(std::span<const uint8_t> bytes) {
  // Each byte as its decimal digits and a comma, from a table built once.
  static const auto table = [] {
    std::array<std::array<char, 4>, 256> t{};
    for (int i = 0; i < 256; ++i) {
      auto text = std::to_string(i);
      // The fourth char holds the digit count: 7 is stored as {'7', 0, 0, 1} and 255 as {'2', '5',
      // '5', 3}.
      t[i] = {0, 0, 0, char(text.size())};
      for (size_t k = 0; k < text.size(); ++k) t[i][k] = text[k];
    }
    return t;
  }();
  // Four chars per byte cover three digits and a comma, and two more the brackets.
  std::string out(bytes.size() * 4 + 2, '\0');
  char* p = out.data();
  *p++ = '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) *p++ = ',';
    const auto& digits = table[bytes[i]];
    // Copying a fixed three chars avoids a variable length; p advances by the real count, so the
    // next write covers the padding.
    std::memcpy(p, digits.data(), 3);
    p += digits[3];
  }
  *p++ = ']';
  // Cuts the unused tail: bytes {7, 255} reserve 10 chars and keep the 7 of "[7,255]".
  out.resize(size_t(p - out.data()));
  return out;
}

Reply cmd_get_thumbnail(CommandContext& c) {
  const int64_t photo_id = TRY(c.args.integer("photoId"));
  const auto path = TRY(get_thumbnail(c.state, photo_id));
  std::string out;
  // A path may hold bytes that are not UTF-8, which a JSON string can't carry.
  append_json_string(out, utf8_lossy(path.string()));
  return out;
}

Reply cmd_get_preview(CommandContext& c) {
  const int64_t photo_id = TRY(c.args.integer("photoId"));
  return json_byte_array(TRY(get_preview(c.state.db, photo_id)));
}
