#include "commands/import_steps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "util/unicode.h"

namespace fs = std::filesystem;

std::string path_text(const fs::path& path) { return utf8_lossy(path.string()); }

// Components as a path comparison sees them: repeated and trailing separators and inner "."
// do not count, so "/p/a/" and "/p//a" name the folder "/p/a".
std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    std::string text = part.string();
    if (text.empty()) continue;
    if (text == "." && !out.empty()) continue;
    out.push_back(std::move(text));
  }
  return out;
}

std::string component_key(const fs::path& path) {
  std::string key;
  for (const auto& c : components_of(path)) {
    key += c;
    key.push_back('\0');
  }
  return key;
}

bool lies_under(const std::vector<std::string>& path, const std::vector<std::string>& root) {
  return path.size() >= root.size() && std::equal(root.begin(), root.end(), path.begin());
}

// The folder a path lies in, without trailing separators; empty when it has none.
fs::path parent_of(const fs::path& path) {
  auto parts = components_of(path);
  if (parts.size() <= 1) return {};
  fs::path parent;
  for (size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
  return parent;
}

// The path rebuilt from its components, as parent_of builds the folder paths: the photo paths
// found under a root then begin with the text of the root's own folder row, and a rescan of
// that folder finds the same photo paths again.
fs::path plain_form(const fs::path& path) {
  auto parts = components_of(path);
  if (parts.empty()) return path;
  fs::path out;
  for (const auto& part : parts) out /= part;
  return out;
}

bool status_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// Only a file that is not there any more counts as gone. A status that cannot be read for
// another reason (a folder without search permission, an I/O error of a flaky disk or share)
// says nothing about the file, and deleting its photo would lose its keywords and edits.
bool file_is_gone(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}
