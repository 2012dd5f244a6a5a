// The small interface the backend sees of its shell (the GTK window or the headless host):
// emit events to the page, run work on the main thread, start a native drag. Backend code
// never includes a GTK or WebKit header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

// Names the window a command came from ("main" for the one application window).
using WindowId = std::string;

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends an event with its JSON payload ("null" for none) to every listener of every window.
  // Safe from any thread. Failures are ignored, as nobody could act on them.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;

  // Queues `work` on the main thread. Fails when the shell cannot queue it.
  virtual Status run_on_main(std::function<void()> work) = 0;

  // Runs the body of a synchronous command. Bodies given here run one at a time, in the order
  // given. By default at once on the calling thread; the window runs them on its one serial
  // command thread instead, so that its loop keeps painting while a long save runs. A body
  // that must touch the window hops to the main thread and waits there (never the reverse:
  // the main thread never waits for a command body).
  virtual void run_command(std::function<void()> body) { body(); }

  // On the main thread: starts dragging `files` out of `window` with `icon_png` as the drag
  // image, and calls `done` exactly once with the outcome of starting the drag.
  virtual void begin_native_drag(const WindowId& window, const std::vector<std::filesystem::path>& files,
                                 const std::vector<uint8_t>& icon_png, std::function<void(Status)> done) = 0;
};
