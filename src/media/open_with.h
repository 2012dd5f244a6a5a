// The open-with list: the applications the user opened photos with, newest first, at most
// OPEN_WITH_APPS_LIMIT of them, kept in the catalog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/lock.h"

inline constexpr int64_t OPEN_WITH_APPS_LIMIT = 8;

struct OpenWithApp {
  std::string path;
  std::string name;
};

Result<std::vector<OpenWithApp>> list_open_with_apps(Catalog& catalog);

// Lists `app_path` as used at `now_ns` (nanoseconds since the Unix epoch) and drops all but the
// newest OPEN_WITH_APPS_LIMIT. A path already listed keeps the name it was first given.
Status remember_open_with_app(Catalog& catalog, std::string_view app_path, int64_t now_ns);
Status remove_open_with_app(Catalog& catalog, std::string_view app_path);

// The shown name of an application path: the stem of its last component ("Preview" for
// /Applications/Preview.app), or the whole path when it has no last name component.
std::string open_with_app_name(std::string_view app_path);

// The system clock in nanoseconds since the Unix epoch; 0 for a clock set before it.
int64_t unix_time_ns();

std::string open_with_apps_json(const std::vector<OpenWithApp>& apps);
