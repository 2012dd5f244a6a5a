// The two worker pools of the process. Spawned commands run as tasks on the task pool; their
// slow work (renders, ExifTool reads, file moves, HTTP) runs on the blocking pool, so a task
// waiting for blocking work never starves the pool it waits on. Both start on first use.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

void spawn_task(std::function<void()> task);
void submit_blocking(std::function<void()> job);

// Runs `job` on the blocking pool and waits for its result.
template <class F>
auto run_blocking(F&& job) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  submit_blocking([promise, job = std::forward<F>(job)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        job();
        promise->set_value();
      } else {
        promise->set_value(job());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future.get();
}
