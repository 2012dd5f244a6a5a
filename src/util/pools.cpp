#include "util/pools.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A fixed set of detached workers over one queue; lives until the process ends.
class Pool {
 public:
  explicit Pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) std::thread([this] { work(); }).detach();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

unsigned cores() { return std::max(2u, std::thread::hardware_concurrency()); }

Pool& task_pool() {
  static Pool* pool = new Pool(cores());
  return *pool;
}

Pool& blocking_pool() {
  // Blocking work waits on disks, child processes and the network: twice the cores. Image
  // decodes among it share a byte budget, so the count does not set their memory.
  static Pool* pool = new Pool(std::clamp(cores() * 2, 16u, 64u));
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { task_pool().submit(std::move(task)); }
void submit_blocking(std::function<void()> job) { blocking_pool().submit(std::move(job)); }
