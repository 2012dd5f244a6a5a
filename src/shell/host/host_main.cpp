// brackenfold-host: the application without its window. The same setup, dispatcher and pools
// as the application; the shell speaks JSON lines on standard input and output instead.
//
//   in:  {"id": 1, "cmd": "get_catalog", "args": {...}}   or   {"menu": "clear_library"}
//   out: {"ready":true}, {"id":1,"ok":...}, {"id":1,"err":"..."}, {"event":"...","payload":...}

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "commands/dispatcher.h"
#include "lib/menu.h"
#include "lib/setup.h"
#include "util/json_value.h"
#include "util/json_writer.h"
#include "util/process.h"

namespace {

// Whole lines only, flushed at once, never interleaved.
void write_line(const std::string& line) {
  static std::mutex out_mutex;
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void write_reply(const JValue* id, const Reply& reply) {
  std::string line = "{\"id\":";
  line += id ? to_json_text(*id) : "null";
  if (reply) {
    line += ",\"ok\":";
    line += *reply;
  } else {
    line += ",\"err\":";
    append_json_string(line, reply.error());
  }
  line += "}";
  write_line(line);
}

// The host's main thread: runs request lines and queued main-thread work in arrival order.
class MainQueue {
 public:
  void push(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
  }
  // Runs work until `done()` holds with the queue empty.
  template <class Done>
  void run(Done done) {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return !queue_.empty() || done(); });
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }
  void wake() { wake_.notify_all(); }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

class HostShell : public Shell {
 public:
  explicit HostShell(MainQueue& main) : main_(main) {}

  void emit(std::string_view event, std::string_view payload_json) override {
    std::string line = "{\"event\":";
    append_json_string(line, event);
    line += ",\"payload\":";
    line += payload_json.empty() ? std::string_view("null") : payload_json;
    line += "}";
    write_line(line);
  }
  Status run_on_main(std::function<void()> work) override {
    main_.push(std::move(work));
    return {};
  }
  void begin_native_drag(const WindowId&, const std::vector<std::filesystem::path>&, const std::vector<uint8_t>&,
                         std::function<void(Status)> done) override {
    done(fail(std::string("unsupported window handle")));
  }

 private:
  MainQueue& main_;
};

struct InFlight {
  std::mutex mutex;
  int count = 0;
};

void handle_line(const std::string& line, AppState& state, HostShell& shell, InFlight& in_flight, MainQueue& main) {
  auto bad = [](const std::string& reason) { write_reply(nullptr, fail("bad request: " + reason)); };
  auto parsed = parse_json_value(line);
  if (!parsed) return bad(parsed.error());
  if (!parsed->is_object()) return bad("not a JSON object");
  JValue& request = *parsed;

  if (const JValue* menu = request.find("menu")) {
    if (!menu->is_string()) return bad("`menu` must be a string");
    handle_menu_event(shell, menu->text);
    return;
  }
  const JValue* id = request.find("id");
  if (!id || id->kind != JValue::Kind::Int) return bad("missing integer `id`");
  const JValue* cmd = request.find("cmd");
  if (!cmd || !cmd->is_string()) return bad("missing string `cmd`");
  JValue args;
  args.kind = JValue::Kind::Object;
  if (JValue* a = request.find("args"); a && !a->is_null()) {
    if (!a->is_object()) return bad("`args` must be an object");
    args = std::move(*a);  // the request is not needed after this: no copy of a large argument tree
  }
  if (cmd->text.starts_with("plugin:")) {
    write_reply(id, fail(std::string("not available in the headless host")));
    return;
  }

  JValue reply_id = *id;
  {
    std::lock_guard lock(in_flight.mutex);
    ++in_flight.count;
  }
  CommandRequest req;
  req.name = cmd->text;
  req.args = std::move(args);
  req.reply = [reply_id, &in_flight, &main](Reply reply) {
    write_reply(&reply_id, reply);
    {
      // Under the queue's mutex, so the main loop cannot miss the last reply's wake-up.
      std::lock_guard queue_lock(main.mutex());
      std::lock_guard lock(in_flight.mutex);
      --in_flight.count;
    }
    main.wake();
  };
  std::string name = req.name;
  if (!dispatch_command(state, shell, std::move(req))) {
    write_reply(&reply_id, fail("Command " + name + " not found"));
    std::lock_guard lock(in_flight.mutex);
    --in_flight.count;
  }
}

}  // namespace

int main() {
  ignore_file_size_signal();
  std::ios::sync_with_stdio(false);
  auto state = setup_app();
  if (!state) {
    std::fprintf(stderr, "Failed to setup app: %s\n", state.error().c_str());
    return 1;
  }
  MainQueue main;
  HostShell shell(main);
  InFlight in_flight;
  write_line("{\"ready\":true}");

  bool input_ended = false;
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      main.push([&, line] { handle_line(line, **state, shell, in_flight, main); });
    }
    main.push([&] { input_ended = true; });
  });

  main.run([&] {
    if (!input_ended) return false;
    std::lock_guard lock(in_flight.mutex);
    return in_flight.count == 0;
  });
  reader.join();
  std::fflush(stdout);
  // Worker threads are detached and may still be parked; leave without running destructors
  // under them.
  std::_Exit(0);
}
