// The one launch rule for every ExifTool process: `/usr/bin/perl SCRIPT args...` when setup
// resolved the bundled script, else `exiftool args...` from the search path. No shell, no
// time-out, standard input closed; output and error output are collected while it runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/process.h"
#include "util/result.h"

// Set once by setup; later attempts are ignored. Unset means: run `exiftool` from PATH.
void set_exiftool_script_path(std::filesystem::path path);
std::optional<std::filesystem::path> exiftool_script_path();

struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;
};
LaunchCommand exiftool_command(std::vector<std::string> args);

// Starts ExifTool and waits; "failed to run exiftool: {}" when it cannot be started, the output
// cap's message when it writes more than `options.output_limit`.
Result<ProcessOutput> launch_exiftool(std::vector<std::string> args, const ProcessOptions& options = {});

// The failure of an ExifTool run whose output passed `limit` bytes.
std::string exiftool_output_cap_error(size_t limit);

// Writer form: success only for a normal exit with status 0, else
// "exiftool failed: {}" with the trimmed error output.
Status run_exiftool_owned(std::vector<std::string> args);

// Reader form: the standard output bytes; exit status and error output are not looked at.
Result<std::string> read_exiftool_output(std::vector<std::string> args);

// ExifTool writes a file through this temporary name beside it and refuses to start a write
// while something is there ("Temporary file already exists").
std::filesystem::path exiftool_temp_path(const std::filesystem::path& target);
// Where a write without -overwrite_original keeps the file as it was before.
std::filesystem::path exiftool_backup_path(const std::filesystem::path& target);
// Removes the temporary file of a write into `target` that ended with the process before this
// one, so that a crash in the middle of a write does not block every later write of the file.
// One older than this process cannot be a write still running; a newer one is left alone.
void remove_stale_exiftool_temp(const std::filesystem::path& target);

// A path as an argument ExifTool can only read as a file name: a relative path that starts
// with "-" would otherwise be taken for an option.
std::string exiftool_path_arg(const std::filesystem::path& path);
