// Reads that run ahead of the one who takes their results in order: the scan reads batches of
// photos with ExifTool on the blocking pool while it stores earlier batches in the catalog.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/pools.h"
#include "util/result.h"

// Runs `read` for every item on the blocking pool. At most `running_limit` reads run at once;
// finished ones wait to be taken in item order without holding a slot, so a slow item at the
// front does not keep the others from running. Reads start at most `window` items ahead of the
// one taken last, which bounds what waits in memory. The destructor waits for the reads begun.
// R is a Result; a read that throws gives `failure` with the exception's text.
template <class R>
class ReadAhead {
 public:
  using Read = std::function<R(size_t item)>;

  ReadAhead(size_t item_count, size_t running_limit, size_t window, std::string failure, Read read)
      : state_(std::make_shared<State>()) {
    state_->results.resize(item_count);
    state_->failure = std::move(failure);
    state_->running_limit = std::max<size_t>(1, running_limit);
    state_->window = std::max(state_->running_limit, window);
    state_->read = std::move(read);
  }
  ReadAhead(const ReadAhead&) = delete;
  ~ReadAhead() {
    std::unique_lock lock(state_->mutex);
    state_->stopped = true;
    state_->changed.wait(lock, [&] { return state_->running == 0; });
  }

  // Item k's result, once read; k counts up from 0, one call each.
  R take(size_t k) {
    std::unique_lock lock(state_->mutex);
    state_->taken = k;
    start_reads(state_);
    state_->changed.wait(lock, [&] { return state_->results[k].has_value(); });
    R result = std::move(*state_->results[k]);
    state_->results[k].reset();
    state_->taken = k + 1;
    start_reads(state_);
    return result;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<R>> results;
    Read read;
    std::string failure;  // the error of a read that threw
    size_t running_limit = 1;
    size_t window = 1;
    size_t running = 0;
    size_t next = 0;   // the next item to start
    size_t taken = 0;  // items before this one have been taken
    bool stopped = false;
  };

  // Called with the mutex held, by the taker and by each read as it ends.
  static void start_reads(const std::shared_ptr<State>& state) {
    while (!state->stopped && state->next < state->results.size() && state->running < state->running_limit &&
           state->next < state->taken + state->window) {
      size_t k = state->next++;
      ++state->running;
      submit_blocking([state, k] {
        R result = run_read(*state, k);
        std::lock_guard lock(state->mutex);
        state->results[k] = std::move(result);
        --state->running;
        start_reads(state);
        state->changed.notify_all();
      });
    }
  }

  static R run_read(State& state, size_t k) {
    try {
      return state.read(k);
    } catch (const std::exception& e) {
      return fail(state.failure + ": " + e.what());
    } catch (...) {
      return fail(state.failure);
    }
  }

  std::shared_ptr<State> state_;
};
