// Import, rescan and folder removal: folder trees brought into the catalog and kept in step
// with the disk.
//
// A scan walks one root, reads its files' metadata through ExifTool in batches of 40 and stores
// them inside one transaction per root, emitting "import://progress" after every stored batch.
// In sidecar mode a photo with a sidecar is read with the sidecar's values laid over its own.
// ExifTool batches run several at once on the blocking pool, ahead of the writer: the limit
// counts running reads, not finished ones waiting for the writer. Results are stored strictly
// in batch order, so rows, counts and events are as if the batches ran one by one. The scan
// commands hold the catalog lock from start to reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/lock.h"
#include "commands/command.h"
#include "exiftool/metadata.h"
#include "shell/shell.h"
#include "util/json_writer.h"
#include "util/result.h"

struct ImportResult {
  uint64_t imported = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
};

struct RescanResult {
  uint64_t updated = 0;
  uint64_t removed = 0;
  std::vector<int64_t> removed_ids;
  uint64_t failed = 0;
  std::vector<std::string> skipped_roots;
};

struct ImportProgress {
  uint64_t scanned = 0;
  uint64_t total = 0;
  std::string current_file;
};

void write_import_result(const ImportResult& result, JsonWriter& w);
void write_rescan_result(const RescanResult& result, JsonWriter& w);
void emit_import_progress(Shell& shell, const ImportProgress& progress);

inline constexpr size_t SCAN_BATCH_SIZE = 40;

// Folder path (compared component by component) -> its `folders` row id, for one scan root.
using FolderCache = std::unordered_map<std::string, int64_t>;

// Reads one batch, element i belonging to paths[i] (empty when ExifTool gave nothing for it).
using BatchReader =
    std::function<Result<std::vector<std::optional<PhotoMeta>>>(const std::vector<std::filesystem::path>&)>;

// Where a scan's time went; filled when asked for.
struct ScanTimings {
  double total_seconds = 0;
  double store_seconds = 0;  // folder rows, photo upserts and the commit
};

// Where a rescan learns which volumes are meant to be mounted and which are.
struct MountTables {
  std::filesystem::path fstab = "/etc/fstab";
  std::filesystem::path mounted = "/proc/self/mountinfo";
};

struct ScanOptions {
  BatchReader read_batch;  // empty: read_metadata_for_paths with the launch rule
  size_t concurrency = 0;  // ExifTool batches running at once; 0: about one per core
  ScanTimings* timings = nullptr;
  MountTables mount_tables;
};

struct ScanCounts {
  uint64_t succeeded = 0;
  uint64_t failed = 0;
};

// The 24 supported extensions, in any letter case.
bool is_supported_photo(const std::filesystem::path& path);

// The folder chain from `folder` up to `root` gets rows; returns the id of `folder`.
Result<int64_t> ensure_folder_row(Db& db, const std::filesystem::path& folder, const std::filesystem::path& root,
                                  FolderCache& cache);

// Scans one root inside its own transaction. Fails with the first batch error (rolled back) or
// a database error of BEGIN/COMMIT; a file whose row cannot be written counts as failed.
Result<ScanCounts> scan_root(Catalog& catalog, Shell& shell, const std::filesystem::path& root, FolderCache& cache,
                             int64_t import_time, const ScanOptions& options = {});

// Mount points of an fstab text (second field) and of a mountinfo text (fifth field), with
// their octal escapes ("\040" for a blank) decoded. Comments, swap and relative entries are left out.
std::vector<std::string> fstab_mount_points(std::string_view fstab_text);
std::vector<std::string> mountinfo_mount_points(std::string_view mountinfo_text);

// A root a rescan must not scan, since its volume is away and every photo under it would look
// deleted: its status cannot be read; it lies under an fstab mount point that is not mounted
// now (the empty mount-point folder stays behind); or its walk finds no supported file at all
// (empty folders aside) while the catalog holds photos under it.
Result<bool> root_is_unavailable(Catalog& catalog, const std::filesystem::path& root, const MountTables& tables);

// The fstab mount points that are not mounted now, as path components.
std::vector<std::vector<std::string>> unmounted_mount_points(const MountTables& tables);

// Deletes the photos under `roots` whose files are gone, with their thumbnails; returns their ids.
// Photos under one of `away` (mount points not mounted now) are kept.
Result<std::vector<int64_t>> remove_missing_photos(Catalog& catalog, const std::vector<std::filesystem::path>& roots,
                                                   const std::filesystem::path& thumbnails_dir,
                                                   const std::vector<std::vector<std::string>>& away = {});

// A rescan and a folder's removal also delete the thumbnails of the photos they remove.
Result<ImportResult> import_folder(Catalog& catalog, Shell& shell, const std::string& path,
                                   const ScanOptions& options = {});
Result<RescanResult> rescan_folder(Catalog& catalog, const std::filesystem::path& thumbnails_dir, Shell& shell,
                                   int64_t folder_id, const ScanOptions& options = {});
Result<RescanResult> rescan_library(Catalog& catalog, const std::filesystem::path& thumbnails_dir, Shell& shell,
                                    const ScanOptions& options = {});
Result<std::vector<int64_t>> remove_folder(Catalog& catalog, const std::filesystem::path& thumbnails_dir,
                                           int64_t folder_id);

Reply cmd_import_folder(CommandContext& c);
Reply cmd_rescan_folder(CommandContext& c);
Reply cmd_rescan_library(CommandContext& c);
Reply cmd_remove_folder(CommandContext& c);
