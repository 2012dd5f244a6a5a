/*
 * Runs numbered chains of work on threads that live for one call, each thread with its own
 * session. Workers post the number of each ended chain to a shared FinishedChains; the calling
 * thread takes the numbers one by one and runs `done` there. One entry point lets workers draw
 * numbers from an atomic counter, the other feeds them through a queue once the calling thread has
 * decided that a chain starts. Two process-wide atomics decide how many workers a call gets.
 */
#include "exiftool/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {
std::atomic<size_t> worker_override{0};
std::atomic<bool> batching{true};

// Chains the workers have finished, taken by the calling thread one at a time.
class FinishedChains {
 public:
  // Runs chain `i`; its outcome stays what the caller set before when it throws, and the
  // other chains go on.
  void run(const std::function<void(ExifToolSession&, size_t)>& work, ExifToolSession& session, size_t i) {
    try {
      work(session, i);
    } catch (...) {
    }
    // A chain that threw is posted too: the calling thread waits for one number per chain and
    // would block forever if one were missing.
    std::lock_guard lock(mutex_);
    finished_.push_back(i);
    finished_one_.notify_one();
  }

  size_t take() {
    std::unique_lock lock(mutex_);
    finished_one_.wait(lock, [&] { return !finished_.empty(); });
    size_t i = finished_.front();
    finished_.pop_front();
    return i;
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_one_;
  std::deque<size_t> finished_;
};

// Starts no more threads than chains: 3 chains with 8 workers allowed give 3 threads. Each thread
// copies `worker`, whose captures are references, so the copies share the caller's state.
template <class Worker>
std::vector<std::thread> start_workers(size_t count, Worker& worker) {
  size_t workers = exiftool_batching() ? std::min(count, exiftool_worker_count()) : 1;
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(worker);
  return threads;
}
}  // namespace

// An override of 0 means unset. hardware_concurrency may return 0 when the count is unknown, hence
// the floor of 1.
size_t exiftool_worker_count() {
  if (size_t set = worker_override.load()) return set;
  return std::max(1u, std::thread::hardware_concurrency());
}

void set_exiftool_worker_count(size_t count) { worker_override.store(count); }

void set_exiftool_batching(bool on) { batching.store(on); }
bool exiftool_batching() { return batching.load(); }

void run_exiftool_chains(size_t count, const std::function<void(ExifToolSession&, size_t)>& work,
                         const std::function<void(size_t)>& done) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  FinishedChains finished;

  auto worker = [&] {
    // The session ends with this thread, so its process ends with it too.
    ExifToolSession session;
    // Each worker draws one number past the end before it stops: 5 chains on 2 workers leave the
    // counter at 7.
    for (size_t i; (i = next.fetch_add(1)) < count;) finished.run(work, session, i);
  };
  std::vector<std::thread> threads = start_workers(count, worker);

  for (size_t seen = 0; seen < count; ++seen) done(finished.take());
  for (auto& t : threads) t.join();
}

void run_exiftool_chains_in_order(size_t count, const std::function<bool(size_t)>& may_start,
                                  const std::function<bool(size_t)>& start,
                                  const std::function<void(ExifToolSession&, size_t)>& work,
                                  const std::function<void(size_t)>& done) {
  if (count == 0) return;
  std::mutex mutex;
  std::condition_variable to_do;
  std::deque<size_t> queued;
  bool closed = false;
  FinishedChains finished;

  auto worker = [&] {
    ExifToolSession session;
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex);
        to_do.wait(lock, [&] { return closed || !queued.empty(); });
        // Empty after the wait means closed; an idle worker otherwise keeps waiting, with its
        // session open.
        if (queued.empty()) return;
        i = queued.front();
        queued.pop_front();
      }
      finished.run(work, session, i);
    }
  };
  std::vector<std::thread> threads = start_workers(count, worker);
  // However the calling thread leaves (an exception from `start` or `done` included), the
  // workers finish what they hold and end before the state they share goes away.
  struct Join {
    std::function<void()> body;
    ~Join() { body(); }
  } join{[&] {
    {
      std::lock_guard lock(mutex);
      closed = true;
      // Drops waiting chains when an exception leaves; on the normal way out the queue is already
      // empty.
      queued.clear();
    }
    to_do.notify_all();
    for (auto& t : threads) t.join();
  }};

  // Chains handed over whose end has not been taken yet. Only the calling thread touches it, so it
  // needs no lock.
  size_t running = 0;
  auto finish_one = [&] {
    size_t i = finished.take();
    --running;
    done(i);
  };
  for (size_t i = 0; i < count; ++i) {
    while (running > 0 && !may_start(i)) finish_one();
    if (!start(i)) continue;
    {
      std::lock_guard lock(mutex);
      queued.push_back(i);
    }
    ++running;
    to_do.notify_one();
  }
  while (running > 0) finish_one();
}

// Keys a, b, a give {0, 2} and {1}. try_emplace offers the next group's index, which is ignored
// when the key is already known.
std::vector<std::vector<size_t>> group_by_key(const std::vector<std::string>& keys) {
  std::vector<std::vector<size_t>> groups;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [at, inserted] = index.try_emplace(keys[i], groups.size());
    if (inserted) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}
