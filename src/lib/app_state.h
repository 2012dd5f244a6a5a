// The one managed state of the process: the catalog connection behind its mutex and the
// thumbnails folder. Created by setup_app and alive until the process ends.
//
// Locking: every use of the connection goes through the catalog mutex (catalog/lock.h).
#pragma once

#include <filesystem>

#include "catalog/lock.h"

struct AppState {
  CatalogMutex db;
  std::filesystem::path thumbnails_dir;
};
