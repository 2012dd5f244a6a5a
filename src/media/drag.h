// Dragging photo files out of the window. The command's task does the catalog queries and
// file checks; the icon is made and the outcome awaited on the blocking pool; the drag itself
// starts on the main thread through the shell, which reports back exactly once over a
// one-shot channel. The main thread never waits for the command.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/app_state.h"
#include "shell/shell.h"
#include "util/result.h"

inline constexpr uint32_t DRAG_ICON_SIZE = 96;

// Files that exist, in order, then (when asked) the existing sidecars of those files.
std::vector<std::filesystem::path> collect_drag_files(const std::vector<std::filesystem::path>& photo_paths,
                                                      bool include_sidecars);

// PNG bytes of the thumbnail scaled into 96 x 96, or of a 96 x 72 placeholder when the
// thumbnail cannot be read. Blocks: run it on the blocking pool.
std::vector<uint8_t> make_drag_icon(const std::filesystem::path& thumbnail);

// One outcome travelling from the main thread to the waiting command. A sender dropped
// without sending closes the channel.
class DragChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<DragChannel> channel) : channel_(std::move(channel)) {}
    Sender(const Sender&) = delete;
    ~Sender();
    void send(Status outcome);

   private:
    std::shared_ptr<DragChannel> channel_;
    bool sent_ = false;
  };

  // Blocks until the outcome arrives; "receiving on a closed channel" when the sender is gone
  // without sending.
  Status receive();

 private:
  void deliver(std::optional<Status> outcome);
  std::mutex mutex_;
  std::condition_variable ready_;
  bool done_ = false;
  std::optional<Status> outcome_;
};

Status wait_drag_result(const std::shared_ptr<DragChannel>& receiver);

// Replies once the drag has begun (not when it ends).
Status start_photo_drag(AppState& state, Shell& shell, const WindowId& window, const std::vector<int64_t>& photo_ids,
                        bool include_sidecars);
