// Reads that run ahead: results come in item order whatever order the reads end in, a read that
// throws becomes that item's error, and no read starts beyond the window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "util/read_ahead.h"

TEST(ReadAhead, ResultsComeInItemOrderAndAThrowIsThatItemsError) {
  ReadAhead<Result<int>> reads(6, 3, 6, "failed to read", [](size_t k) -> Result<int> {
    // Earlier items take longer, so later ones end first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - k)));
    if (k == 4) throw std::runtime_error("disk gone");
    return static_cast<int>(k * 10);
  });
  for (size_t k = 0; k < 6; ++k) {
    auto r = reads.take(k);
    if (k == 4) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "failed to read: disk gone");
    } else {
      EXPECT_EQ(r, static_cast<int>(k * 10));
    }
  }
}

TEST(ReadAhead, NoReadStartsBeyondTheWindow) {
  std::atomic<size_t> furthest = 0;
  constexpr size_t window = 4;
  ReadAhead<Result<size_t>> reads(20, 2, window, "failed", [&](size_t k) -> Result<size_t> {
    size_t seen = furthest.load();
    while (k > seen && !furthest.compare_exchange_weak(seen, k)) {
    }
    return k;
  });
  for (size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(reads.take(k), k);
    // Taking item k lets reads start up to k + window, never further.
    EXPECT_LT(furthest.load(), k + 1 + window) << "after taking " << k;
  }
}
