// Child processes without a shell: the program and its arguments go to exec as they are.
// Standard output and error are collected at the same time, so a child writing a lot to one of
// them can never block on a full pipe while the other is read.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"
// A child's output is bytes: its readers turn it into text with utf8_lossy and trim.
#include "util/unicode.h"

struct ProcessOutput {
  // Exit status when the child exited normally; -1 when it ended by a signal.
  int exit_status = -1;
  bool exited_normally = false;
  std::string standard_output;
  std::string standard_error;

  bool success() const { return exited_normally && exit_status == 0; }
};

// Starts `program` (looked up on PATH when it has no slash) with `args`, standard input closed,
// and waits for it. Fails only when the child cannot be started, with the system's error text.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args);

// A child started for a conversation: its standard input is a socket (written with
// MSG_NOSIGNAL, so a child that died never raises SIGPIPE here), its standard output and error
// are pipes. The child receives `death_signal` when the thread that started it ends, so a
// killed application leaves no child waiting forever for input.
struct PipedChild {
  int pid = -1;
  int input = -1;
  int output = -1;
  int error = -1;
};
Result<PipedChild> spawn_piped(const std::string& program, const std::vector<std::string>& args, int death_signal);

// Makes a write past the file size limit (RLIMIT_FSIZE) fail with EFBIG, as a full disk does,
// instead of ending the process with SIGXFSZ. Called once at start-up; children started here
// get the default disposition back.
void ignore_file_size_signal();
