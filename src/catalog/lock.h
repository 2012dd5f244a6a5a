// The catalog lock: the one mutex around the one connection, the guard that holds it, and
// `Catalog`, the connection while the lock is held.
//
// Only a guard hands out a `Catalog&`, so a function that takes one can be called only under
// the lock and cannot take or let go of the lock itself: the lock rule is in its signature.
// Functions that must let the lock go in the middle of their work (ExifTool or network runs
// between catalog steps) take the mutex instead, and their steps take `Catalog&`. The storage
// helpers of catalog/ (rows, field edits, keywords, settings, schema) take a plain Db: start-up
// and migrations use them before any mutex exists, and a `Catalog&` reaches them through db().
//
// A body that ends by an exception while holding the lock poisons the mutex for the rest of
// the process, so later commands refuse to work on a connection left in an unknown state.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "catalog/db.h"
#include "util/result.h"

inline constexpr std::string_view POISONED_LOCK = "poisoned lock: another task failed inside";

class CatalogMutex;
class CatalogGuard;

// The connection while the catalog lock is held.
class Catalog {
 public:
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  Db& db() { return db_; }
  Db* operator->() { return &db_; }

 private:
  friend class CatalogMutex;
  explicit Catalog(Db db) : db_(std::move(db)) {}

  Db db_;
};

// Holds the catalog lock; the connection is reachable only through it.
class CatalogGuard {
 public:
  CatalogGuard(CatalogGuard&& other) noexcept;
  CatalogGuard& operator=(CatalogGuard&&) = delete;
  ~CatalogGuard();

  Catalog& catalog() { return *catalog_; }
  Db& db() { return catalog_->db(); }
  Db* operator->() { return &catalog_->db(); }
  // Releases the lock before the guard's end of scope; the guard's Catalog& must not be used
  // after.
  void unlock();

 private:
  friend class CatalogMutex;
  CatalogGuard(CatalogMutex* owner, Catalog* catalog);

  CatalogMutex* owner_;
  Catalog* catalog_;
  int exceptions_at_entry_;
};

class CatalogMutex {
 public:
  explicit CatalogMutex(Db db) : catalog_(std::move(db)) {}

  // Waits for the lock; fails with POISONED_LOCK once poisoned.
  Result<CatalogGuard> lock();
  bool poisoned() const { return poisoned_.load(); }

  // Runs `work(catalog, args...)` under the lock, which is let go when it returns; a lock that
  // cannot be had is the result's error. `work` returns a Result.
  template <class F, class... Args>
  auto with_lock(F&& work, Args&&... args) -> std::invoke_result_t<F, Catalog&, Args...> {
    auto guard = TRY(lock());
    return std::invoke(std::forward<F>(work), guard.catalog(), std::forward<Args>(args)...);
  }

 private:
  friend class CatalogGuard;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  Catalog catalog_;
};
