// The memory that image decodes in flight may take together, beside the pixel cap of a single
// decode: a few bytes of header can claim a picture of a gigabyte, and six such at once must
// not take a small machine down.
//
// A decode reserves what it will hold at its peak before allocating it, and waits while that
// would pass the budget. One decode larger than the whole budget runs alone, and only when it
// leaves the machine room: one larger than a quarter of its memory is refused. When the last
// decode ends and nothing follows for two seconds, memory that the allocator still holds is
// given back to the system (malloc_trim); the process uses a few shared malloc arenas, so freed
// pictures are reused across threads.
//
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

#include "util/result.h"

class DecodeBudget {
 public:
  explicit DecodeBudget(size_t limit_bytes, size_t largest_bytes);

  // Bytes held for one decode; given back when it ends.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Reservation& operator=(Reservation&& other) noexcept {
      if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
      }
      return *this;
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { release(); }

    // Adds to what this decode holds, once its header told how much more it needs. Waits for
    // others to end first, and goes over the budget only when every holder is waiting to grow.
    Status grow(size_t bytes);
    size_t bytes() const { return bytes_; }

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget* budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    void release();
    DecodeBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  // Waits until `bytes` fit beside the decodes in flight (or none is in flight). Fails with
  // "image too large to decode ..." when it passes the largest decode this machine allows.
  Result<Reservation> reserve(size_t bytes);

  size_t limit() const;
  size_t in_use() const;
  // The most held at once since the last reset_peak (tests, benchmarks).
  size_t peak() const;
  void reset_peak();
  // For tests: another limit and largest decode. Reservations in flight stay as they are.
  void set_limits(size_t limit_bytes, size_t largest_bytes);

 private:
  // Waits until `bytes` more may be held; `total` is what the decode would then hold.
  Status admit(std::unique_lock<std::mutex>& lock, size_t bytes, size_t total, bool growing);
  void give_back(size_t bytes);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  size_t limit_;          // guarded by mutex_
  size_t largest_;        // guarded by mutex_
  size_t in_use_ = 0;     // guarded by mutex_
  size_t peak_ = 0;       // guarded by mutex_
  unsigned holders_ = 0;  // guarded by mutex_
  unsigned growing_ = 0;  // guarded by mutex_: holders waiting in grow
};

// The one budget of the process: a quarter of physical memory, at most 320 MiB.
DecodeBudget& decode_budget();
