// File-system steps of the output commands: a whole-file copy that keeps what the original
// carries, and a move that never replaces anything. Errors are the
// system's own texts.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/files.h"
#include "util/result.h"

// Copies `from` to the new file `to` (never an existing one): a copy-on-write clone where the
// file system can, else an in-kernel copy, else a read/write loop. The copy gets the
// original's permission bits and extended attributes. A copy that fails half-way is left in
// place.
Status copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, failing with "File exists" instead of replacing anything at `to`.
Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Something is at `path`, a dangling symbolic link included.
bool path_is_taken(const std::filesystem::path& path);
