/*
 * Checks what a child started by run_process or spawn_piped inherits, how a failed start is
 * reported and how captured output is capped. Shell children print their own descriptors,
 * environment or signal masks as text, which the parent compares. run_process hands back collected
 * output, while spawn_piped leaves the caller three pipe ends to close and a pid to reap.
 */
#include "util/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace {

// A shell listing its own open descriptors; builtins only, so it opens none while it looks.
const std::vector<std::string> LIST_FDS = {
    "-c", "n=0; while [ $n -lt 1024 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n+1)); done"};

// Descriptors this process holds without close-on-exec, as a library or an inherited one would.
struct LeakyDescriptors {
  int fds[5] = {-1, -1, -1, -1, -1};
  LeakyDescriptors() {
    fds[0] = open("/dev/null", O_RDONLY);
    pipe(&fds[1]);
    fds[3] = socket(AF_INET, SOCK_STREAM, 0);
    // F_DUPFD picks the lowest free number from 200 up, so a child start that closed only low
    // descriptors would still show this one; LIST_FDS looks as far as 1023.
    fds[4] = fcntl(fds[0], F_DUPFD, 200);
  }
  ~LeakyDescriptors() {
    for (int fd : fds) close(fd);
  }
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  // On a pipe, read gives 0 only once no process holds the write end, so the loop lasts until the
  // child exits or closes its output. An interrupted read is retried; another error keeps the text
  // so far.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

TEST(ChildProcess, StartsWithItsThreeDescriptorsOnly) {
  LeakyDescriptors leaky;
  for (int fd : leaky.fds) ASSERT_GE(fd, 0);

  auto run = run_process("sh", LIST_FDS);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_output, "0 1 2 ");

  for (int death_signal : {0, SIGINT}) {
    SCOPED_TRACE(death_signal);
    auto child = spawn_piped("sh", LIST_FDS, death_signal);
    ASSERT_TRUE(child) << child.error();
    close(child->input);
    EXPECT_EQ(read_all(child->output), "0 1 2 ");
    close(child->output);
    close(child->error);
    int status = 0;
    waitpid(child->pid, &status, 0);
  }
}

TEST(ChildProcess, StartFailuresAndEnvironment) {
  auto missing = run_process("no-such-program-here", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto piped = spawn_piped("no-such-program-here", {}, SIGINT);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error(), "No such file or directory");

  setenv("BRACKENFOLD_TEST_KEPT", "kept", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ProcessOptions options;
  // LC_ALL is set in both places to show that this value wins over the inherited one; the other
  // variable shows that the rest is still inherited.
  options.env = {"LC_ALL=C.UTF-8"};
  auto run = run_process("sh", {"-c", "echo \"$LC_ALL $BRACKENFOLD_TEST_KEPT\""}, options);
  unsetenv("LC_ALL");
  unsetenv("BRACKENFOLD_TEST_KEPT");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->standard_output, "C.UTF-8 kept\n");
}

// Signals this process ignores or blocks are the child's to handle as it likes (the standard
// ones: the C library keeps two real-time signals of its own).
TEST(ChildProcess, StartsWithDefaultSignals) {
  // Ignored signals and the blocked mask both survive exec, so the child would start with them
  // unless they were reset first.
  signal(SIGXFSZ, SIG_IGN);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto run = run_process("sh", {"-c", "grep -E '^Sig(Blk|Ign):' /proc/self/status | cut -f2"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(run);
  std::istringstream masks(run->standard_output);
  std::string blocked, ignored;
  masks >> blocked >> ignored;
  // Signal n is bit n - 1 of a mask: SIGTERM (15) left blocked would show as 0x4000.
  const unsigned long long standard = (1ull << 31) - 1;  // signals 1 to 31
  EXPECT_EQ(std::stoull(blocked, nullptr, 16) & standard, 0u) << blocked;
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & standard, 0u) << ignored;
}

TEST(ChildProcess, OutputPastTheCapEndsTheChild) {
  ProcessOptions options;
  options.output_limit = 1 << 20;
  auto run = run_process("sh", {"-c", "head -c 5000000 /dev/zero; echo done >&2"}, options);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->output_limit_reached);
  EXPECT_FALSE(run->success());
  // The cap counts both streams together: of the 5000000 bytes asked for, exactly 1048576 are
  // kept.
  EXPECT_EQ(run->standard_output.size() + run->standard_error.size(), size_t{1} << 20);

  auto within = run_process("sh", {"-c", "head -c 1000 /dev/zero"}, options);
  ASSERT_TRUE(within);
  EXPECT_FALSE(within->output_limit_reached);
  EXPECT_TRUE(within->success());
  EXPECT_EQ(within->standard_output.size(), 1000u);
}
