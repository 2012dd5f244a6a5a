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

// The process id at the start of `text` when a hyphen follows it.
std::optional<pid_t> leading_pid(std::string_view text) {
  pid_t pid = 0;
  const char* end = text.data() + text.size();
  auto [after, parsed] = std::from_chars(text.data(), end, pid);
  if (parsed != std::errc() || after == text.data() || after == end || *after != '-') return std::nullopt;
  return pid;
}

// Ours, or of a process that has ended; a pid in use by another process may be another
// instance's export at work.
bool left_behind(pid_t pid) { return pid == ::getpid() || pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

void remove_ignoring_errors(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

std::string export_working_name(const std::string& final_name) {
  static std::atomic<uint64_t> counter{0};
  return fmt("{}{}-{}{}", WORKING_PREFIX, static_cast<int64_t>(::getpid()), counter.fetch_add(1),
             name_extension(final_name));
}

namespace {

void remove_leftovers(const fs::path& dir, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    auto pid = leading_pid(std::string_view(name).substr(prefix.size()));
    if (pid && left_behind(*pid)) remove_ignoring_errors(it->path());
  }
}

}  // namespace

void remove_export_leftovers(const fs::path& dest_dir) { remove_leftovers(dest_dir, WORKING_PREFIX); }

fs::path sidecar_working_path(const fs::path& sidecar) {
  static std::atomic<uint64_t> counter{0};
  return sidecar.parent_path() /
         fmt("{}{}-{}.xmp", SIDECAR_PREFIX, static_cast<int64_t>(::getpid()), counter.fetch_add(1));
}

void remove_sidecar_leftovers(const fs::path& dir) { remove_leftovers(dir, SIDECAR_PREFIX); }

fs::path export_records_dir(const AppState& state) { return state.thumbnails_dir.parent_path() / "exports"; }

ExportRunRecord::ExportRunRecord(const fs::path& records_dir, const fs::path& dest_dir) {
  static std::atomic<uint64_t> counter{0};
  std::error_code ec;
  fs::create_directories(records_dir, ec);
  fs::path file = records_dir / fmt("{}-{}", static_cast<int64_t>(::getpid()), counter.fetch_add(1));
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
    auto pid = leading_pid(it->path().filename().string());
    if (!pid || !left_behind(*pid)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string dest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!dest.empty()) remove_export_leftovers(fs::path(dest));
    remove_ignoring_errors(it->path());
  }
}
