// Whole-file reads and writes, a whole-file copy that keeps what the original carries, a move
// that never replaces anything, and the parts of a file name; errors are the system's own texts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

// Which step of a whole-file read failed: opening the file, or reading it (a folder opens but
// cannot be read).
enum class ReadStep { Open, Read };

// The whole file read into memory; on failure `failed_step`, when given, names the step.
Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path, ReadStep* failed_step = nullptr);

// Whether a written file is flushed to the disk before it is closed: a file that a rename
// then publishes must not be empty after a system crash.
enum class Sync { No, BeforeClose };

// Creates or truncates `path` and writes `content` as it is (`mode` narrowed by the umask).
Status write_whole_file(const std::filesystem::path& path, std::string_view content, mode_t mode = 0666,
                        Sync sync = Sync::No);

// The extension without its dot; a name whose only dot comes first has none.
std::string extension_of(const std::filesystem::path& path);

// Copies `from` to the new file `to` (never an existing one): a copy-on-write clone where the
// file system can, else an in-kernel copy, else a read/write loop. The copy gets the
// original's permission bits and extended attributes. A copy that fails half-way is left in
// place.
Status copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, failing with "File exists" instead of replacing anything at `to`.
Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Something is at `path`, a dangling symbolic link included.
bool path_is_taken(const std::filesystem::path& path);

// Existence as the user sees it: a symbolic link counts by what it points at.
bool exists_following_links(const std::filesystem::path& path);

void remove_ignoring_errors(const std::filesystem::path& path);

// Writes the file's data through to the disk, so that a name given to it afterwards never points
// at a file that is not whole.
Status flush_to_disk(const std::filesystem::path& file);
