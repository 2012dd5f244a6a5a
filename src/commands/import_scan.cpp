#include "commands/import_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "catalog/keywords.h"
#include "catalog/photo_fields.h"
#include "commands/import_steps.h"
#include "exiftool/photo_writes.h"
#include "media/thumbnail_cache.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/path_text.h"
#include "util/pools.h"
#include "util/process.h"
#include "util/read_ahead.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FOLDER_UPSERT =
    "INSERT INTO folders (path, name, parent_id) VALUES (?1, ?2, ?3)\n"
    "         ON CONFLICT(path) DO UPDATE SET\n"
    "             name=excluded.name,\n"
    "             parent_id=COALESCE(excluded.parent_id, folders.parent_id)";

struct FileStat {
  std::optional<int64_t> size;
  std::optional<int64_t> mtime;
};

FileStat stat_file(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  FileStat out;
  out.size = static_cast<int64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) out.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  return out;
}

// A file whose size or time is not what the catalog noted (or was never noted) has changed.
bool file_changed(const FileStat& noted, const FileStat& now) {
  return !noted.size || !noted.mtime || noted.size != now.size || noted.mtime != now.mtime;
}

Status upsert_photo(Db& db, int64_t folder_id, const fs::path& path, int64_t import_time, const PhotoMeta& meta) {
  auto stmt = TRY(db.prepare(PHOTO_SCAN_UPSERT_SQL));
  FileStat st = stat_file(path);
  stmt.bind(":folder_id", folder_id)
      .bind(":path", path_text(path))
      .bind(":filename", path_text(path.filename()))
      .bind(":extension", ascii_lower(utf8_lossy(extension_of(path))))
      .bind(":file_size", st.size)
      .bind(":file_mtime", st.mtime)
      .bind(":imported_at", import_time)
      .bind(":orientation", meta.orientation.value_or(1))
      .bind(":raw_exif_json", meta.raw_exif_json);
  bind_file_values(stmt, meta);
  return stmt.run();
}

// The row a scan finds for a file's path.
struct KnownPhoto {
  int64_t id = 0;
  bool dirty = false;
  std::optional<std::string> copyright;
  std::optional<std::string> artist;
  FileStat stat;
};

Result<std::optional<KnownPhoto>> known_photo(Db& db, const std::string& path) {
  auto stmt = TRY(db.prepare("SELECT id, dirty, copyright, artist, file_size, file_mtime FROM photos WHERE path = ?1"));
  stmt.bind(1, path);
  if (!TRY(stmt.step())) return std::optional<KnownPhoto>();
  // The texts are read outside the braces: g++ 12 does not destroy what a brace list built when
  // a read inside it returns.
  KnownPhoto known{TRY(stmt.integer(0)), TRY(stmt.integer(1)) != 0, {}, {}, {}};
  known.copyright = TRY(stmt.optional_text(2));
  known.artist = TRY(stmt.optional_text(3));
  known.stat = {TRY(stmt.optional_integer(4)), TRY(stmt.optional_integer(5))};
  return known;
}

// A new photo gets everything read, keywords included. A clean photo already in the catalog
// whose file changed since (size or time), or whose sidecar was read, takes them too: another
// program or another camera's file put them there. Otherwise it keeps its copyright, artist and
// keywords. One with unsaved edits is left alone.
Status store_photo(Db& db, int64_t folder_id, const fs::path& path, int64_t import_time, const PhotoMeta& meta) {
  auto known = TRY(known_photo(db, path_text(path)));
  if (known && known->dirty) return {};
  bool take_all = !known || meta.from_sidecar || file_changed(known->stat, stat_file(path));
  TRY_VOID(upsert_photo(db, folder_id, path, import_time, meta));
  if (!known) return replace_photo_keywords(db, db.last_insert_rowid(), meta.keywords);
  if (!take_all) return {};
  auto update = TRY(db.prepare("UPDATE photos SET copyright = ?1, artist = ?2 WHERE id = ?3 AND dirty = 0"));
  TRY_VOID(update.bind(1, meta.copyright).bind(2, meta.artist).bind(3, known->id).run());
  return replace_photo_keywords(db, known->id, meta.keywords);
}

// In sidecar mode a photo whose sidecar exists is read with the sidecar's values laid over its
// own, from one more ExifTool run over the batch's sidecars.
Status lay_sidecars_over(const std::vector<fs::path>& photos, std::vector<std::optional<PhotoMeta>>& metas) {
  std::vector<size_t> owners;
  std::vector<fs::path> sidecars;
  for (size_t i = 0; i < photos.size() && i < metas.size(); ++i) {
    if (!metas[i]) continue;
    fs::path sidecar = sidecar_path(photos[i]);
    if (sidecar_content(sidecar) != SidecarContent::Xmp) continue;
    owners.push_back(i);
    sidecars.push_back(std::move(sidecar));
  }
  if (sidecars.empty()) return {};
  auto read = TRY(read_sidecar_batch(sidecars));
  for (size_t j = 0; j < owners.size() && j < read.size(); ++j) {
    if (read[j]) lay_sidecar_over(*metas[owners[j]], *read[j]);
  }
  return {};
}

// How many batches per running slot may wait, read, for the writer.
constexpr size_t READ_AHEAD_PER_SLOT = 3;

size_t default_concurrency() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, 16);
}

using BatchResult = Result<std::vector<std::optional<PhotoMeta>>>;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Result<int64_t> ensure_folder_row(Db& db, const fs::path& folder, const fs::path& root, FolderCache& cache) {
  std::string key = component_key(folder);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  std::optional<int64_t> parent_id;
  if (key != component_key(root)) {
    fs::path parent = parent_of(folder);
    if (!parent.empty() && component_key(parent) != key) parent_id = TRY(ensure_folder_row(db, parent, root, cache));
  }

  auto parts = components_of(folder);
  std::string last = parts.empty() ? std::string() : parts.back();
  bool ordinary = !last.empty() && last != "/" && last != "." && last != "..";
  std::string path = path_text(folder);
  std::string name = ordinary ? utf8_lossy(last) : path;

  auto insert = TRY(db.prepare(FOLDER_UPSERT));
  insert.bind(1, path).bind(2, name).bind(3, parent_id);
  TRY_VOID(insert.run());
  auto select = TRY(db.prepare("SELECT id FROM folders WHERE path = ?1"));
  select.bind(1, path);
  int64_t id = TRY(query_row(select, [](Stmt& s) { return s.integer(0); }));
  cache.emplace(std::move(key), id);
  return id;
}

Result<ScanCounts> scan_root(Catalog& catalog, Shell& shell, const fs::path& root, FolderCache& cache,
                             int64_t import_time, const ScanOptions& options) {
  Db& db = catalog.db();
  auto started = std::chrono::steady_clock::now();
  double store_seconds = 0;
  auto record_timings = [&] {
    if (!options.timings) return;
    options.timings->total_seconds += seconds_since(started);
    options.timings->store_seconds += store_seconds;
  };

  std::vector<fs::path> files = list_supported_files(plain_form(root));
  const uint64_t total = files.size();

  auto transaction = TRY(Transaction::begin(db, "BEGIN DEFERRED"));

  BatchReader reader = options.read_batch;
  if (!reader) reader = [](const std::vector<fs::path>& paths) { return read_metadata_for_paths(paths); };
  const bool sidecars = !is_direct_write_mode(catalog);
  const size_t concurrency = options.concurrency ? options.concurrency : default_concurrency();
  const size_t batch_count = (files.size() + SCAN_BATCH_SIZE - 1) / SCAN_BATCH_SIZE;
  auto batch_paths = [&files](size_t k) {
    size_t begin = k * SCAN_BATCH_SIZE;
    size_t end = std::min(files.size(), begin + SCAN_BATCH_SIZE);
    return std::vector<fs::path>(files.begin() + begin, files.begin() + end);
  };
  // Results are taken strictly in batch order, so rows, counts and events are as if the batches
  // ran one by one.
  ReadAhead<BatchResult> reads(batch_count, concurrency, concurrency * READ_AHEAD_PER_SLOT, "failed to read metadata",
                               [&](size_t k) -> BatchResult {
                                 auto paths = batch_paths(k);
                                 auto batch = reader(paths);
                                 if (batch && sidecars) TRY_VOID(lay_sidecars_over(paths, *batch));
                                 return batch;
                               });

  ScanCounts counts;
  for (size_t k = 0; k < batch_count; ++k) {
    BatchResult batch = reads.take(k);
    if (!batch) {
      transaction.rollback();
      record_timings();
      return fail(batch.error());
    }

    auto store_started = std::chrono::steady_clock::now();
    size_t begin = k * SCAN_BATCH_SIZE;
    size_t end = std::min(files.size(), begin + SCAN_BATCH_SIZE);
    for (size_t i = begin; i < end; ++i) {
      size_t slot = i - begin;
      // ExifTool gave nothing for this file: it gets no one else's metadata either.
      if (slot >= batch->size() || !(*batch)[slot]) {
        ++counts.failed;
        continue;
      }
      const fs::path& file = files[i];
      fs::path folder = parent_of(file);
      if (folder.empty()) folder = root;
      auto folder_id = ensure_folder_row(db, folder, root, cache);
      Status written =
          folder_id ? store_photo(db, *folder_id, file, import_time, *(*batch)[slot]) : Status(fail(folder_id.error()));
      if (auto going = transaction.keep_going(written); !going) {
        record_timings();
        return fail(going.error());
      }
      written ? ++counts.succeeded : ++counts.failed;
    }
    batch = BatchResult();  // release the batch's metadata before the next one arrives
    store_seconds += seconds_since(store_started);

    emit_import_progress(shell,
                         {std::min<uint64_t>(total, (k + 1) * SCAN_BATCH_SIZE), total, path_text(files[end - 1])});
  }

  auto commit_started = std::chrono::steady_clock::now();
  auto commit = transaction.commit();
  store_seconds += seconds_since(commit_started);
  record_timings();
  if (!commit) return fail(commit.error());
  return counts;
}
