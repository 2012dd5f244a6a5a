// The two worker pools: results and errors come back through run_blocking, and tasks that all
// wait for blocking work at once still finish.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "util/pools.h"

TEST(Pools, RunBlockingReturnsTheResultOrTheError) {
  EXPECT_EQ(run_blocking([] { return 41 + 1; }), 42);
  EXPECT_THROW(run_blocking([]() -> int { throw std::runtime_error("disk gone"); }), std::runtime_error);
  std::atomic<bool> ran = false;
  run_blocking([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Pools, TasksWaitingOnBlockingWorkDoNotStarveEachOther) {
  // More tasks than the task pool has threads, each holding its thread until its blocking job
  // ran: finishes only because blocking work has a pool of its own.
  const unsigned tasks = 4 * std::max(2u, std::thread::hardware_concurrency());
  std::latch done(tasks);
  std::atomic<unsigned> sum = 0;
  for (unsigned i = 0; i < tasks; ++i) {
    spawn_task([&, i] {
      sum += run_blocking([i] { return i; });
      done.count_down();
    });
  }
  done.wait();
  EXPECT_EQ(sum, tasks * (tasks - 1) / 2);
}
