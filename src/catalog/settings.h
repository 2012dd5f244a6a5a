// The settings store: text values by text key in app_settings. Callers hold the catalog lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalog/db.h"

Status set_setting(Db& db, std::string_view key, std::string_view value);
// Nothing for an absent key, and also for any failure to read it.
std::optional<std::string> get_setting(Db& db, std::string_view key);
Status delete_setting(Db& db, std::string_view key);
