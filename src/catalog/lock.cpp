/*
 * Hands out exclusive access to the catalog and refuses it once a guard was released by an
 * exception's unwinding.
 */
#include "catalog/lock.h"

#include <exception>

Result<CatalogGuard> CatalogMutex::lock() {
  mutex_.lock();
  if (poisoned_.load()) {
    mutex_.unlock();
    return fail(std::string(POISONED_LOCK));
  }
  return CatalogGuard(this, &catalog_);
}

CatalogGuard::CatalogGuard(CatalogMutex* owner, Catalog* catalog)
    : owner_(owner), catalog_(catalog), exceptions_at_entry_(std::uncaught_exceptions()) {}

CatalogGuard::CatalogGuard(CatalogGuard&& other) noexcept
    : owner_(other.owner_), catalog_(other.catalog_), exceptions_at_entry_(other.exceptions_at_entry_) {
  other.owner_ = nullptr;
}

void CatalogGuard::unlock() {
  if (!owner_) return;
  // Only exceptions newer than the guard count. The flag is set before the mutex opens, so the
  // next waiter sees it.
  if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_.store(true);
  owner_->mutex_.unlock();
  owner_ = nullptr;
}

CatalogGuard::~CatalogGuard() { unlock(); }
