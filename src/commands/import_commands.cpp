#include "commands/import_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <set>
#include <thread>
#include <unordered_set>

#include "catalog/keywords.h"
#include "exiftool/photo_writes.h"
#include "media/thumbnail_cache.h"
#include "util/files.h"
#include "util/path_text.h"
#include "util/pools.h"
#include "util/process.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FOLDER_UPSERT =
    "INSERT INTO folders (path, name, parent_id) VALUES (?1, ?2, ?3)\n"
    "         ON CONFLICT(path) DO UPDATE SET\n"
    "             name=excluded.name,\n"
    "             parent_id=COALESCE(excluded.parent_id, folders.parent_id)";

constexpr std::array<std::string_view, 29> PHOTO_SCAN_COLUMNS{
    "folder_id",    "path",          "filename",     "extension",  "file_size",     "file_mtime", "imported_at",
    "make",         "model",         "lens",         "date_taken", "gps_lat",       "gps_lon",    "aperture",
    "shutter_speed", "iso",          "focal_length", "width",      "height",        "orientation",
    "has_serial_numbers", "title",   "caption",      "rating",     "color_label",   "raw_exif_json",
    "copyright",    "artist",        "read_values"};

// Columns a scan gives a new photo only: a photo already in the catalog keeps them.
bool kept_on_rescan(std::string_view column) {
  return column == "path" || column == "imported_at" || column == "copyright" || column == "artist";
}

// Insert the scan's columns; a known path keeps its id, imported_at, copyright and artist, and a
// photo with unsaved edits is left entirely alone.
const std::string& photo_upsert_sql() {
  static const std::string sql = [] {
    std::string columns, values, updates;
    for (size_t i = 0; i < PHOTO_SCAN_COLUMNS.size(); ++i) {
      std::string_view column = PHOTO_SCAN_COLUMNS[i];
      if (i) {
        columns += ", ";
        values += ", ";
      }
      columns += column;
      values += "?" + std::to_string(i + 1);
      if (kept_on_rescan(column)) continue;
      if (!updates.empty()) updates += ", ";
      updates += std::string(column) + " = excluded." + std::string(column);
    }
    return "INSERT INTO photos (" + columns + ") VALUES (" + values + ") ON CONFLICT(path) DO UPDATE SET " +
           updates + " WHERE dirty = 0";
  }();
  return sql;
}

constexpr std::array<std::string_view, 24> SUPPORTED_EXTENSIONS{
    "jpg", "jpeg", "png", "tif", "tiff", "heic", "psd", "cr2", "cr3", "crw", "nef", "arw",
    "srw", "dng", "raf", "rw2", "orf", "ori", "x3f", "iiq", "3fr", "fff", "mrw", "gpr"};

std::string ascii_lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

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

int64_t unix_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return seconds < 0 ? 0 : seconds;
}

// Regular files below `root` with a supported extension, in the walker's order (depth first,
// each folder's entries as the system lists them). Symbolic links below the root are passed over;
// unreadable folders and vanished entries are skipped.
std::vector<fs::path> list_supported_files(const fs::path& root) {
  std::vector<fs::path> files;
  // The system would read such a path only up to its NUL and walk another folder, whose entries
  // then look like folders of themselves: the walk would never end.
  if (!check_path_text(root)) return files;
  std::error_code ec;
  std::vector<fs::directory_iterator> stack;
  fs::directory_iterator first(root, ec);
  if (ec) return files;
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
      if (is_supported_photo(path) && is_valid_utf8(path.native())) files.push_back(std::move(path));
    } else if (type == fs::file_type::directory) {
      std::error_code open_ec;
      fs::directory_iterator sub(path, open_ec);
      if (!open_ec) stack.push_back(std::move(sub));
    }
  }
  return files;
}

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

Status upsert_photo(Db& db, int64_t folder_id, const fs::path& path, int64_t import_time, const PhotoMeta& meta,
                    const ReadValues& read) {
  auto stmt = TRY(db.prepare(photo_upsert_sql()));
  FileStat st = stat_file(path);
  stmt.bind(1, folder_id)
      .bind(2, path_text(path))
      .bind(3, path_text(path.filename()))
      .bind(4, ascii_lower(utf8_lossy(extension_of(path))))
      .bind(5, st.size)
      .bind(6, st.mtime)
      .bind(7, import_time)
      .bind(8, meta.make)
      .bind(9, meta.model)
      .bind(10, meta.lens)
      .bind(11, meta.date_taken)
      .bind(12, meta.gps_lat)
      .bind(13, meta.gps_lon)
      .bind(14, meta.aperture)
      .bind(15, meta.shutter_speed)
      .bind(16, meta.iso)
      .bind(17, meta.focal_length)
      .bind(18, meta.width)
      .bind(19, meta.height)
      .bind(20, meta.orientation.value_or(1))
      .bind(21, meta.has_serial_numbers ? 1 : 0)
      .bind(22, meta.title)
      .bind(23, meta.caption)
      .bind(24, meta.rating)
      .bind(25, meta.color_label)
      .bind(26, meta.raw_exif_json)
      .bind(27, meta.copyright)
      .bind(28, meta.artist)
      .bind(29, read_values_json(read));
  return stmt.run();
}

// The row a scan finds for a file's path.
struct KnownPhoto {
  int64_t id = 0;
  bool dirty = false;
  std::optional<std::string> copyright;
  std::optional<std::string> artist;
};

Result<std::optional<KnownPhoto>> known_photo(Db& db, const std::string& path) {
  auto stmt = TRY(db.prepare("SELECT id, dirty, copyright, artist FROM photos WHERE path = ?1"));
  stmt.bind(1, path);
  if (!TRY(stmt.step())) return std::optional<KnownPhoto>();
  return KnownPhoto{TRY(stmt.integer(0)), TRY(stmt.integer(1)) != 0, TRY(stmt.optional_text(2)),
                    TRY(stmt.optional_text(3))};
}

// A new photo gets everything read, keywords included. A photo already in the catalog keeps its
// copyright, artist and keywords, which then count as what its file holds, so that a save does
// not write them unless they are edited; one with unsaved edits is left alone.
Status store_photo(Db& db, int64_t folder_id, const fs::path& path, int64_t import_time, const PhotoMeta& meta) {
  auto known = TRY(known_photo(db, path_text(path)));
  if (known && known->dirty) return {};
  ReadValues read = read_values_of(meta);
  if (known) {
    read.fields.copyright = known->copyright;
    read.fields.artist = known->artist;
    read.keywords = TRY(load_photo_keywords(db, known->id));
  }
  TRY_VOID(upsert_photo(db, folder_id, path, import_time, meta, read));
  if (known) return {};
  return replace_photo_keywords(db, db.last_insert_rowid(), meta.keywords);
}

// In sidecar mode a photo whose sidecar exists is read with the sidecar's values laid over its
// own, from one more ExifTool run over the batch's sidecars.
Status lay_sidecars_over(const std::vector<fs::path>& photos, std::vector<std::optional<PhotoMeta>>& metas) {
  std::vector<size_t> owners;
  std::vector<fs::path> sidecars;
  for (size_t i = 0; i < photos.size() && i < metas.size(); ++i) {
    if (!metas[i]) continue;
    fs::path sidecar = sidecar_path(photos[i]);
    std::error_code ec;
    if (!fs::is_regular_file(sidecar, ec)) continue;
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

// Runs `read` for every batch on the blocking pool. At most `running_limit` reads run at once;
// finished ones wait to be taken in batch order without holding a slot, so a slow batch at the
// front does not keep the others from running. Reads start at most `window` batches ahead of the
// one taken last, which bounds what waits in memory. The destructor waits for the reads begun.
class BatchReads {
 public:
  using Read = std::function<BatchResult(size_t batch)>;

  BatchReads(size_t batch_count, size_t running_limit, size_t window, Read read)
      : state_(std::make_shared<State>()) {
    state_->results.resize(batch_count);
    state_->running_limit = std::max<size_t>(1, running_limit);
    state_->window = std::max(state_->running_limit, window);
    state_->read = std::move(read);
  }
  BatchReads(const BatchReads&) = delete;
  ~BatchReads() {
    std::unique_lock lock(state_->mutex);
    state_->stopped = true;
    state_->changed.wait(lock, [&] { return state_->running == 0; });
  }

  // Batch k's result, once read; k counts up from 0, one call each.
  BatchResult take(size_t k) {
    std::unique_lock lock(state_->mutex);
    state_->taken = k;
    start_reads(state_);
    state_->changed.wait(lock, [&] { return state_->results[k].has_value(); });
    BatchResult result = std::move(*state_->results[k]);
    state_->results[k].reset();
    state_->taken = k + 1;
    start_reads(state_);
    return result;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<BatchResult>> results;
    Read read;
    size_t running_limit = 1;
    size_t window = 1;
    size_t running = 0;
    size_t next = 0;   // the next batch to start
    size_t taken = 0;  // batches before this one have been taken
    bool stopped = false;
  };

  // Called with the mutex held, by the taker and by each read as it ends.
  static void start_reads(const std::shared_ptr<State>& state) {
    while (!state->stopped && state->next < state->results.size() && state->running < state->running_limit &&
           state->next < state->taken + state->window) {
      size_t k = state->next++;
      ++state->running;
      submit_blocking([state, k] {
        BatchResult result = run_read(*state, k);
        std::lock_guard lock(state->mutex);
        state->results[k] = std::move(result);
        --state->running;
        start_reads(state);
        state->changed.notify_all();
      });
    }
  }

  static BatchResult run_read(State& state, size_t k) {
    try {
      return state.read(k);
    } catch (const std::exception& e) {
      return fail(std::string("failed to read metadata: ") + e.what());
    } catch (...) {
      return fail(std::string("failed to read metadata"));
    }
  }

  std::shared_ptr<State> state_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Result<std::vector<std::string>> top_level_folder_paths(Db& db) {
  auto stmt = TRY(db.prepare("SELECT path FROM folders WHERE parent_id IS NULL"));
  std::vector<std::string> paths;
  while (TRY(stmt.step())) {
    if (auto path = stmt.text(0)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

// ---- Row steps -------------------------------------------------------------------------------

// The next readable (id, path) row of "SELECT id, path FROM photos"; rows that fail to read are
// skipped. Empty at the end.
static Result<std::optional<std::pair<int64_t, std::string>>> photo_id_path_rows_next(Stmt& stmt) {
  while (TRY(stmt.step())) {
    auto id = stmt.integer(0);
    auto path = stmt.text(1);
    if (id && path) return std::make_pair(*id, std::move(*path));
  }
  return std::nullopt;
}

// The next readable (id, parent_id) row of "SELECT id, parent_id FROM folders".
static Result<std::optional<std::pair<int64_t, std::optional<int64_t>>>> folder_parent_rows_next(Stmt& stmt) {
  while (TRY(stmt.step())) {
    auto id = stmt.integer(0);
    auto parent = stmt.optional_integer(1);
    if (id && parent) return std::make_pair(*id, *parent);
  }
  return std::nullopt;
}

// The next readable photo id of "SELECT id, folder_id FROM photos" whose folder is in `folders`.
static Result<std::optional<int64_t>> photo_ids_in_folders_next(Stmt& stmt, const std::unordered_set<int64_t>& folders) {
  while (TRY(stmt.step())) {
    auto id = stmt.integer(0);
    auto folder = stmt.integer(1);
    if (id && folder && folders.contains(*folder)) return *id;
  }
  return std::nullopt;
}

static Result<std::vector<int64_t>> collect_photo_ids_in_folders(Db& db, const std::unordered_set<int64_t>& folders) {
  auto stmt = TRY(db.prepare("SELECT id, folder_id FROM photos"));
  std::vector<int64_t> ids;
  while (auto id = TRY(photo_ids_in_folders_next(stmt, folders))) ids.push_back(*id);
  return ids;
}

// ---- Replies and events ----------------------------------------------------------------------

void write_import_result(const ImportResult& result, JsonWriter& w) {
  w.begin_object();
  w.key("imported");
  w.unsigned_integer(result.imported);
  w.key("skipped");
  w.unsigned_integer(result.skipped);
  w.key("failed");
  w.unsigned_integer(result.failed);
  w.end_object();
}

void write_rescan_result(const RescanResult& result, JsonWriter& w) {
  w.begin_object();
  w.key("updated");
  w.unsigned_integer(result.updated);
  w.key("removed");
  w.unsigned_integer(result.removed);
  w.key("removedIds");
  w.begin_array();
  for (int64_t id : result.removed_ids) w.integer(id);
  w.end_array();
  w.key("failed");
  w.unsigned_integer(result.failed);
  w.key("skippedRoots");
  w.begin_array();
  for (const auto& root : result.skipped_roots) w.string(root);
  w.end_array();
  w.end_object();
}

void emit_import_progress(Shell& shell, const ImportProgress& progress) {
  JsonWriter w(128 + progress.current_file.size());
  w.begin_object();
  w.key("scanned");
  w.unsigned_integer(progress.scanned);
  w.key("total");
  w.unsigned_integer(progress.total);
  w.field("currentFile", progress.current_file);
  w.end_object();
  shell.emit("import://progress", w.text());
}

// ---- Scanning --------------------------------------------------------------------------------

bool is_supported_photo(const fs::path& path) {
  std::string ext = extension_of(path);
  if (ext.empty() || !is_valid_utf8(ext)) return false;
  ext = ascii_lower(std::move(ext));
  return std::find(SUPPORTED_EXTENSIONS.begin(), SUPPORTED_EXTENSIONS.end(), ext) != SUPPORTED_EXTENSIONS.end();
}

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

Result<ScanCounts> scan_root(Db& db, Shell& shell, const fs::path& root, FolderCache& cache, int64_t import_time,
                             const ScanOptions& options) {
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
  const bool sidecars = !is_direct_write_mode(db);
  const size_t concurrency = options.concurrency ? options.concurrency : default_concurrency();
  const size_t batch_count = (files.size() + SCAN_BATCH_SIZE - 1) / SCAN_BATCH_SIZE;
  auto batch_paths = [&files](size_t k) {
    size_t begin = k * SCAN_BATCH_SIZE;
    size_t end = std::min(files.size(), begin + SCAN_BATCH_SIZE);
    return std::vector<fs::path>(files.begin() + begin, files.begin() + end);
  };
  // Results are taken strictly in batch order, so rows, counts and events are as if the batches
  // ran one by one.
  BatchReads reads(batch_count, concurrency, concurrency * READ_AHEAD_PER_SLOT, [&](size_t k) -> BatchResult {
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
      Status written = folder_id ? store_photo(db, *folder_id, file, import_time, *(*batch)[slot])
                                 : Status(fail(folder_id.error()));
      if (auto going = transaction.keep_going(written); !going) {
        record_timings();
        return fail(going.error());
      }
      written ? ++counts.succeeded : ++counts.failed;
    }
    batch = BatchResult();  // release the batch's metadata before the next one arrives
    store_seconds += seconds_since(store_started);

    emit_import_progress(shell, {std::min<uint64_t>(total, (k + 1) * SCAN_BATCH_SIZE), total,
                                 path_text(files[end - 1])});
  }

  auto commit_started = std::chrono::steady_clock::now();
  auto commit = transaction.commit();
  store_seconds += seconds_since(commit_started);
  record_timings();
  if (!commit) return fail(commit.error());
  return counts;
}

namespace {

// "\040" -> " ": fstab and mountinfo write blanks, tabs, newlines and backslashes in paths so.
std::string decode_octal_escapes(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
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
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

bool folder_is_empty(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  return !ec && it == fs::directory_iterator();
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
    if (point.starts_with('/')) points.push_back(std::move(point));
  }
  return points;
}

std::vector<std::string> mountinfo_mount_points(std::string_view mountinfo_text) {
  std::vector<std::string> points;
  for (auto line : lines_of(mountinfo_text)) {
    auto fields = fields_of(line);
    if (fields.size() >= 5) points.push_back(decode_octal_escapes(fields[4]));
  }
  return points;
}

Result<bool> root_is_unavailable(Db& db, const fs::path& root, const MountTables& tables) {
  if (!status_readable(root)) return true;
  auto root_parts = components_of(root);
  auto expected = fstab_mount_points(read_small_file(tables.fstab));
  if (!expected.empty()) {
    std::set<std::vector<std::string>> mounted;
    for (const auto& point : mountinfo_mount_points(read_small_file(tables.mounted))) {
      mounted.insert(components_of(point));
    }
    for (const auto& point : expected) {
      auto parts = components_of(point);
      if (lies_under(root_parts, parts) && !mounted.contains(parts)) return true;
    }
  }
  if (folder_is_empty(root)) return catalog_has_photos_under(db, root);
  return false;
}

Result<std::vector<int64_t>> remove_missing_photos(Db& db, const std::vector<fs::path>& roots,
                                                   const fs::path& thumbnails_dir) {
  std::vector<std::pair<int64_t, std::string>> photos;
  {
    auto stmt = TRY(db.prepare("SELECT id, path FROM photos"));
    while (auto row = TRY(photo_id_path_rows_next(stmt))) photos.push_back(std::move(*row));
  }
  std::vector<std::vector<std::string>> root_parts;
  for (const auto& root : roots) root_parts.push_back(components_of(root));

  std::vector<int64_t> removed;
  for (const auto& [id, path] : photos) {
    auto parts = components_of(path);
    bool under_a_root = std::any_of(root_parts.begin(), root_parts.end(),
                                    [&](const auto& root) { return lies_under(parts, root); });
    if (!under_a_root || !file_is_gone(path)) continue;
    auto del = TRY(db.prepare("DELETE FROM photos WHERE id = ?1"));
    del.bind(1, id);
    TRY_VOID(del.run());
    remove_cached_thumbnail(thumbnails_dir, id, path);
    removed.push_back(id);
  }
  return removed;
}

// ---- Commands --------------------------------------------------------------------------------

Result<ImportResult> import_folder(AppState& state, Shell& shell, const std::string& path,
                                   const ScanOptions& options) {
  auto guard = TRY(state.db.lock());
  FolderCache cache;
  auto counts = TRY(scan_root(guard.db(), shell, path, cache, unix_now(), options));
  return ImportResult{counts.succeeded, 0, counts.failed};
}

Result<RescanResult> rescan_folder(AppState& state, Shell& shell, int64_t folder_id, const ScanOptions& options) {
  auto guard = TRY(state.db.lock());
  Db& db = guard.db();
  auto select = TRY(db.prepare("SELECT path FROM folders WHERE id = ?1"));
  select.bind(1, folder_id);
  std::string root = TRY(query_row(select, [](Stmt& s) { return s.text(0); }));

  RescanResult result;
  if (TRY(root_is_unavailable(db, root, options.mount_tables))) {
    result.skipped_roots.push_back(root);
    return result;
  }
  FolderCache cache;
  auto counts = TRY(scan_root(db, shell, root, cache, unix_now(), options));
  result.updated = counts.succeeded;
  result.failed = counts.failed;
  result.removed_ids = TRY(remove_missing_photos(db, {fs::path(root)}, state.thumbnails_dir));
  result.removed = result.removed_ids.size();
  return result;
}

Result<RescanResult> rescan_library(AppState& state, Shell& shell, const ScanOptions& options) {
  auto guard = TRY(state.db.lock());
  Db& db = guard.db();
  auto roots = TRY(top_level_folder_paths(db));

  RescanResult result;
  std::vector<fs::path> scanned;
  for (const auto& root : roots) {
    if (TRY(root_is_unavailable(db, root, options.mount_tables))) {
      result.skipped_roots.push_back(root);
      continue;
    }
    FolderCache cache;
    auto counts = TRY(scan_root(db, shell, root, cache, unix_now(), options));
    result.updated += counts.succeeded;
    result.failed += counts.failed;
    scanned.emplace_back(root);
  }
  result.removed_ids = TRY(remove_missing_photos(db, scanned, state.thumbnails_dir));
  result.removed = result.removed_ids.size();
  return result;
}

Result<std::vector<int64_t>> remove_folder(AppState& state, int64_t folder_id) {
  auto guard = TRY(state.db.lock());
  Db& db = guard.db();

  std::unordered_map<int64_t, std::string> path_of;
  {
    auto stmt = TRY(db.prepare("SELECT id, path FROM photos"));
    while (auto row = TRY(photo_id_path_rows_next(stmt))) path_of.insert_or_assign(row->first, std::move(row->second));
  }

  {
    // Only a missing row is "not found"; a failing statement is the catalog's own error.
    auto top = TRY(db.prepare("SELECT parent_id IS NULL FROM folders WHERE id = ?1"));
    top.bind(1, folder_id);
    if (!TRY(top.step())) return fail(std::string("Folder not found"));
    if (TRY(top.integer(0)) == 0) return fail(std::string("Only a top-level folder can be removed"));
  }

  std::vector<std::pair<int64_t, std::optional<int64_t>>> folders;
  {
    auto stmt = TRY(db.prepare("SELECT id, parent_id FROM folders"));
    while (auto row = TRY(folder_parent_rows_next(stmt))) folders.push_back(*row);
  }
  std::unordered_set<int64_t> subtree{folder_id};
  for (bool added = true; added;) {
    added = false;
    for (const auto& [id, parent] : folders) {
      if (parent && subtree.contains(*parent) && subtree.insert(id).second) added = true;
    }
  }

  auto ids = TRY(collect_photo_ids_in_folders(db, subtree));

  auto del = TRY(db.prepare("DELETE FROM folders WHERE id = ?1"));
  del.bind(1, folder_id);
  TRY_VOID(del.run());

  for (int64_t id : ids) {
    if (auto it = path_of.find(id); it != path_of.end()) remove_cached_thumbnail(state.thumbnails_dir, id, it->second);
  }
  return ids;
}

Reply cmd_import_folder(CommandContext& c) {
  auto path = TRY(c.args.text("path"));
  auto result = TRY(import_folder(c.state, c.shell, path));
  JsonWriter w;
  write_import_result(result, w);
  return w.take();
}

Reply cmd_rescan_folder(CommandContext& c) {
  auto folder_id = TRY(c.args.integer("folderId"));
  auto result = TRY(rescan_folder(c.state, c.shell, folder_id));
  JsonWriter w;
  write_rescan_result(result, w);
  return w.take();
}

Reply cmd_rescan_library(CommandContext& c) {
  auto result = TRY(rescan_library(c.state, c.shell));
  JsonWriter w;
  write_rescan_result(result, w);
  return w.take();
}

Reply cmd_remove_folder(CommandContext& c) {
  auto folder_id = TRY(c.args.integer("folderId"));
  auto ids = TRY(remove_folder(c.state, folder_id));
  JsonWriter w(16 + ids.size() * 8);
  w.begin_array();
  for (int64_t id : ids) w.integer(id);
  w.end_array();
  return w.take();
}
