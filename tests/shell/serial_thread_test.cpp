// The window's serial command thread: work runs off the posting thread, in the order posted, one
// item at a time, also when items come from several threads or from inside a running item.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/serial_thread.h"

namespace {

TEST(SerialThread, RunsWorkInOrderOneAtATimeOffThePostingThread) {
  std::mutex mutex;
  std::vector<int> ran;
  std::atomic<int> running = 0, overlapped = 0, on_poster = 0;
  const auto poster = std::this_thread::get_id();
  {
    SerialThread serial;
    auto item = [&](int n) {
      return [&, n] {
        if (running.fetch_add(1) > 0) ++overlapped;
        if (std::this_thread::get_id() == poster) ++on_poster;
        // Long enough that an overlap would show.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        {
          std::lock_guard lock(mutex);
          ran.push_back(n);
        }
        --running;
      };
    };
    for (int n = 0; n < 20; ++n) serial.post(item(n));
    // Posted from inside an item: runs after everything queued before it.
    serial.post([&] { serial.post(item(100)); });
    for (int n = 20; n < 40; ++n) serial.post(item(n));
    std::thread other([&] {
      for (int n = 200; n < 220; ++n) serial.post(item(n));
    });
    other.join();
  }  // the destructor runs what is queued

  EXPECT_EQ(overlapped, 0);
  EXPECT_EQ(on_poster, 0);
  ASSERT_EQ(ran.size(), 61u);
  std::vector<int> mine, theirs;
  for (int n : ran) (n >= 200 ? theirs : mine).push_back(n);
  std::vector<int> expected_mine, expected_theirs;
  for (int n = 0; n < 40; ++n) expected_mine.push_back(n);
  for (int n = 200; n < 220; ++n) expected_theirs.push_back(n);
  // The item posted from inside comes after those queued before its poster ran.
  auto inner = std::find(mine.begin(), mine.end(), 100);
  ASSERT_NE(inner, mine.end());
  EXPECT_GE(inner - mine.begin(), 20);
  mine.erase(inner);
  EXPECT_EQ(mine, expected_mine);
  EXPECT_EQ(theirs, expected_theirs);
}

}  // namespace
