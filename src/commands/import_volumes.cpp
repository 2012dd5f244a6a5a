/*
 * Decides whether an import root is away, like a drive that is not mounted, rather than emptied.
 * The mount points named in fstab, less those in the table of current mounts, are the ones away,
 * and a root under one of them is unavailable. Before that the root's status must be readable;
 * after it, a root without a supported file counts as away when the catalog still has photos under
 * it. Paths are compared as component lists, so different spellings of one folder match.
 */
#include "commands/import_commands.h"

#include <fstream>
#include <set>

#include "commands/import_steps.h"

namespace fs = std::filesystem;

namespace {

// "\040" -> " ": fstab and mountinfo write blanks, tabs, newlines and backslashes in paths so.
std::string decode_octal_escapes(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The bound admits an escape only when three characters follow the backslash; a backslash
    // without three octal digits stays as it is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      // Each digit gives three bits: "\040" becomes 0 << 6 | 4 << 3 | 0 = 32, a space.
      out.push_back(
          static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// The whitespace-separated fields of one line.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[8192];
  // Mount tables are a few kilobytes; a cap keeps a strange file from filling memory.
  while (in && text.size() < (4u << 20)) {
    in.read(buffer, sizeof buffer);
    // The last read comes up short and puts the stream in a failed state, but its bytes still
    // count, so they are appended before the loop tests the stream. A file that can't be opened
    // gives empty text.
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

Result<bool> catalog_has_photos_under(Db& db, const fs::path& root) {
  auto root_parts = components_of(root);
  auto stmt = TRY(db.prepare("SELECT id, path FROM photos"));
  while (auto row = TRY(photo_id_path_rows_next(stmt))) {
    if (lies_under(components_of(row->second), root_parts)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> fstab_mount_points(std::string_view fstab_text) {
  std::vector<std::string> points;
  for (auto line : lines_of(fstab_text)) {
    auto fields = fields_of(line);
    if (fields.size() < 2 || fields[0].starts_with('#')) continue;
    std::string point = decode_octal_escapes(fields[1]);
    // Entries without a place in the tree, such as swap with "none", have no absolute path here
    // and are dropped.
    if (point.starts_with('/')) points.push_back(std::move(point));
  }
  return points;
}

std::vector<std::string> mountinfo_mount_points(std::string_view mountinfo_text) {
  std::vector<std::string> points;
  for (auto line : lines_of(mountinfo_text)) {
    auto fields = fields_of(line);
    // The mount point is the fifth field of a mountinfo line.
    if (fields.size() >= 5) points.push_back(decode_octal_escapes(fields[4]));
  }
  return points;
}

std::vector<std::vector<std::string>> unmounted_mount_points(const MountTables& tables) {
  std::vector<std::vector<std::string>> away;
  auto expected = fstab_mount_points(read_small_file(tables.fstab));
  // With no point expected none can be away, so the mount table is not read.
  if (expected.empty()) return away;
  std::set<std::vector<std::string>> mounted;
  for (const auto& point : mountinfo_mount_points(read_small_file(tables.mounted))) {
    mounted.insert(components_of(point));
  }
  for (const auto& point : expected) {
    auto parts = components_of(point);
    if (!mounted.contains(parts)) away.push_back(std::move(parts));
  }
  return away;
}

Result<bool> root_is_unavailable(Catalog& catalog, const fs::path& root, const MountTables& tables) {
  if (!status_readable(root)) return true;
  auto root_parts = components_of(root);
  for (const auto& point : unmounted_mount_points(tables)) {
    if (lies_under(root_parts, point)) return true;
  }
  // Empty folders left behind (a card's DCIM tree) are no photos: a root without a single one
  // is away, not emptied.
  if (!holds_supported_file(root)) return catalog_has_photos_under(catalog.db(), root);
  return false;
}
