#include "exiftool/session.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "exiftool/batch.h"
#include "exiftool/runner.h"
#include "lib/export_leftovers.h"
#include "util/ascii.h"

namespace {

std::atomic<long long> session_serial{0};

bool perl_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':';
}

// ExifTool tidies plain argument lines that look like "-TAG = VALUE": it drops white space
// before the "=" and one space after it. Such lines must go in the C-string form.
bool tidied_as_assignment(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t i = 1;
  while (i < arg.size() && word_char(arg[i])) ++i;
  if (i == 1) return false;
  auto eq = arg.find('=', i);
  if (eq == std::string_view::npos) return false;
  // In "-Title =x" the name ends at index 6, where the loop finds a space before the "=" at 7;
  // "-Title= x" is caught by the last test. Only the first "=" counts, so "-Title=a = b" stays
  // plain.
  for (size_t k = i; k < eq; ++k) {
    if (perl_space(arg[k])) return true;
  }
  return eq + 1 < arg.size() && arg[eq + 1] == ' ';
}

// Options that steer the argument file itself cannot be carried inside it.
bool steers_argfile(std::string_view arg) {
  std::string lower;
  for (char c : arg) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "-stay_open" || lower == "-@" || lower == "-common_args" || lower == "-config") return true;
  if (!lower.starts_with("-execute")) return false;
  return lower.find_first_not_of("0123456789", 8) == std::string::npos;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a send to a process that has gone return an error instead of raising
    // SIGPIPE. A send may take only part of the data, hence the loop.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Where `line` (with its line break) stands alone on a line of `text`, or npos.
size_t find_line(const std::string& text, std::string_view line) {
  size_t at = 0;
  while ((at = text.find(line, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') return at;
    ++at;
  }
  return std::string::npos;
}

std::atomic<long long> stall_override_ms{0};

// Options whose next argument is a value, not a file to process.
bool takes_value(std::string_view arg) {
  std::string lower = ascii_lower(arg);
  for (const char* o : {"-o",       "-out",    "-tagsfromfile", "-d",     "-sep", "-charset",        "-api",
                        "-w",       "-p",      "-if",           "-ext",   "-x",   "-userparam",      "-fileorder",
                        "-srcfile", "-geotag", "-lang",         "-efile", "-c",   "-globaltimeshift"}) {
    if (lower == o) return true;
  }
  return false;
}

bool writes_tags(std::string_view arg) {
  std::string lower = ascii_lower(arg);
  if (lower == "-o" || lower == "-out" || lower == "-tagsfromfile" || lower.starts_with("-overwrite_original")) {
    return true;
  }
  return lower.size() > 1 && lower[0] == '-' && lower.find('=') != std::string::npos;
}

bool regular_file(const std::filesystem::path& path, uint64_t* size = nullptr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// What /proc shows of a process and of what it started (a wrapper's ExifTool works in a child):
// the CPU time used so far, in clock ticks, and whether one of them is running, waiting for a
// CPU or waiting on the disk. Either means the section is not stuck.
struct Activity {
  long long ticks = 0;
  bool busy = false;
  bool operator==(const Activity&) const = default;
};

void add_activity(int pid, int depth, Activity& activity) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return;
  // After the command name: state (field 3) ... utime (14), stime (15).
  std::string_view rest = std::string_view(stat).substr(close + 2);
  activity.busy = activity.busy || rest[0] == 'R' || rest[0] == 'D';
  for (int field = 3; field <= 15 && !rest.empty(); ++field) {
    size_t space = std::min(rest.find(' '), rest.size());
    if (field >= 14) {
      long long value = 0;
      std::from_chars(rest.data(), rest.data() + space, value);
      activity.ticks += value;
    }
    rest.remove_prefix(std::min(space + 1, rest.size()));
  }
  if (depth >= 4) return;
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int child; children >> child;) add_activity(child, depth + 1, activity);
}

Activity activity_of(int pid) {
  Activity activity;
  add_activity(pid, 0, activity);
  return activity;
}

// An argument beyond the system's limit for one command-line argument cannot start a separate
// run.
constexpr size_t ARGUMENT_LIMIT = 32 * 4096;

// Files holding the values of long assignments for one command, removed with it.
class ValueFiles {
 public:
  ValueFiles() = default;
  ValueFiles(const ValueFiles&) = delete;
  ~ValueFiles() {
    for (const auto& path : paths_) ::unlink(path.c_str());
  }
  // A file holding exactly `value`, or nothing when none can be written.
  std::optional<std::string> hold(std::string_view value) {
    // A name marked as this process's: the next start removes the file after a kill.
    std::string path;
    int fd = create_value_file(path);
    if (fd < 0) return std::nullopt;
    paths_.push_back(path);
    bool whole = true;
    while (!value.empty() && whole) {
      ssize_t n = ::write(fd, value.data(), value.size());
      if (n < 0 && errno == EINTR) continue;
      whole = n > 0;
      if (whole) value.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
    if (!whole) return std::nullopt;
    return path;
  }

 private:
  std::vector<std::string> paths_;
};

// "-TAG=VALUE" and "-TAG+=VALUE" over the limit become "-TAG<=FILE" and "-TAG+<=FILE", which
// ExifTool reads byte for byte from the file: an edit of any length is carried by the save.
std::vector<std::string> carry_long_values(const std::vector<std::string>& args, ValueFiles& files) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    size_t eq = arg.size() >= ARGUMENT_LIMIT ? arg.find('=') : std::string::npos;
    size_t tag_end = eq != std::string::npos && eq > 1 && arg[eq - 1] == '+' ? eq - 1 : eq;
    bool assignment = tag_end != std::string::npos && tag_end > 1 && arg[0] == '-' &&
                      std::all_of(arg.begin() + 1, arg.begin() + static_cast<std::ptrdiff_t>(tag_end), word_char);
    std::optional<std::string> file;
    if (assignment) file = files.hold(std::string_view(arg).substr(eq + 1));
    out.push_back(file ? arg.substr(0, eq) + "<=" + *file : arg);
  }
  return out;
}

}  // namespace

// What a section works on: the name it is reported by, and the temporary files that were not
// there when it started (so any found there after a failure is this process's).
struct ExifToolSession::SectionFiles {
  std::string target;  // file name only; empty when the section names no file
  bool writes = false;
  uint64_t largest = 0;
  std::vector<std::filesystem::path> new_temps;

  explicit SectionFiles(const std::vector<std::string>& args) {
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
      const auto& arg = args[i];
      writes = writes || writes_tags(arg);
      bool value = i > 0 && takes_value(args[i - 1]);
      if (value && (ascii_iequals(args[i - 1], "-o") || ascii_iequals(args[i - 1], "-out"))) output = arg;
      if (arg.empty() || (arg[0] == '-' && !value) || (value && output != arg)) continue;
      std::filesystem::path path(arg);
      if (!value) target = path.filename().string();
      uint64_t size = 0;
      if (regular_file(path, &size)) largest = std::max(largest, size);
      auto temp = exiftool_temp_path(path);
      if (!regular_file(temp)) new_temps.push_back(std::move(temp));
    }
    if (!output.empty()) target = std::filesystem::path(output).filename().string();
  }

  std::string doing() const { return target.empty() ? "" : (writes ? " while writing " : " while reading ") + target; }

  void remove_left_temps() const {
    for (const auto& temp : new_temps) {
      if (!regular_file(temp)) continue;
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
    }
  }
};

std::chrono::milliseconds exiftool_stall_timeout() {
  if (long long set = stall_override_ms.load()) return std::chrono::milliseconds(set);
  static const long long from_env = [] {
    const char* text = getenv("BRACKENFOLD_EXIFTOOL_STALL_SECONDS");
    long long seconds = 0;
    if (text) std::from_chars(text, text + strlen(text), seconds);
    return seconds > 0 ? seconds * 1000 : 120'000LL;
  }();
  return std::chrono::milliseconds(from_env);
}

void set_exiftool_stall_timeout(std::chrono::milliseconds timeout) { stall_override_ms.store(timeout.count()); }

std::optional<std::string> argfile_line(std::string_view arg) {
  if (arg.find('\0') != std::string_view::npos || steers_argfile(arg)) return std::nullopt;
  // A plain line must survive ExifTool's reading of the argument file, which skips empty lines and
  // those starting with "#" and drops leading white space; a line break would split the argument
  // in two.
  bool plain = !arg.empty() && !perl_space(arg.front()) && arg.front() != '#' &&
               arg.find_first_of("\r\n") == std::string_view::npos && !tidied_as_assignment(arg);
  if (plain) return std::string(arg) + "\n";
  // The C-string form escapes "$" and "@" once more than it unescapes them: no line carries them.
  if (arg.find_first_of("$@") != std::string_view::npos) return std::nullopt;
  std::string line = "#[CSTR]";
  for (char c : arg) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line + "\n";
}

ExifToolSession::~ExifToolSession() { stop(); }

Status ExifToolSession::start() {
  auto command = exiftool_command({"-stay_open", "True", "-@", "-"});
  auto child = spawn_piped(command.program, command.args, SIGINT);
  if (!child) return fail("failed to run exiftool: " + child.error());
  child_ = *child;
  ++started_;
  // The serial is shared by all sessions and grows with each start, so a restarted child gets a
  // new token and its done markers differ from those of the one before.
  token_ = std::to_string(getpid()) + "-" + std::to_string(++session_serial);
  return {};
}

// Ends the process now (kill_first) or waits a moment for one that is ending, then kills it;
// returns its wait status. Nothing it started outlives it: the whole group is killed.
int ExifToolSession::end_process(bool kill_first) {
  int status = 0;
  bool reaped = false;
  for (int waited = 0; !kill_first && waited < 200 && !reaped; ++waited) {
    pid_t got = waitpid(child_.pid, &status, WNOHANG);
    if (got == child_.pid) {
      reaped = true;
    } else if (got < 0 && errno != EINTR) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!reaped) {
    kill(-child_.pid, SIGKILL);
    while (waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(child_.input);
  close(child_.output);
  close(child_.error);
  child_ = {};
  return status;
}

void ExifToolSession::stop() {
  if (child_.pid < 0) return;
  write_all(child_.input, "-stay_open\nFalse\n");
  close(child_.input);
  // Drain what is left so that ExifTool never blocks on a full pipe while it exits.
  char buffer[4096];
  for (int fd : {child_.output, child_.error}) {
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  int status = 0;
  while (waitpid(child_.pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(child_.output);
  close(child_.error);
  child_ = {};
}

Result<ProcessOutput> ExifToolSession::run(const std::vector<std::string>& given) {
  ValueFiles files;
  const std::vector<std::string> args = carry_long_values(given, files);
  // An argument still beyond the limit fails to start a separate run; it fails the same way
  // here rather than succeed only when batched.
  std::string section;
  for (const auto& arg : args) {
    auto line = arg.size() < ARGUMENT_LIMIT ? argfile_line(arg) : std::nullopt;
    if (!line || !exiftool_batching()) return launch_exiftool(args);
    section += *line;
  }
  // One that ended while idle (killed, crashed) is replaced rather than fail this section.
  int status = 0;
  if (child_.pid >= 0 && waitpid(child_.pid, &status, WNOHANG) == child_.pid) {
    close(child_.input);
    close(child_.output);
    close(child_.error);
    child_ = {};
  }
  if (child_.pid < 0) TRY_VOID(start());
  long long id = ++next_section_;
  std::string done = "{done" + token_ + "-" + std::to_string(id) + " ";
  section += "-echo4\n" + done + "${status}}\n-execute" + std::to_string(id) + "\n";
  return exchange(section, "{ready" + std::to_string(id) + "}\n", done, SectionFiles(args));
}

Result<ProcessOutput> ExifToolSession::exchange(const std::string& section, const std::string& ready,
                                                const std::string& done, const SectionFiles& files) {
  using Clock = std::chrono::steady_clock;
  ProcessOutput out;
  std::string_view pending = section;
  size_t ready_at = std::string::npos, done_at = std::string::npos;
  bool ended = false;
  char buffer[65536];
  // A big file may take longer between signs of life: once more for every 100 MB started.
  long long hundreds_of_mb = std::max<long long>(1, static_cast<long long>((files.largest + 99'999'999) / 100'000'000));
  auto stall_limit = exiftool_stall_timeout() * hundreds_of_mb;
  auto tick = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(stall_limit / 8),
                         std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
  auto last_progress = Clock::now();
  Activity seen = activity_of(child_.pid);
  while (!ended && (ready_at == std::string::npos || done_at == std::string::npos)) {
    pollfd fds[3] = {{child_.output, POLLIN, 0}, {child_.error, POLLIN, 0}, {child_.input, POLLOUT, 0}};
    nfds_t count = pending.empty() ? 2 : 3;
    int ready_count = poll(fds, count, static_cast<int>(tick.count()));
    if (ready_count < 0) {
      if (errno == EINTR) continue;
      ended = true;
      break;
    }
    if (ready_count == 0) {
      Activity now_seen = activity_of(child_.pid);
      if (now_seen.busy || now_seen != seen) {
        seen = now_seen;
        last_progress = Clock::now();
      } else if (Clock::now() - last_progress >= stall_limit) {
        end_process(true);
        files.remove_left_temps();
        return fail("ExifTool stopped answering" + files.doing());
      }
      continue;
    }
    last_progress = Clock::now();
    if (count == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = send(child_.input, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        pending.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        pending = {};
      }
    }
    std::string* sinks[2] = {&out.standard_output, &out.standard_error};
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ended = true;
      }
    }
    if (out.standard_output.size() + out.standard_error.size() > output_limit_) {
      end_process(true);
      files.remove_left_temps();
      return fail(exiftool_output_cap_error(output_limit_));
    }
    if (ready_at == std::string::npos) ready_at = find_line(out.standard_output, ready);
    if (done_at == std::string::npos) {
      size_t at = find_line(out.standard_error, done);
      if (at != std::string::npos && out.standard_error.find('\n', at) != std::string::npos) done_at = at;
    }
  }
  if (ready_at == std::string::npos || done_at == std::string::npos) {
    // The process ended inside the section: it failed, and the next section starts a new one.
    int status = end_process(false);
    files.remove_left_temps();
    std::string error_text(trim(utf8_lossy(out.standard_error)));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && !error_text.empty()) {
      return fail("exiftool failed: " + error_text);
    }
    return fail("ExifTool ended unexpectedly (" + describe_wait_status(status) + ")" + files.doing());
  }
  std::string_view status_text = std::string_view(out.standard_error).substr(done_at + done.size());
  int status = 1;
  std::from_chars(status_text.data(), status_text.data() + status_text.size(), status);
  out.standard_output.resize(ready_at);
  out.standard_error.resize(done_at);
  out.exited_normally = true;
  out.exit_status = status;
  return out;
}

namespace {
thread_local ExifToolSession* reads_session = nullptr;
}  // namespace

// The earlier binding is kept so that nested ones unwind in order. Only a pointer is held: the
// session must outlive the binding, which has to end on the thread that made it.
BoundSession::BoundSession(ExifToolSession& session) : previous_(reads_session) { reads_session = &session; }
BoundSession::~BoundSession() { reads_session = previous_; }
ExifToolSession* BoundSession::current() { return reads_session; }

Status session_write(ExifToolSession& session, const std::vector<std::string>& args) {
  auto output = TRY(session.run(args));
  if (!output.success()) {
    return fail("exiftool failed: " + std::string(trim(utf8_lossy(output.standard_error))));
  }
  return {};
}

// As in read_exiftool_output, the exit status is not looked at: a section whose process ended
// midway still returns what it had printed.
Result<std::string> session_read(ExifToolSession& session, const std::vector<std::string>& args) {
  auto output = TRY(session.run(args));
  return std::move(output.standard_output);
}

Status write_exiftool_here(const std::vector<std::string>& args) {
  if (auto* session = BoundSession::current()) return session_write(*session, args);
  return run_exiftool_owned(args);
}

Result<std::string> read_exiftool_here(const std::vector<std::string>& args) {
  if (auto* session = BoundSession::current()) return session_read(*session, args);
  return read_exiftool_output(args);
}
