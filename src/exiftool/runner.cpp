/*
 * Builds the command line for ExifTool, runs it to completion and turns the outcome into a result
 * or an error text. Both the writer and the reader form go through launch_exiftool, which takes
 * its program and arguments from exiftool_command, as sessions do for their long-running process.
 * The script path is shared state, set at most once and read without a lock. The path helpers
 * derive the names ExifTool uses beside a target and clear a leftover temporary file.
 */
#include "exiftool/runner.h"

#include <locale.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace {
// Taken when the program starts (static initialisation), before any write of this process.
const auto process_started = std::chrono::system_clock::now();

// The empty name makes newlocale resolve the locale from the environment variables, so null means
// that they name one the system lacks.
bool environment_locale_installed() {
  locale_t locale = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!locale) return false;
  ::freelocale(locale);
  return true;
}

std::once_flag script_once;
std::optional<std::filesystem::path> script;
std::atomic<bool> script_set{false};
}  // namespace

void set_exiftool_script_path(std::filesystem::path path) {
  std::call_once(script_once, [&] {
    script = std::move(path);
    // The release store comes after the path is assigned; a reader whose acquire load sees true
    // therefore also sees the complete path.
    script_set.store(true, std::memory_order_release);
  });
}

std::optional<std::filesystem::path> exiftool_script_path() {
  if (!script_set.load(std::memory_order_acquire)) return std::nullopt;
  return script;
}

LaunchCommand exiftool_command(std::vector<std::string> args) {
  // Children inherit the environment: a locale that is not installed makes perl open every
  // error output with its complaints. Only such a locale is replaced, by C.UTF-8, which is always
  // there; programs opened from the application keep an installed one.
  if (!environment_locale_installed()) ::setenv("LC_ALL", "C.UTF-8", 1);
  if (auto path = exiftool_script_path()) {
    // Perl takes its first argument as the script, so the path must precede ExifTool's own
    // options.
    args.insert(args.begin(), path->string());
    return {"/usr/bin/perl", std::move(args)};
  }
  return {"exiftool", std::move(args)};
}

// Picks the largest unit that divides the limit exactly: 2147483648 gives "2 GiB", 1610612736
// gives "1536 MiB" and 1000 gives "1000 bytes".
std::string exiftool_output_cap_error(size_t limit) {
  std::string amount = limit % (size_t{1} << 30) == 0   ? std::to_string(limit >> 30) + " GiB"
                       : limit % (size_t{1} << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                        : std::to_string(limit) + " bytes";
  return "ExifTool's output passed the limit of " + amount;
}

Result<ProcessOutput> launch_exiftool(std::vector<std::string> args, const ProcessOptions& options) {
  auto command = exiftool_command(std::move(args));
  auto output = run_process(command.program, command.args, options);
  if (!output) return fail("failed to run exiftool: " + output.error());
  // Passing the cap arrives as a flag on an otherwise successful result; failing here keeps
  // callers from parsing cut-off output. The exit status is left to them.
  if (output->output_limit_reached) return fail(exiftool_output_cap_error(options.output_limit));
  return output;
}

Status run_exiftool_owned(std::vector<std::string> args) {
  auto output = TRY(launch_exiftool(std::move(args)));
  if (!output.success()) {
    return fail("exiftool failed: " + std::string(trim(utf8_lossy(output.standard_error))));
  }
  return {};
}

Result<std::string> read_exiftool_output(std::vector<std::string> args) {
  auto output = TRY(launch_exiftool(std::move(args)));
  return std::move(output.standard_output);
}

std::string exiftool_path_arg(const std::filesystem::path& path) {
  std::string text = path.string();
  if (!text.empty() && text.front() == '-') return "./" + text;
  return text;
}

std::filesystem::path exiftool_temp_path(const std::filesystem::path& target) {
  return std::filesystem::path(target.native() + "_exiftool_tmp");
}

std::filesystem::path exiftool_backup_path(const std::filesystem::path& target) {
  return std::filesystem::path(target.native() + "_original");
}

void remove_stale_exiftool_temp(const std::filesystem::path& target) {
  std::filesystem::path temp = exiftool_temp_path(target);
  struct stat st;
  // lstat does not follow links, so a symbolic link or directory under this name stays in place.
  if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  if (modified >= process_started) return;
  std::error_code ignored;
  std::filesystem::remove(temp, ignored);
}
