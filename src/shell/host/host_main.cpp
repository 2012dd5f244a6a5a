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
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "lib/menu.h"
#include "lib/setup.h"
#include "util/json_value.h"
#include "util/json_writer.h"

namespace {

// A request line longer than this is refused unread: far above any real request (a save of a
// whole library's edits), still a bound on what one line may make the host hold.
constexpr size_t MAX_REQUEST_LINE_BYTES = size_t(64) << 20;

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

// The top-level integer `id` of a line that does not parse as a request, as far as the reader
// got (a line cut short, nested too deep, or with a bad member after the id): the client waits
// on that id. Nested objects are skipped, not built.
class IdReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool found = false;
  int64_t id = 0;

  bool null() override { return value(std::nullopt); }
  bool boolean(bool) override { return value(std::nullopt); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override {
    return value(v <= uint64_t(INT64_MAX) ? std::optional<int64_t>(int64_t(v)) : std::nullopt);
  }
  bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
  bool string(string_t&) override { return value(std::nullopt); }
  bool binary(binary_t&) override { return value(std::nullopt); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    id_is_next_ = depth_ == 1 && k == "id";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value(std::optional<int64_t> v) {
    if (depth_ == 1 && id_is_next_) {
      found = v.has_value();
      id = v.value_or(0);
    }
    id_is_next_ = false;
    return true;
  }
  bool open() {
    // A nested value under "id" is no integer id.
    if (depth_ == 1 && id_is_next_) found = false;
    id_is_next_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  size_t depth_ = 0;
  bool id_is_next_ = false;
};

std::optional<JValue> readable_id(std::string_view line) {
  IdReader reader;
  nlohmann::json::sax_parse(line.begin(), line.end(), &reader);
  if (!reader.found) return std::nullopt;
  JValue id;
  id.kind = JValue::Kind::Int;
  id.int_value = reader.id;
  return id;
}

void bad_request(std::string_view line, const std::string& reason) {
  auto id = readable_id(line);
  write_reply(id ? &*id : nullptr, fail("bad request: " + reason));
}

void handle_line(const std::string& line, AppState& state, HostShell& shell, InFlight& in_flight, MainQueue& main) {
  auto bad = [&](const std::string& reason) { bad_request(line, reason); };
  auto parsed = parse_json_value(line);
  if (!parsed) return bad(parsed.error());
  if (!parsed->is_object()) return bad("not a JSON object");
  JValue& request = *parsed;

  if (const JValue* menu = request.find("menu")) {
    if (!menu->is_string()) return bad("`menu` must be a string");
    if (menu_event_for(menu->text).empty()) {
      std::string reason = "unknown menu item ";
      append_json_string(reason, menu->text);
      return bad(reason);
    }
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

enum class LineRead { Line, TooLong, End };

// The next line of `in` without its newline, at most `cap` bytes of it; a longer line is read
// to its end (its first `cap` bytes kept, for its id) and reported as too long.
LineRead read_line(std::istream& in, std::string& line, size_t cap) {
  line.clear();
  bool too_long = false;
  static char chunk[1 << 16];
  for (;;) {
    in.getline(chunk, sizeof chunk);
    size_t got = static_cast<size_t>(in.gcount());
    bool newline = !in.fail() && !in.eof();
    size_t bytes = newline ? got - 1 : got;
    if (line.size() + bytes > cap) {
      too_long = true;
      bytes = cap - std::min(cap, line.size());
    }
    line.append(chunk, bytes);
    if (in.fail() && !in.eof() && got == sizeof chunk - 1) {
      in.clear();  // the chunk was full: the line goes on
      continue;
    }
    if (too_long) return LineRead::TooLong;
    if (newline || got > 0) return LineRead::Line;
    return LineRead::End;
  }
}

}  // namespace

int main() {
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
    for (LineRead read; (read = read_line(std::cin, line, MAX_REQUEST_LINE_BYTES)) != LineRead::End;) {
      if (read == LineRead::TooLong) {
        // Answered in its turn, after the lines before it.
        main.push([id = readable_id(line)] {
          write_reply(id ? &*id : nullptr, fail(std::string("bad request: request line longer than 64 MiB")));
        });
        continue;
      }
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
