#include "commands/import_commands.h"

#include <algorithm>
#include <array>
#include <functional>

#include "commands/import_steps.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/path_text.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 24> SUPPORTED_EXTENSIONS{
    "jpg", "jpeg", "png", "tif", "tiff", "heic", "psd", "cr2", "cr3", "crw", "nef", "arw",
    "srw", "dng",  "raf", "rw2", "orf",  "ori",  "x3f", "iiq", "3fr", "fff", "mrw", "gpr"};

}  // namespace

namespace {

// Hands each regular file with a supported extension below `root` to `take`, in the walker's
// order (each folder's entries as the system lists them), until `take` returns false. Symbolic
// links below the root are passed over; unreadable folders and vanished entries are skipped.
void walk_supported_files(const fs::path& root, const std::function<bool(fs::path&&)>& take) {
  // The system would read such a path only up to its NUL and walk another folder, whose entries
  // then look like folders of themselves: the walk would never end.
  if (!check_path_text(root)) return;
  std::error_code ec;
  std::vector<fs::directory_iterator> stack;
  fs::directory_iterator first(root, ec);
  if (ec) return;
  stack.push_back(std::move(first));
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    fs::path path = top->path();
    std::error_code type_ec;
    fs::file_type type = top->symlink_status(type_ec).type();
    top.increment(ec);
    if (ec) stack.pop_back();  // the rest of this folder cannot be listed
    if (type_ec) continue;
    if (type == fs::file_type::regular) {
      // The catalog keeps paths as UTF-8 text: a path that is not could never be found again
      // from its row, and every rescan would delete the photo, edits included, and re-add it.
      if (is_supported_photo(path) && is_valid_utf8(path.native()) && !take(std::move(path))) return;
    } else if (type == fs::file_type::directory) {
      std::error_code open_ec;
      fs::directory_iterator sub(path, open_ec);
      if (!open_ec) stack.push_back(std::move(sub));
    }
  }
}

}  // namespace

std::vector<fs::path> list_supported_files(const fs::path& root) {
  std::vector<fs::path> files;
  walk_supported_files(root, [&](fs::path&& path) {
    files.push_back(std::move(path));
    return true;
  });
  return files;
}

bool holds_supported_file(const fs::path& root) {
  bool found = false;
  walk_supported_files(root, [&](fs::path&&) {
    found = true;
    return false;
  });
  return found;
}

bool is_supported_photo(const fs::path& path) {
  std::string ext = extension_of(path);
  if (ext.empty() || !is_valid_utf8(ext)) return false;
  ext = ascii_lower(ext);
  return std::find(SUPPORTED_EXTENSIONS.begin(), SUPPORTED_EXTENSIONS.end(), ext) != SUPPORTED_EXTENSIONS.end();
}
