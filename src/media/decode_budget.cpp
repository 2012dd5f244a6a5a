#include "media/decode_budget.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "util/format.h"

namespace {

constexpr size_t MiB = size_t(1) << 20;

size_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? size_t(pages) * size_t(page) : size_t(1024) * MiB;
}

// Gives freed memory back to the system once decoding has been idle for a moment: glibc keeps
// freed blocks in per-thread arenas, where they would stay resident after a burst of previews.
class IdleTrim {
 public:
  static IdleTrim& instance() {
    static IdleTrim* trim = new IdleTrim;  // lives until the process ends, like the pools
    return *trim;
  }
  void busy() {
    std::lock_guard lock(mutex_);
    ++generation_;
    idle_ = false;
  }
  void idle() {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      idle_ = true;
    }
    wake_.notify_one();
  }

 private:
  IdleTrim() {
    std::thread([this] { run(); }).detach();
  }
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return idle_; });
      const uint64_t seen = generation_;
      if (wake_.wait_for(lock, std::chrono::seconds(2), [&] { return generation_ != seen; })) continue;
      idle_ = false;
      lock.unlock();
      ::malloc_trim(0);
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t generation_ = 0;  // guarded by mutex_
  bool idle_ = false;        // guarded by mutex_
};

// glibc gives each thread of a busy process an arena of its own (up to 8 per core), and memory
// freed in one is never reused by the others: a burst of decodes moving across the blocking
// pool's threads would leave a freed picture in each. A few shared arenas reuse it instead.
// Set before main, while no other thread exists yet.
const bool FEW_ARENAS = ::mallopt(M_ARENA_MAX, 4) == 1;

// Blocks of 4 MB and more (files read whole, pictures, sampled previews) are mapped on
// their own and go back to the system when freed. Left to itself, glibc raises this threshold
// to the largest block freed so far, and then keeps every later file-sized block in an arena,
// where the blocks of a burst of previews stay resident side by side.
const bool BIG_BLOCKS_MAPPED = ::mallopt(M_MMAP_THRESHOLD, 4 << 20) == 1;

}  // namespace

DecodeBudget::DecodeBudget(size_t limit_bytes, size_t largest_bytes) : limit_(limit_bytes), largest_(largest_bytes) {}

Status DecodeBudget::admit(std::unique_lock<std::mutex>& lock, size_t bytes, size_t total, bool growing) {
  if (total > largest_) return fail(fmt("image too large to decode ({} MB needed)", (total + MiB - 1) / MiB));
  if (growing) ++growing_;
  // A newcomer waits while anyone waits to grow, so holders finish first. A grower goes over
  // the budget only when every holder waits to grow: then nobody would give memory back.
  changed_.wait(lock, [&] {
    if (in_use_ + bytes <= limit_) return growing || growing_ == 0;
    if (growing) return growing_ == holders_;
    return holders_ == 0;
  });
  if (growing) --growing_;
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
  return {};
}

Result<DecodeBudget::Reservation> DecodeBudget::reserve(size_t bytes) {
  IdleTrim& trim = IdleTrim::instance();
  std::unique_lock lock(mutex_);
  TRY_VOID(admit(lock, bytes, bytes, false));
  if (holders_++ == 0) trim.busy();
  return Reservation(this, bytes);
}

Status DecodeBudget::Reservation::grow(size_t bytes) {
  if (!budget_ || bytes == 0) return {};
  std::unique_lock lock(budget_->mutex_);
  TRY_VOID(budget_->admit(lock, bytes, bytes_ + bytes, true));
  bytes_ += bytes;
  return {};
}

void DecodeBudget::Reservation::release() {
  if (budget_) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

void DecodeBudget::give_back(size_t bytes) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
    last = --holders_ == 0;
  }
  changed_.notify_all();
  if (last) IdleTrim::instance().idle();
}

size_t DecodeBudget::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

size_t DecodeBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

size_t DecodeBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void DecodeBudget::reset_peak() {
  std::lock_guard lock(mutex_);
  peak_ = in_use_;
}

void DecodeBudget::set_limits(size_t limit_bytes, size_t largest_bytes) {
  {
    std::lock_guard lock(mutex_);
    limit_ = limit_bytes;
    largest_ = largest_bytes;
  }
  changed_.notify_all();
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(std::min(physical_memory() / 4, 320 * MiB), physical_memory() / 4);
  return budget;
}
