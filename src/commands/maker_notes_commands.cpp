#include "commands/maker_notes_commands.h"

#include <exception>

#include "util/pools.h"

Result<MakerNotes> get_maker_notes(AppState& state, int64_t photo_id) {
  std::string path;
  std::optional<std::string> make, model;
  int64_t orientation = 1;
  {
    auto guard = TRY(state.db.lock());
    auto stmt = TRY(guard->prepare("SELECT path, make, model, orientation FROM photos WHERE id = ?1"));
    stmt.bind(1, photo_id);
    TRY_VOID(query_row(stmt, [&](Stmt& row) -> Status {
      path = TRY(row.text(0));
      make = TRY(row.optional_text(1));
      model = TRY(row.optional_text(2));
      orientation = TRY(row.integer(3));
      return {};
    }));
  }
  try {
    return run_blocking([&] {
      return read_maker_notes(path, make ? std::optional<std::string_view>(*make) : std::nullopt,
                              model ? std::optional<std::string_view>(*model) : std::nullopt, orientation);
    });
  } catch (const std::exception& e) {
    return fail(std::string("task failed: ") + e.what());
  }
}

Reply cmd_get_maker_notes(CommandContext& c) {
  auto id = TRY(c.args.integer("photoId"));
  auto notes = TRY(get_maker_notes(c.state, id));
  return maker_notes_to_json(notes);
}
