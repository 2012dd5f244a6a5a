// Child processes without a shell: the program and its arguments go to exec as they are.
// Standard output and error are collected at the same time, so a child writing a lot to one of
// them can never block on a full pipe while the other is read.
//
// A child starts through posix_spawn with its three standard descriptors and nothing else (every
// descriptor above 2 is closed in it, close-on-exec or not), every signal at its default
// disposition and none blocked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/result.h"
// A child's output is bytes: its readers turn it into text with utf8_lossy and trim.
#include "util/unicode.h"

// Far above any real use: a child's output is held in memory whole.
inline constexpr size_t PROCESS_OUTPUT_LIMIT = size_t{1} << 30;

struct ProcessOptions {
  // "NAME=value" entries set in the child's environment, in place of this process's NAME.
  std::vector<std::string> env;
  // run_process: the most bytes of standard output and error together that are collected; a
  // child writing more is killed, and its output says so (`output_limit_reached`).
  size_t output_limit = PROCESS_OUTPUT_LIMIT;
};

struct ProcessOutput {
  // Exit status when the child exited normally; -1 when it ended by a signal.
  int exit_status = -1;
  bool exited_normally = false;
  std::string standard_output;
  std::string standard_error;
  bool output_limit_reached = false;

  bool success() const { return exited_normally && exit_status == 0 && !output_limit_reached; }
};

// Starts `program` (looked up on PATH when it has no slash) with `args`, standard input closed,
// and waits for it. Fails only when the child cannot be started, with the system's error text.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessOptions& options = {});

// A child started for a conversation: its standard input is a socket (written with
// MSG_NOSIGNAL, so a child that died never raises SIGPIPE here), its standard output and error
// are pipes. The child leads a process group of its own (`kill(-pid, ...)` reaches whatever it
// started). When `death_signal` is not 0, the child receives it when the thread that started it
// ends, so a killed application leaves no child waiting forever for input.
struct PipedChild {
  int pid = -1;
  int input = -1;
  int output = -1;
  int error = -1;
};
Result<PipedChild> spawn_piped(const std::string& program, const std::vector<std::string>& args, int death_signal,
                               const ProcessOptions& options = {});

// Makes a write past the file size limit (RLIMIT_FSIZE) fail with EFBIG, as a full disk does,
// instead of ending the process with SIGXFSZ. Called once at start-up; children started here
// get every signal at its default.
void ignore_file_size_signal();

// How a child ended, from a wait status: "exited with status 3", "killed by signal 9".
std::string describe_wait_status(int status);
