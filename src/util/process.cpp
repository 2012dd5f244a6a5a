#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace {
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
}  // namespace

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args) {
  Pipe out, err;
  if (pipe2(out.fds, O_CLOEXEC) != 0 || pipe2(err.fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The signals this process ignores for itself start at their default in the child.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return fail(std::strerror(rc));
  close_fd(out.fds[1]);
  close_fd(err.fds[1]);

  ProcessOutput result;
  pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standard_output, &result.standard_error};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited_normally = WIFEXITED(status);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Result<PipedChild> spawn_piped(const std::string& program, const std::vector<std::string>& args, int death_signal) {
  int input[2] = {-1, -1};
  Pipe out, err;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return fail(std::strerror(errno));
  Pipe in;
  in.fds[0] = input[0];
  in.fds[1] = input[1];
  if (pipe2(out.fds, O_CLOEXEC) != 0 || pipe2(err.fds, O_CLOEXEC) != 0) {
    return fail(std::strerror(errno));
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child shares this process's memory until it execs (as posix_spawn does), so starting
  // it never copies the page tables of a large process: a fork would stall every thread of the
  // window meanwhile. posix_spawn itself cannot set the death signal, hence clone.
  struct Start {
    const char* program;
    char** argv;
    int death_signal;
    pid_t parent;
    int in, out, err;
    sigset_t mask;
    int error;
  } start{program.c_str(), argv.data(), death_signal, getpid(), in.fds[1], out.fds[1], err.fds[1], {}, 0};
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &start.mask);
  std::vector<char> stack(256 * 1024);
  pid_t pid = clone(
      +[](void* data) -> int {
        auto& s = *static_cast<Start*>(data);
        prctl(PR_SET_PDEATHSIG, s.death_signal);
        if (getppid() != s.parent) _exit(127);
        dup2(s.in, 0);
        dup2(s.out, 1);
        dup2(s.err, 2);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigprocmask(SIG_SETMASK, &s.mask, nullptr);
        execvp(s.program, s.argv);
        s.error = errno;
        _exit(127);
      },
      stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &start.mask, nullptr);
  if (pid < 0) return fail(std::strerror(clone_error));
  if (start.error != 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(std::strerror(start.error));
  }
  PipedChild child;
  child.pid = pid;
  child.input = std::exchange(in.fds[0], -1);
  child.output = std::exchange(out.fds[0], -1);
  child.error = std::exchange(err.fds[0], -1);
  return child;
}


void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }
