#include "exiftool/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "exiftool/batch.h"
#include "exiftool/runner.h"

namespace {

std::atomic<long long> session_serial{0};

bool perl_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':';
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
    std::string path = (std::filesystem::temp_directory_path() / "brackenfold-value-XXXXXX").string();
    int fd = ::mkstemp(path.data());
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

std::optional<std::string> argfile_line(std::string_view arg) {
  if (arg.find('\0') != std::string_view::npos || steers_argfile(arg)) return std::nullopt;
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
  token_ = std::to_string(getpid()) + "-" + std::to_string(++session_serial);
  return {};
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
  if (child_.pid < 0) TRY_VOID(start());
  long long id = ++next_section_;
  std::string done = "{done" + token_ + "-" + std::to_string(id) + " ";
  section += "-echo4\n" + done + "${status}}\n-execute" + std::to_string(id) + "\n";
  return exchange(section, "{ready" + std::to_string(id) + "}\n", done);
}

Result<ProcessOutput> ExifToolSession::exchange(const std::string& section, const std::string& ready,
                                                const std::string& done) {
  ProcessOutput out;
  std::string_view pending = section;
  size_t ready_at = std::string::npos, done_at = std::string::npos;
  bool ended = false;
  char buffer[65536];
  while (!ended && (ready_at == std::string::npos || done_at == std::string::npos)) {
    pollfd fds[3] = {{child_.output, POLLIN, 0}, {child_.error, POLLIN, 0}, {child_.input, POLLOUT, 0}};
    nfds_t count = pending.empty() ? 2 : 3;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      ended = true;
      break;
    }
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
    if (ready_at == std::string::npos) ready_at = find_line(out.standard_output, ready);
    if (done_at == std::string::npos) {
      size_t at = find_line(out.standard_error, done);
      if (at != std::string::npos && out.standard_error.find('\n', at) != std::string::npos) done_at = at;
    }
  }
  if (ready_at == std::string::npos || done_at == std::string::npos) {
    // The process ended inside the section: it failed, and the next section starts a new one.
    stop();
    out.exited_normally = false;
    out.exit_status = -1;
    return out;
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
