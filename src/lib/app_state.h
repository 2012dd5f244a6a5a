// The one managed state of the process: the catalog connection behind its mutex and the
// thumbnails folder. Created by setup_app and alive until the process ends.
//
// Locking: every use of the connection goes through CatalogMutex::lock(). A body that ends by an
// exception while holding the lock poisons the mutex for the rest of the process, so later
// commands refuse to work on a connection left in an unknown state.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>

#include "catalog/db.h"
#include "util/result.h"

inline constexpr std::string_view POISONED_LOCK = "poisoned lock: another task failed inside";

class CatalogMutex;

// Holds the catalog lock; the connection is reachable only through it.
class CatalogGuard {
 public:
  CatalogGuard(CatalogGuard&& other) noexcept;
  CatalogGuard& operator=(CatalogGuard&&) = delete;
  ~CatalogGuard();

  Db& db() { return *db_; }
  Db* operator->() { return db_; }
  // Releases the lock before the guard's end of scope.
  void unlock();

 private:
  friend class CatalogMutex;
  CatalogGuard(CatalogMutex* owner, Db* db);

  CatalogMutex* owner_;
  Db* db_;
  int exceptions_at_entry_;
};

class CatalogMutex {
 public:
  explicit CatalogMutex(Db db) : db_(std::move(db)) {}

  // Waits for the lock; fails with POISONED_LOCK once poisoned.
  Result<CatalogGuard> lock();
  bool poisoned() const { return poisoned_.load(); }

 private:
  friend class CatalogGuard;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  Db db_;
};

struct AppState {
  CatalogMutex db;
  std::filesystem::path thumbnails_dir;
};
