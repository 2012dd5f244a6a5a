#include "lib/export_leftovers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "exiftool/runner.h"
#include "util/files.h"
#include "util/format.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view WORKING_PREFIX = ".brackenfold-export-";
constexpr std::string_view SIDECAR_PREFIX = ".brackenfold-sidecar-";
constexpr std::string_view VALUE_PREFIX = "brackenfold-value-";
constexpr std::string_view EXIFTOOL_TEMP_SUFFIX = "_exiftool_tmp";

// The extension of a file name by the export name rule: none for "README" or ".hidden".
std::string_view name_extension(std::string_view filename) {
  size_t dot = filename.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : filename.substr(dot);
}

// The number at the start of `text` when a hyphen follows it; `text` moves past the hyphen.
template <class Number>
std::optional<Number> leading_number(std::string_view& text) {
  Number value = 0;
  const char* end = text.data() + text.size();
  auto [after, parsed] = std::from_chars(text.data(), end, value);
  if (parsed != std::errc() || after == text.data() || after == end || *after != '-') return std::nullopt;
  text.remove_prefix(size_t(after - text.data()) + 1);
  return value;
}

// When the process started, in clock ticks after boot; nothing when it is not running.
std::optional<uint64_t> start_time_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold spaces and parentheses: count from its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  for (int field = 2; field < 22; ++field) {
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  uint64_t start = 0;
  auto [after, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
  if (parsed != std::errc() || after == rest.data()) return std::nullopt;
  return start;
}

uint64_t own_start_time() {
  static const uint64_t start = start_time_of(::getpid()).value_or(0);
  return start;
}

// "{pid}-{start time}-" ahead of `rest` names a process no longer running, or this one. With
// only "{pid}-" (the older form), a pid in use by another process may be another instance's.
bool marked_by_ended_process(std::string_view rest) {
  auto pid = leading_number<pid_t>(rest);
  if (!pid) return false;
  if (*pid == ::getpid() || *pid <= 0) return true;
  const auto start = leading_number<uint64_t>(rest);  // absent in "{pid}-{counter}{extension}"
  if (start) {
    if (const auto running = start_time_of(*pid)) return *running != *start;
  }
  return ::kill(*pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string marked_working_name(std::string_view prefix, std::string_view extension) {
  static std::atomic<uint64_t> counter{0};
  return fmt("{}{}-{}-{}{}", prefix, static_cast<int64_t>(::getpid()), own_start_time(), counter.fetch_add(1),
             extension);
}

bool is_left_behind(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && marked_by_ended_process(name.substr(prefix.size()));
}

std::string export_working_name(const std::string& final_name) {
  return marked_working_name(WORKING_PREFIX, name_extension(final_name));
}

void remove_left_behind(const fs::path& dir, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_left_behind(it->path().filename().string(), prefix)) remove_ignoring_errors(it->path());
  }
}

void remove_export_leftovers(const fs::path& dest_dir) { remove_left_behind(dest_dir, WORKING_PREFIX); }

fs::path sidecar_working_path(const fs::path& sidecar) {
  return sidecar.parent_path() / marked_working_name(SIDECAR_PREFIX, ".xmp");
}

void remove_sidecar_leftovers(const fs::path& dir) { remove_left_behind(dir, SIDECAR_PREFIX); }

int create_value_file(std::string& path) {
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec);
  if (ec) return -1;
  // The name is foreseeable: one taken meanwhile by someone else is passed over, never opened.
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = (dir / marked_working_name(VALUE_PREFIX, "")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

fs::path export_records_dir(const AppState& state) { return state.thumbnails_dir.parent_path() / "exports"; }

fs::path save_records_dir(const AppState& state) { return state.thumbnails_dir.parent_path() / "saves"; }

RunRecord::RunRecord(const fs::path& records_dir, const std::vector<fs::path>& folders) {
  std::error_code ec;
  fs::create_directories(records_dir, ec);
  fs::path file = records_dir / marked_working_name("", "");
  // Folders apart by NUL, the one byte no path holds.
  std::string content;
  for (const auto& folder : folders) content += folder.string() + '\0';
  const fs::path temp = fs::temp_directory_path(ec);
  if (!ec) content += temp.string();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (out) {
    file_ = std::move(file);
  } else {
    remove_ignoring_errors(file);
  }
}

RunRecord::~RunRecord() {
  if (!file_.empty()) remove_ignoring_errors(file_);
}

namespace {

// ExifTool's temporary file of a save target goes when it was written after the run began: one
// from before (an ExifTool run of the photographer's, say) stays. Some file systems keep times
// to two seconds only.
void remove_run_leftovers(const fs::path& dir, const SaveTarget& save_target, fs::file_time_type run_began) {
  const auto written_since_run_began = [&](const fs::path& file) {
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    return !ec && written >= run_began - std::chrono::seconds(2);
  };
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_left_behind(name, WORKING_PREFIX) || is_left_behind(name, SIDECAR_PREFIX) ||
        is_left_behind(name, VALUE_PREFIX)) {
      remove_ignoring_errors(it->path());
    } else if (save_target && name.size() > EXIFTOOL_TEMP_SUFFIX.size() && name.ends_with(EXIFTOOL_TEMP_SUFFIX)) {
      const fs::path target = dir / name.substr(0, name.size() - EXIFTOOL_TEMP_SUFFIX.size());
      if (written_since_run_began(it->path()) && save_target(target)) remove_stale_exiftool_temp(target);
    }
  }
}

}  // namespace

void remove_leftovers_of_ended_runs(const fs::path& records_dir, const SaveTarget& save_target) {
  std::error_code ec;
  for (fs::directory_iterator it(records_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_left_behind(it->path().filename().string(), "")) continue;
    // A record whose time cannot be read lets no temporary file of ExifTool go.
    std::error_code time_ec;
    auto began = fs::last_write_time(it->path(), time_ec);
    if (time_ec) began = fs::file_time_type::max();
    std::ifstream in(it->path(), std::ios::binary);
    for (std::string folder; std::getline(in, folder, '\0');) {
      if (!folder.empty()) remove_run_leftovers(fs::path(folder), save_target, began);
    }
    remove_ignoring_errors(it->path());
  }
}
