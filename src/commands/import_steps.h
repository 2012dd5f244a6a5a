// The steps import, rescan and folder removal share across their files: folder-path helpers
// the file walk and a row step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/db.h"
#include "util/result.h"

std::string path_text(const std::filesystem::path& path);

// Components as a path comparison sees them: repeated and trailing separators and inner "."
// do not count, so "/p/a/" and "/p//a" name the folder "/p/a".
std::vector<std::string> components_of(const std::filesystem::path& path);
std::string component_key(const std::filesystem::path& path);
bool lies_under(const std::vector<std::string>& path, const std::vector<std::string>& root);

// The folder a path lies in, without trailing separators; empty when it has none.
std::filesystem::path parent_of(const std::filesystem::path& path);

// The path rebuilt from its components, as parent_of builds the folder paths.
std::filesystem::path plain_form(const std::filesystem::path& path);

bool status_readable(const std::filesystem::path& path);

// Only a file that is not there any more counts as gone.
bool file_is_gone(const std::filesystem::path& path);

// Regular files below `root` with a supported extension, in the walker's order.
std::vector<std::filesystem::path> list_supported_files(const std::filesystem::path& root);
// Whether that walk finds any file at all; it stops at the first.
bool holds_supported_file(const std::filesystem::path& root);

// The next readable (id, path) row of "SELECT id, path FROM photos"; rows that fail to read are
// skipped. Empty at the end.
Result<std::optional<std::pair<int64_t, std::string>>> photo_id_path_rows_next(Stmt& stmt);
