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

// Starts ExifTool and waits; "failed to run exiftool: {}" when it cannot be started.
Result<ProcessOutput> launch_exiftool(std::vector<std::string> args);

// Writer form: success only for a normal exit with status 0, else
// "exiftool failed: {}" with the trimmed error output.
Status run_exiftool(const std::vector<std::string_view>& args);
Status run_exiftool_owned(std::vector<std::string> args);
Status run_exiftool_args(std::string_view a, std::string_view b, std::optional<std::string_view> c = {});

// Reader form: the standard output bytes; exit status and error output are not looked at.
Result<std::string> read_exiftool_output(std::vector<std::string> args);

// A path as an argument ExifTool can only read as a file name: a relative path that starts
// with "-" would otherwise be taken for an option.
std::string exiftool_path_arg(const std::filesystem::path& path);
