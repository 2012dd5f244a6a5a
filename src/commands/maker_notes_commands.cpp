/*
 * Reads a photo's maker notes in two stages: a short query under the catalog lock fetches the
 * path, make, model and orientation, then the reading runs on the blocking pool without the lock.
 * An exception from that second stage becomes an ordinary error result.
 */
#include "commands/maker_notes_commands.h"

#include <exception>

#include "util/pools.h"

namespace {

// What the reading needs of the photo's row.
struct MakerNotesSource {
  std::string path;
  std::optional<std::string> make, model;
  int64_t orientation = 1;
};

Result<MakerNotesSource> load_maker_notes_source(Catalog& catalog, int64_t photo_id) {
  auto stmt = TRY(catalog->prepare("SELECT path, make, model, orientation FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  return query_row(stmt, [](Stmt& row) -> Result<MakerNotesSource> {
    auto path = TRY(row.text(0));
    auto make = TRY(row.optional_text(1));
    auto model = TRY(row.optional_text(2));
    auto orientation = TRY(row.integer(3));
    return MakerNotesSource{std::move(path), std::move(make), std::move(model), orientation};
  });
}

}  // namespace

Result<MakerNotes> get_maker_notes(CatalogMutex& catalog_mutex, int64_t photo_id) {
  // The row is held by value, as the reading uses it after the lock is released.
  const auto row = TRY(catalog_mutex.with_lock(load_maker_notes_source, photo_id));
  try {
    return run_blocking([&] {
      // The views point into `row`, which stays alive because this call waits for the pool's
      // result.
      return read_maker_notes(row.path, row.make ? std::optional<std::string_view>(*row.make) : std::nullopt,
                              row.model ? std::optional<std::string_view>(*row.model) : std::nullopt, row.orientation);
    });
  } catch (const std::exception& e) {
    return fail(std::string("task failed: ") + e.what());
  }
}

Reply cmd_get_maker_notes(CommandContext& c) {
  auto id = TRY(c.args.integer("photoId"));
  auto notes = TRY(get_maker_notes(c.state.db, id));
  return maker_notes_to_json(notes);
}
