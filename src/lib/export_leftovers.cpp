#include "lib/export_leftovers.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "util/files.h"
#include "util/format.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view WORKING_PREFIX = ".brackenfold-export-";
constexpr std::string_view SIDECAR_PREFIX = ".brackenfold-sidecar-";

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

fs::path export_records_dir(const AppState& state) { return state.thumbnails_dir.parent_path() / "exports"; }

ExportRunRecord::ExportRunRecord(const fs::path& records_dir, const fs::path& dest_dir) {
  std::error_code ec;
  fs::create_directories(records_dir, ec);
  fs::path file = records_dir / marked_working_name("", "");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << dest_dir.string();
  out.close();
  if (out) {
    file_ = std::move(file);
  } else {
    remove_ignoring_errors(file);
  }
}

ExportRunRecord::~ExportRunRecord() {
  if (!file_.empty()) remove_ignoring_errors(file_);
}

void remove_leftovers_of_ended_exports(const fs::path& records_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(records_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_left_behind(it->path().filename().string(), "")) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string dest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!dest.empty()) remove_export_leftovers(fs::path(dest));
    remove_ignoring_errors(it->path());
  }
}
