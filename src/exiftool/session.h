// One long-lived ExifTool process (`-stay_open True -@ -`, started by the one launch rule) fed
// one command at a time as an `-execute` section. Each section ends with two markers, one on
// standard output ("{readyN}") and one on error output (with the section's exit status), so its
// output, error text and status are read apart from every other section: a section gives what
// a separate ExifTool run with the same arguments would give.
//
// Not thread-safe: one session belongs to one thread, and the process ends (with SIGINT, so
// ExifTool removes its temporary file) when that thread ends first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/process.h"
#include "util/result.h"

class ExifToolSession {
 public:
  ExifToolSession() = default;
  ~ExifToolSession();
  ExifToolSession(const ExifToolSession&) = delete;
  ExifToolSession& operator=(const ExifToolSession&) = delete;

  // Runs one ExifTool command with `args`; "failed to run exiftool: {}" when ExifTool cannot
  // be started. Starts the process on first use and again after it ended. Arguments that an
  // argument file cannot carry run as a separate process instead, with the same result. A tag
  // value too long for a command line goes to ExifTool through a temporary file.
  Result<ProcessOutput> run(const std::vector<std::string>& args);

  // Number of processes this session started (for tests).
  int processes_started() const { return started_; }

 private:
  Status start();
  void stop();
  Result<ProcessOutput> exchange(const std::string& section, const std::string& ready, const std::string& done);

  PipedChild child_;
  long long next_section_ = 0;
  std::string token_;
  int started_ = 0;
};

// The writer form over a session: "exiftool failed: {}" with the trimmed error output unless
// the section's status is 0 (as `run_exiftool_owned`).
Status session_write(ExifToolSession& session, const std::vector<std::string>& args);

// The reader form over a session: the section's standard output (as `read_exiftool_output`).
Result<std::string> session_read(ExifToolSession& session, const std::vector<std::string>& args);

// While one lives, this thread's ExifTool commands made through the default launch rule (the
// metadata readers, and the two functions below) go to `session` instead of a process each.
class BoundSession {
 public:
  explicit BoundSession(ExifToolSession& session);
  ~BoundSession();
  BoundSession(const BoundSession&) = delete;
  BoundSession& operator=(const BoundSession&) = delete;
  static ExifToolSession* current();

 private:
  ExifToolSession* previous_;
};

// The writer and reader forms on this thread's bound session, else as a separate run.
Status write_exiftool_here(const std::vector<std::string>& args);
Result<std::string> read_exiftool_here(const std::vector<std::string>& args);

// How one argument is written into an `-@` argument file so that ExifTool reads back exactly
// these bytes, or nothing when no line can carry it.
std::optional<std::string> argfile_line(std::string_view arg);
