// One thread that runs work in the order it was given, one item at a time. The window runs the
// bodies of synchronous commands there, so that its loop keeps painting while a long save runs.
// The thread starts with the first item. Thread-safe; the destructor runs what is queued, then
// joins (the application leaves without destructors, so its thread just stays parked).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialThread {
 public:
  SerialThread() = default;
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;
  ~SerialThread();

  void post(std::function<void()> work);

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread thread_;                       // started under mutex_ by the first post
};
