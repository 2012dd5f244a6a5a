/*
 * Keeps the open-with list in the catalog table open_with_apps, one row per path, and turns it
 * into JSON. Remembering an application inserts or refreshes its row and then prunes the table, so
 * listing needs no limit of its own.
 */
#include "media/open_with.h"

#include <chrono>

#include "util/json_writer.h"

Result<std::vector<OpenWithApp>> list_open_with_apps(Catalog& catalog) {
  auto stmt = TRY(catalog->prepare("SELECT path, name FROM open_with_apps ORDER BY last_used_at DESC"));
  std::vector<OpenWithApp> apps;
  while (TRY(stmt.step())) {
    auto path = TRY(stmt.text(0));
    auto name = TRY(stmt.text(1));
    apps.push_back({std::move(path), std::move(name)});
  }
  return apps;
}

Status remember_open_with_app(Catalog& catalog, std::string_view app_path, int64_t now_ns) {
  auto insert =
      TRY(catalog->prepare("INSERT INTO open_with_apps (path, name, last_used_at) VALUES (?1, ?2, ?3)\n"
                           "         ON CONFLICT(path) DO UPDATE SET last_used_at = excluded.last_used_at"));
  insert.bind(1, app_path).bind(2, open_with_app_name(app_path)).bind(3, now_ns);
  TRY_VOID(insert.run());
  // Runs after the insert so that the new row takes part in the ranking: with 8 rows listed, a
  // ninth and newest path pushes out the oldest.
  auto prune =
      TRY(catalog->prepare("DELETE FROM open_with_apps WHERE path NOT IN ("
                           "SELECT path FROM open_with_apps ORDER BY last_used_at DESC LIMIT ?1"
                           ")"));
  prune.bind(1, OPEN_WITH_APPS_LIMIT);
  return prune.run();
}

Status remove_open_with_app(Catalog& catalog, std::string_view app_path) {
  auto stmt = TRY(catalog->prepare("DELETE FROM open_with_apps WHERE path = ?1"));
  stmt.bind(1, app_path);
  return stmt.run();
}

std::string open_with_app_name(std::string_view app_path) {
  // The last component, with empty and "." components skipped as path iteration does.
  std::string_view last;
  size_t at = 0;
  // The last part ends at the string's size, which sets `at` one past it and stops the loop. A
  // trailing slash only adds an empty part, so "/Applications/Preview.app/" still ends in
  // "Preview.app".
  while (at <= app_path.size()) {
    size_t slash = app_path.find('/', at);
    if (slash == std::string_view::npos) slash = app_path.size();
    std::string_view part = app_path.substr(at, slash - at);
    if (!part.empty() && part != ".") last = part;
    at = slash + 1;
  }
  if (last.empty() || last == "..") return std::string(app_path);
  // Only the last extension goes: "a.b.app" becomes "a.b". A leading dot doesn't start an
  // extension, so ".tool" stays whole.
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

int64_t unix_time_ns() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<int64_t>(ns);
}

std::string open_with_apps_json(const std::vector<OpenWithApp>& apps) {
  JsonWriter w(16 + apps.size() * 80);
  w.object_array(apps, [&](const OpenWithApp& app) {
    w.field("path", app.path);
    w.field("name", app.name);
  });
  return w.take();
}
