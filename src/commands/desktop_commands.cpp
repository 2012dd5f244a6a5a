/*
 * Command bodies for saving text files, keeping the open-with list and dragging photos out. The
 * three open-with commands share one helper that applies a change and returns the list that
 * results. Each body decodes its arguments before it touches the catalog or the disk.
 */
#include "commands/desktop_commands.h"

#include "commands/replies.h"
#include "media/drag.h"
#include "media/open_with.h"
#include "util/files.h"
#include "util/json_writer.h"

namespace fs = std::filesystem;

Status write_text_file(const fs::path& path, std::string_view content) {
  if (auto written = write_whole_file(path, content); !written) return fail("couldn't write file: " + written.error());
  return {};
}

Reply cmd_write_text_file(CommandContext& c) {
  auto path = TRY(c.args.text("path"));
  auto content = TRY(c.args.text("content"));
  return reply_null(write_text_file(fs::path(path), content));
}

namespace {

// The open-with list as it is after `change`, which runs under the same lock.
template <class Change>
Reply open_with_apps_after(CommandContext& c, Change change) {
  // Change and listing share one hold of the lock, so no other holder can alter the list between
  // them. A failed change returns its error before the list is read, and the JSON is built after
  // the lock is released.
  auto apps = TRY(c.state.db.with_lock([&](Catalog& catalog) -> Result<std::vector<OpenWithApp>> {
    TRY_VOID(change(catalog));
    return list_open_with_apps(catalog);
  }));
  return open_with_apps_json(apps);
}

}  // namespace

Reply cmd_get_open_with_apps(CommandContext& c) {
  // A plain read is a change that does nothing.
  return open_with_apps_after(c, [](Catalog&) { return Status(); });
}

Reply cmd_remember_open_with_app(CommandContext& c) {
  auto app_path = TRY(c.args.text("appPath"));
  return open_with_apps_after(
      c, [&](Catalog& catalog) { return remember_open_with_app(catalog, app_path, unix_time_ns()); });
}

Reply cmd_remove_open_with_app(CommandContext& c) {
  auto app_path = TRY(c.args.text("appPath"));
  return open_with_apps_after(c, [&](Catalog& catalog) { return remove_open_with_app(catalog, app_path); });
}

Reply cmd_start_photo_drag(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  auto include_sidecars = TRY(c.args.flag("includeSidecars"));
  return reply_null(start_photo_drag(c.state, c.shell, c.window, ids, include_sidecars));
}
