// The catalog lock: work run under it gets the connection, and work that ends by an exception
// while holding it poisons the lock for good, whether it held a guard or ran through with_lock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "catalog/lock.h"

namespace {

CatalogMutex memory_catalog() {
  auto db = Db::open(":memory:");
  EXPECT_TRUE(db) << db.error();
  return CatalogMutex(std::move(*db));
}

Result<int64_t> answer(Catalog& catalog, int64_t added) {
  auto stmt = TRY(catalog->prepare("SELECT 40 + ?1"));
  stmt.bind(1, added);
  return query_row(stmt, [](Stmt& row) { return row.integer(0); });
}

}  // namespace

TEST(CatalogLock, WithLockRunsTheWorkAndLetsTheLockGo) {
  CatalogMutex mutex = memory_catalog();
  EXPECT_EQ(mutex.with_lock(answer, 2), Result<int64_t>(42));
  // Let go: the next lock is had at once.
  EXPECT_EQ(mutex.with_lock(answer, 3), Result<int64_t>(43));
  EXPECT_FALSE(mutex.poisoned());
}

TEST(CatalogLock, AFaultUnderTheLockPoisonsItForGood) {
  struct Case {
    const char* how;
    void (*fault)(CatalogMutex&);
  };
  const Case cases[] = {
      {"holding a guard",
       [](CatalogMutex& mutex) {
         auto guard = mutex.lock();
         ASSERT_TRUE(guard);
         throw std::runtime_error("fault inside");
       }},
      {"inside with_lock",
       [](CatalogMutex& mutex) {
         (void)mutex.with_lock([](Catalog&) -> Status { throw std::runtime_error("fault inside"); });
       }},
  };
  for (const auto& c : cases) {
    CatalogMutex mutex = memory_catalog();
    EXPECT_THROW(c.fault(mutex), std::runtime_error) << c.how;
    EXPECT_TRUE(mutex.poisoned()) << c.how;
    bool ran = false;
    Status refused = mutex.with_lock([&](Catalog&) -> Status {
      ran = true;
      return {};
    });
    EXPECT_EQ(refused, Status(fail("poisoned lock: another task failed inside"))) << c.how;
    EXPECT_FALSE(ran) << c.how;
    EXPECT_EQ(mutex.lock().error(), "poisoned lock: another task failed inside") << c.how;
  }
}

TEST(CatalogLock, AFaultAfterTheLockWasLetGoPoisonsNothing) {
  CatalogMutex mutex = memory_catalog();
  try {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
    guard->unlock();
    throw std::runtime_error("fault outside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.poisoned());
  EXPECT_EQ(mutex.with_lock(answer, 0), Result<int64_t>(40));
}
