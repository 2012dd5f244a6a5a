/*
 * Starts programs through posix_spawnp and hands back either their collected output or open
 * descriptors for talking to them. run_process and spawn_piped create the channels and pass the
 * child's ends to spawn_child, which builds the argument list, environment, descriptor actions and
 * signal attributes. run_process then drains both pipes and reaps the child before it returns,
 * while spawn_piped returns at once and leaves the pid and the parent's ends to its caller. Pipe
 * owns the descriptors in between, so an early return through fail or TRY closes them.
 */
#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace {
// Owns up to two descriptors; -1 marks a slot that is empty or whose descriptor has been handed
// on, and the destructor skips it.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};
// Resetting to -1 matters: the Pipe destructor would otherwise close the same number again, which
// by then may belong to a descriptor opened elsewhere.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Cuts at the first '=', so "A=b=c" gives "A"; an entry without '=' is its own name.
std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with `overrides` in place of the entries they name.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    // One override removes each inherited entry of the same name, so the child does not see an old
    // value beside the new one.
    for (const auto& o : overrides) replaced = replaced || env_name(o) == env_name(*e);
    if (!replaced) entries.emplace_back(*e);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  return entries;
}

// Where exec would find `program`, as execvp looks it up; the error as execvp reports it.
Result<std::string> find_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = getenv("PATH");
  for (const auto& e : env) {
    // Skips the five characters of "PATH=", so the search follows the PATH the child will get.
    // With several PATH overrides the last one wins.
    if (env_name(e) == "PATH") path = e.c_str() + 5;
  }
  std::string_view dirs = path ? path : "/bin:/usr/bin";
  int error = ENOENT;
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty element means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".",
    // then /bin.
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      // Remembered but not returned yet, since a later directory may still hold an executable of
      // that name. Only when none does is the error "permission denied" rather than "no such
      // file".
      error = EACCES;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return fail(std::strerror(error));
}

// Sets the parent-death signal and execs the program (util-linux, always present on Debian).
constexpr const char* DEATH_SIGNAL_SETTER = "/usr/bin/setpriv";

struct ChildFds {
  int input;  // -1: /dev/null
  int output;
  int error;
};

// posix_spawn shares this process's memory until the child execs (glibc clones with
// CLONE_VM|CLONE_VFORK), so starting a child never copies the page tables of a large process,
// which would stall every thread of the window meanwhile. It runs no code of ours in the child,
// so the sanitizers see nothing odd. posix_spawn cannot set a parent-death signal: a child that
// needs one execs through setpriv, which sets it and then execs the program.
Result<pid_t> spawn_child(const std::string& program, const std::vector<std::string>& args, ChildFds fds,
                          int death_signal, bool own_group, const ProcessOptions& options) {
  std::vector<std::string> words;
  std::string file = program;
  // sigabbrev_np gives null for a number it has no name for. Then, or when setpriv cannot be
  // executed, the program is started directly.
  if (death_signal != 0 && access(DEATH_SIGNAL_SETTER, X_OK) == 0 && sigabbrev_np(death_signal)) {
    // The program's own start failure must still come from here, not from setpriv's exit.
    std::string resolved = TRY(find_program(program, options.env));
    file = DEATH_SIGNAL_SETTER;
    // With signal 15 and a program found at /usr/bin/tool, the command is: setpriv --pdeathsig
    // TERM -- /usr/bin/tool, then the arguments. The "--" ends setpriv's own options, so nothing
    // after it is read as one.
    words = {file, "--pdeathsig", sigabbrev_np(death_signal), "--", std::move(resolved)};
  } else {
    words = {program};
  }
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of `words`, which must not be changed or destroyed until
  // the spawn call has returned. The same holds for envp and env_entries.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_entries;
  std::vector<char*> envp;
  char** env = environ;
  if (!options.env.empty()) {
    env_entries = child_environment(options.env);
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fds.input < 0) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    // The copies onto 0, 1 and 2 must come before the closefrom action, which closes the
    // descriptors they are copied from. A dup2 copy does not inherit close-on-exec, so it survives
    // the exec.
    posix_spawn_file_actions_adddup2(&actions, fds.input, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, fds.output, 1);
  posix_spawn_file_actions_adddup2(&actions, fds.error, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask pass through exec. Without this reset a child would
  // inherit, for example, the ignored SIGXFSZ from ignore_file_size_signal.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_group) {
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn functions return the error number instead of setting errno.
  if (rc != 0) return fail(std::strerror(rc));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal handled during the wait interrupts waitpid without the child having ended, so the
  // call is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}
}  // namespace

// Decodes the packed value from waitpid, not a plain exit code: on Linux, raw 768 (3 << 8) is exit
// status 3, and raw 9 is death by signal 9.
std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessOptions& options) {
  Pipe out, err;
  if (pipe2(out.fds, O_CLOEXEC) != 0 || pipe2(err.fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  pid_t pid = TRY(spawn_child(program, args, {-1, out.fds[1], err.fds[1]}, 0, false, options));
  // The parent must drop its copies of the write ends; while one stays open, read never reports
  // end of file and the loop below would not finish.
  close_fd(out.fds[1]);
  close_fd(err.fds[1]);

  ProcessOutput result;
  pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standard_output, &result.standard_error};
  int open_count = 2;
  size_t collected = 0;
  char buffer[65536];
  while (open_count > 0 && !result.output_limit_reached) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A writer that closes without leaving data may raise POLLHUP alone, so that must lead to a
      // read too; the read then returns 0 and ends the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        // `collected` counts both streams and never passes the limit, so the subtraction cannot
        // wrap. With a limit of 10 and 8 collected, a read of 5 keeps 2 and sets the flag; output
        // of exactly 10 bytes does not set it.
        size_t take = std::min(static_cast<size_t>(n), options.output_limit - collected);
        sinks[i]->append(buffer, take);
        collected += take;
        if (take < static_cast<size_t>(n)) result.output_limit_reached = true;
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so the other stream goes on alone. The Pipe still
        // holds the real number and closes it.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Must precede the wait: nobody reads the pipes any more, so a child blocked on a full one would
  // never exit. The pid cannot have been reused, because the child is not reaped yet.
  if (result.output_limit_reached) kill(pid, SIGKILL);

  int status = wait_for(pid);
  result.exited_normally = WIFEXITED(status);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Result<PipedChild> spawn_piped(const std::string& program, const std::vector<std::string>& args, int death_signal,
                               const ProcessOptions& options) {
  int input[2] = {-1, -1};
  Pipe out, err;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return fail(std::strerror(errno));
  // Takes over both socket ends at once, so that a failure further down closes them.
  Pipe in;
  in.fds[0] = input[0];
  in.fds[1] = input[1];
  if (pipe2(out.fds, O_CLOEXEC) != 0 || pipe2(err.fds, O_CLOEXEC) != 0) {
    return fail(std::strerror(errno));
  }
  pid_t pid = TRY(spawn_child(program, args, {in.fds[1], out.fds[1], err.fds[1]}, death_signal, true, options));
  PipedChild child;
  child.pid = pid;
  // Moves the parent's ends out of their Pipes, whose destructors then close just the child's
  // ends. From here the caller must close these three descriptors and reap the pid.
  child.input = std::exchange(in.fds[0], -1);
  child.output = std::exchange(out.fds[0], -1);
  child.error = std::exchange(err.fds[0], -1);
  return child;
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }
