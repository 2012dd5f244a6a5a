#include "commands/output_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>

#include "catalog/rows.h"
#include "commands/export_strip.h"
#include "commands/replies.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"
#include "lib/export_leftovers.h"
#include "lib/rename_journal.h"
#include "media/drag.h"
#include "media/open_with.h"
#include "util/files.h"
#include "util/format.h"
#include "util/json_writer.h"
#include "util/path_text.h"
#include "util/pools.h"

namespace fs = std::filesystem;

namespace {

// Existence as the user sees it: a symbolic link counts by what it points at.
bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void remove_ignoring_errors(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

// ---- export ----

Result<StripOptionsInput> StripOptionsInput::decode(const JValue& v) {
  static constexpr std::array<std::string_view, 5> FIELDS = {"gps", "serialNumbers", "makerNotes",
                                                             "keywordsAndCredit", "everything"};
  auto reader = TRY(RecordReader::open(v, "StripOptionsInput", FIELDS));
  StripOptionsInput out;
  bool* targets[] = {&out.gps, &out.serial_numbers, &out.maker_notes, &out.keywords_and_credit, &out.everything};
  for (size_t i = 0; i < FIELDS.size(); ++i) *targets[i] = TRY(decode_flag(*TRY(reader.get(i))));
  return out;
}

std::string choose_export_name(const fs::path& dest_dir, const std::string& filename,
                               const std::unordered_set<std::string>& used) {
  auto is_free = [&](const std::string& name) {
    return !used.contains(name) && !exists_following_links(dest_dir / name);
  };
  if (is_free(filename)) return filename;
  // A name without a dot, or whose only dot leads it (a hidden file), has no extension.
  size_t dot = filename.rfind('.');
  bool has_extension = dot != std::string::npos && dot != 0;
  std::string stem = has_extension ? filename.substr(0, dot) : filename;
  std::string extension = has_extension ? filename.substr(dot + 1) : std::string();
  for (uint64_t n = 2;; ++n) {
    std::string candidate = has_extension ? fmt("{} ({}).{}", stem, n, extension) : fmt("{} ({})", stem, n);
    if (is_free(candidate)) return candidate;
  }
}

namespace {

// What a direct save would write, aimed at the copy: viewers that read EXIF then show the
// catalog's values, not the camera's. A copy needs no backup of itself beside it.
std::vector<std::vector<std::string>> catalog_value_runs(Photo photo, const fs::path& copy) {
  photo.path = copy.string();
  auto plan = plan_photo_save(photo, WriteMode::Direct, /*sidecar_exists=*/false);
  for (auto& run : plan.runs) {
    if (run.empty() || run.front() != "-overwrite_original") run.insert(run.begin(), "-overwrite_original");
  }
  return plan.runs;
}

// Reads the copy back and, when group or wildcard deletions left tags of a chosen class,
// deletes those by name and reads again; what still remains fails the item. The second pass may
// fail for the tags ExifTool cannot delete: the read after it says which they are.
Status verify_stripped(const fs::path& file, const StripOptionsInput& strip) {
  bool raw = is_raw_file(file);
  auto leftovers = TRY(leftover_tags(TRY(read_exiftool_here(strip_check_arguments(file))), strip, raw));
  if (leftovers.empty()) return {};
  if (auto args = strip_by_name_arguments(leftovers, file); !args.empty()) {
    (void)write_exiftool_here(std::move(args));
    leftovers = TRY(leftover_tags(TRY(read_exiftool_here(strip_check_arguments(file))), strip, raw));
  }
  if (auto args = xmp_rewrite_arguments(leftovers, file); !args.empty()) {
    (void)write_exiftool_here(std::move(args));
    leftovers = TRY(leftover_tags(TRY(read_exiftool_here(strip_check_arguments(file))), strip, raw));
  }
  if (!leftovers.empty()) return fail(leftover_message(leftovers, strip, raw));
  return {};
}

// Written through before it is named: a name must never point at a copy that is not whole.
Status flush_to_disk(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string(std::strerror(errno)));
  int synced = ::fsync(fd);
  int code = errno;
  ::close(fd);
  if (synced != 0) return fail(std::string(std::strerror(code)));
  return {};
}

// Gives the finished copy its name; a file that took that name meanwhile is left alone and the
// copy takes the next free one.
// The copy was flushed before (on its worker).
Result<std::string> publish_copy(const fs::path& working, const fs::path& dest_dir, const std::string& filename,
                                 std::string name, std::unordered_set<std::string>& used) {
  for (;;) {
    auto moved = move_no_replace(working, dest_dir / name);
    if (moved) return name;
    if (!path_is_taken(dest_dir / name)) return fail(moved.error());
    name = choose_export_name(dest_dir, filename, used);
    used.insert(name);
  }
}

// The copy's steps after it was made, on its working name; the error is the item's message.
Status finish_copy(const Photo& photo, const fs::path& working, WriteMode mode, const StripOptionsInput& strip) {
  if (mode == WriteMode::Sidecar) {
    TRY_VOID(check_sidecar_is_xmp(photo.path, mode));
    fs::path sidecar = sidecar_path(photo.path);
    bool has_sidecar = exists_following_links(sidecar);
    if (has_sidecar) {
      auto merged = write_exiftool_here({"-tagsFromFile", exiftool_path_arg(sidecar), "-all:all",
                                        "-overwrite_original", exiftool_path_arg(working)});
      if (!merged) return fail("couldn't merge sidecar into export: " + plain_exiftool_reason(merged.error(), working));
    }
    // Without a sidecar and without edits the file already holds what the catalog read from it.
    if (has_sidecar || photo.dirty) {
      for (auto& args : catalog_value_runs(photo, working)) {
        auto written = write_exiftool_here(std::move(args));
        if (!written) {
          return fail("couldn't merge sidecar into export: " + plain_exiftool_reason(written.error(), working));
        }
      }
    }
  }
  if (auto args = strip_arguments(strip, working); !args.empty()) {
    Status stripped = write_exiftool_here(std::move(args));
    if (!stripped) return fail("couldn't strip metadata: " + plain_exiftool_reason(stripped.error(), working));
    if (Status verified = verify_stripped(working, strip); !verified) {
      return fail("couldn't strip metadata: " + plain_exiftool_reason(verified.error(), working));
    }
  }
  return {};
}

// One photo's export as decided on the command's thread: where its copy is made and the name
// it is to take.
struct ExportJob {
  Photo photo;
  std::string name;
  fs::path working;
};

Result<ExportJob> plan_export(Catalog& catalog, int64_t photo_id, const fs::path& dest_dir,
                              std::unordered_set<std::string>& used) {
  Photo photo = TRY(load_photo(catalog.db(), photo_id));
  std::string name = choose_export_name(dest_dir, photo.filename, used);
  used.insert(name);
  fs::path working = dest_dir / export_working_name(name);
  return ExportJob{std::move(photo), std::move(name), std::move(working)};
}

// The file steps of one copy up to its naming; no catalog step, so it runs on a batch worker
// with its ExifTool commands on that worker's session. The error is the item's message.
Status make_copy(const ExportJob& job, WriteMode mode, const StripOptionsInput& strip) {
  if (auto copied = copy_whole_file(fs::path(job.photo.path), job.working); !copied) {
    remove_ignoring_errors(job.working);
    return fail("couldn't copy file: " + copied.error());
  }
  if (Status finished = finish_copy(job.photo, job.working, mode, strip); !finished) {
    remove_ignoring_errors(job.working);
    return fail(finished.error());
  }
  if (Status flushed = flush_to_disk(job.working); !flushed) {
    remove_ignoring_errors(job.working);
    return fail("couldn't copy file: " + flushed.error());
  }
  return {};
}

// Names a finished copy; on the command's thread, which owns the names in use.
Result<std::string> name_copy(const ExportJob& job, const fs::path& dest_dir, std::unordered_set<std::string>& used) {
  auto published = publish_copy(job.working, dest_dir, job.photo.filename, job.name, used);
  if (!published) {
    remove_ignoring_errors(job.working);
    return fail("couldn't copy file: " + published.error());
  }
  return published;
}

}  // namespace

Result<std::vector<ExportResult>> export_photos(Catalog& catalog, const fs::path& records_dir,
                                                const std::vector<int64_t>& photo_ids, const fs::path& dest_dir,
                                                const StripOptionsInput& strip, const BatchProgress& progress) {
  std::error_code ec;
  TRY_VOID(check_path_text(dest_dir));
  if (!fs::is_directory(dest_dir, ec)) return fail("Destination folder doesn't exist");
  remove_export_leftovers(dest_dir);
  ExportRunRecord running(records_dir, dest_dir);
  WriteMode mode = stored_write_mode(catalog);
  // Names are chosen in the order of the photos before any copy starts; every copy works on a
  // name of its own, so the copies run side by side, and each takes its name when it is done.
  std::unordered_set<std::string> used;
  std::vector<Result<ExportJob>> jobs;
  jobs.reserve(photo_ids.size());
  for (int64_t id : photo_ids) jobs.push_back(plan_export(catalog, id, dest_dir, used));
  std::vector<Result<std::string>> outcomes(photo_ids.size(), fail(std::string("command failed")));
  size_t finished = 0;
  run_exiftool_chains(
      photo_ids.size(),
      [&](ExifToolSession& session, size_t i) {
        if (!jobs[i]) {
          outcomes[i] = fail(jobs[i].error());
          return;
        }
        BoundSession bound(session);
        Status made = make_copy(*jobs[i], mode, strip);
        outcomes[i] = made ? Result<std::string>(jobs[i]->name) : Result<std::string>(fail(made.error()));
      },
      [&](size_t i) {
        if (outcomes[i]) outcomes[i] = name_copy(*jobs[i], dest_dir, used);
        if (progress) progress(++finished, photo_ids.size());
      });

  std::vector<ExportResult> results;
  results.reserve(photo_ids.size());
  for (size_t i = 0; i < photo_ids.size(); ++i) {
    ExportResult result{photo_ids[i]};
    if (outcomes[i]) {
      result.exported_filename = std::move(*outcomes[i]);
    } else {
      result.error = std::move(outcomes[i].error());
    }
    results.push_back(std::move(result));
  }
  return results;
}

// ---- rename ----

Result<RenameRequest> RenameRequest::decode(const JValue& v) {
  static constexpr std::array<std::string_view, 2> FIELDS = {"photoId", "newFilename"};
  auto reader = TRY(RecordReader::open(v, "RenameRequest", FIELDS));
  RenameRequest out;
  out.photo_id = TRY(decode_integer(*TRY(reader.get(0))));
  out.new_filename = TRY(decode_text(*TRY(reader.get(1))));
  return out;
}

namespace {

struct RenameJob {
  int64_t photo_id;
  fs::path current;
  std::string new_filename;
};

// What one request came to: its message when it failed, and where its photo is afterwards.
struct RenameOutcome {
  std::optional<std::string> error;
  fs::path photo_at;
};

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The checks made before anything moves, and what the rename will move and create; the
// request's message when it cannot be done.
Result<RenameStep> plan_rename(const RenameJob& job, WriteMode mode) {
  if (!job.current.has_relative_path()) return fail("photo has no parent directory");
  if (!is_plain_file_name(job.new_filename)) return fail(fmt("invalid file name: {}", job.new_filename));
  RenameStep step;
  step.photo_id = job.photo_id;
  step.from = job.current;
  step.to = job.current.parent_path() / job.new_filename;
  if (step.to == step.from) return step;
  if (exists_following_links(step.to)) return fail(fmt("a file named \"{}\" already exists", job.new_filename));

  fs::path old_sidecar = sidecar_path(step.from);
  fs::path new_sidecar = sidecar_path(step.to);
  // IMG.jpg -> IMG.jpeg keeps the one sidecar where it is.
  if (old_sidecar != new_sidecar && exists_following_links(old_sidecar)) {
    // That name may be the sidecar of another photo with the same stem; it must survive.
    if (path_is_taken(new_sidecar)) {
      return fail(fmt("a file named \"{}\" already exists", new_sidecar.filename().string()));
    }
    step.sidecar_from = old_sidecar;
    step.sidecar_to = new_sidecar;
  }
  if (mode == WriteMode::Sidecar && !step.sidecar_to && !exists_following_links(new_sidecar)) step.created_sidecar = new_sidecar;
  if (mode == WriteMode::Direct && !path_is_taken(exiftool_backup_path(step.to))) step.backup = exiftool_backup_path(step.to);
  return step;
}

// The sidecar first, then the photo; when the photo cannot move, the sidecar goes back.
Status move_files(const RenameStep& step) {
  if (step.sidecar_from) {
    if (auto moved = move_no_replace(*step.sidecar_from, *step.sidecar_to); !moved) {
      return fail("couldn't move sidecar: " + moved.error());
    }
  }
  if (auto moved = move_no_replace(step.from, step.to); !moved) {
    if (step.sidecar_from) (void)move_no_replace(*step.sidecar_to, *step.sidecar_from);
    return fail("couldn't rename file: " + moved.error());
  }
  return {};
}

// Moves a renamed photo (and its sidecar) back; false when the photo could not go back.
bool move_files_back(const RenameStep& step) {
  if (step.created_sidecar) remove_ignoring_errors(*step.created_sidecar);
  if (!move_no_replace(step.to, step.from)) return false;
  if (step.sidecar_from) (void)move_no_replace(*step.sidecar_to, *step.sidecar_from);
  return true;
}

// The former name goes into XMP once: a photo renamed twice keeps the first name it had.
Status keep_former_name(const fs::path& photo, const fs::path& sidecar, const std::string& former, WriteMode mode) {
  const fs::path& target = mode == WriteMode::Direct ? photo : sidecar;
  remove_stale_exiftool_temp(target);
  if (mode == WriteMode::Sidecar && !exists_following_links(sidecar)) {
    TRY_VOID(write_exiftool_here({"-o", exiftool_path_arg(sidecar), exiftool_path_arg(photo)}));
  }
  auto kept = read_exiftool_here({"-PreservedFileName", "-s3", exiftool_path_arg(target)});
  if (kept && !trim(utf8_lossy(*kept)).empty()) return {};
  std::string tag = "-XMP-xmpMM:PreservedFileName=" + former;
  if (mode == WriteMode::Direct) return write_exiftool_here({tag, exiftool_path_arg(photo)});
  return write_exiftool_here({"-overwrite_original", tag, exiftool_path_arg(sidecar)});
}

// One request. Its files move under the catalog lock right after the journal and the row took
// the new path, so neither a crash nor a scan of the folder ever finds a moved file that its
// row does not name; the ExifTool work runs without the lock. The error ends the command (a
// database failure, a poisoned lock); the request's own failures are in the outcome.
Result<RenameOutcome> rename_one(CatalogMutex& catalog_mutex, const RenameJob& job, WriteMode mode,
                                 ExifToolSession& session) {
  auto planned = plan_rename(job, mode);
  if (!planned) return RenameOutcome{std::move(planned.error()), job.current};
  const RenameStep& step = *planned;
  if (step.to == step.from) {
    TRY_VOID(catalog_mutex.with_lock(set_photo_path, step.photo_id, step.to));
    return RenameOutcome{std::nullopt, step.to};
  }

  int64_t entry = 0;
  {
    auto guard = TRY(catalog_mutex.lock());
    entry = TRY(journal_rename(guard.catalog(), step));
    if (auto moved = move_files(step); !moved) {
      TRY_VOID(journal_take_back(guard.catalog(), entry, step));
      return RenameOutcome{std::move(moved.error()), step.from};
    }
  }

  Status kept = run_blocking([&] {
    BoundSession bound(session);
    return keep_former_name(step.to, sidecar_path(step.to), step.from.filename().string(), mode);
  });

  auto guard = TRY(catalog_mutex.lock());
  if (kept) {
    TRY_VOID(journal_complete(guard.catalog(), entry));
    return RenameOutcome{std::nullopt, step.to};
  }
  if (move_files_back(step)) {
    TRY_VOID(journal_take_back(guard.catalog(), entry, step));
    return RenameOutcome{std::move(kept.error()), step.from};
  }
  // It cannot go back: its row already names where it is.
  TRY_VOID(journal_complete(guard.catalog(), entry));
  return RenameOutcome{std::move(kept.error()), step.to};
}

// The write mode and every request's photo where the catalog has it.
struct RenamePlan {
  WriteMode mode = WriteMode::Sidecar;
  std::vector<RenameJob> jobs;
};

Result<RenamePlan> plan_renames(Catalog& catalog, const std::vector<RenameRequest>& renames) {
  RenamePlan plan;
  plan.mode = stored_write_mode(catalog);
  plan.jobs.reserve(renames.size());
  for (const auto& request : renames) {
    auto stmt = TRY(catalog->prepare("SELECT path FROM photos WHERE id = ?1"));
    stmt.bind(1, request.photo_id);
    std::string path = TRY(query_row(stmt, [](const Stmt& s) { return s.text(0); }));
    plan.jobs.push_back({request.photo_id, fs::path(path), request.new_filename});
  }
  return plan;
}

}  // namespace

Result<std::vector<RenameResult>> rename_photos(CatalogMutex& catalog_mutex, const std::vector<RenameRequest>& renames,
                                                const BatchProgress& progress) {
  auto [mode, jobs] = TRY(catalog_mutex.with_lock(plan_renames, renames));

  std::vector<RenameResult> results;
  results.reserve(jobs.size());
  // A photo named twice in one call is moved from where its earlier request left it, not
  // from its looked-up path, which another photo may have taken meanwhile.
  std::unordered_map<int64_t, fs::path> photo_at;
  // The requests stay one after another (a later one may take a name an earlier one freed);
  // their ExifTool commands all go to one process, used by one request at a time.
  ExifToolSession session;
  for (auto& job : jobs) {
    if (auto it = photo_at.find(job.photo_id); it != photo_at.end()) job.current = it->second;
    auto outcome = TRY(rename_one(catalog_mutex, job, mode, session));
    photo_at[job.photo_id] = outcome.photo_at;
    results.push_back({job.photo_id, std::move(outcome.error)});
    if (progress) progress(results.size(), jobs.size());
  }
  return results;
}

// A name that an earlier request of the same call frees counts as free, one that it takes as
// taken, as when the requests run one after another.
Result<std::vector<RenameResult>> check_rename_targets(Catalog& catalog, const std::vector<RenameRequest>& renames) {
  auto [mode, jobs] = TRY(plan_renames(catalog, renames));
  std::vector<RenameResult> results;
  results.reserve(jobs.size());
  std::unordered_map<int64_t, fs::path> photo_at;
  std::set<fs::path> freed;
  std::set<fs::path> taken;
  for (auto& job : jobs) {
    if (auto it = photo_at.find(job.photo_id); it != photo_at.end()) job.current = it->second;
    auto step = plan_rename(job, mode);
    std::optional<std::string> error;
    fs::path to = job.current.parent_path() / job.new_filename;
    if (!step && !(is_plain_file_name(job.new_filename) && freed.contains(to))) error = step.error();
    if (!error && to != job.current && taken.contains(to)) {
      error = fmt("a file named \"{}\" already exists", job.new_filename);
    }
    if (!error && to != job.current) {
      freed.insert(job.current);
      taken.erase(job.current);
      freed.erase(to);
      taken.insert(to);
      photo_at[job.photo_id] = to;
    }
    results.push_back({job.photo_id, std::move(error)});
  }
  return results;
}

// ---- text files ----

Status write_text_file(const fs::path& path, std::string_view content) {
  if (auto written = write_whole_file(path, content); !written) return fail("couldn't write file: " + written.error());
  return {};
}

// ---- command bodies ----

Reply cmd_export_photos(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  auto dest = TRY(c.args.text("destDir"));
  auto strip = TRY(c.args.record<StripOptionsInput>("strip"));
  auto results = TRY(c.state.db.with_lock(export_photos, export_records_dir(c.state), ids, fs::path(dest), strip,
                                          batch_progress_events(c.shell, "export")));
  JsonWriter w(64 + results.size() * 96);
  w.begin_array();
  for (const auto& r : results) {
    w.begin_object();
    w.field("photoId", r.photo_id);
    w.field("ok", !r.error.has_value());
    w.field("exportedFilename", r.exported_filename);
    w.field("error", r.error);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

namespace {

std::string rename_results_reply(const std::vector<RenameResult>& results) {
  JsonWriter w(64 + results.size() * 64);
  w.begin_array();
  for (const auto& r : results) {
    w.begin_object();
    w.field("photoId", r.photo_id);
    w.field("ok", !r.error.has_value());
    w.field("error", r.error);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace

Reply cmd_rename_photos(CommandContext& c) {
  auto renames = TRY(c.args.records<RenameRequest>("renames"));
  return rename_results_reply(TRY(rename_photos(c.state.db, renames, batch_progress_events(c.shell, "rename"))));
}

Reply cmd_check_rename_targets(CommandContext& c) {
  auto renames = TRY(c.args.records<RenameRequest>("renames"));
  return rename_results_reply(TRY(c.state.db.with_lock(check_rename_targets, renames)));
}

Reply cmd_write_text_file(CommandContext& c) {
  auto path = TRY(c.args.text("path"));
  auto content = TRY(c.args.text("content"));
  return reply_null(write_text_file(fs::path(path), content));
}

namespace {

// The open-with list as it is after `change`, which runs under the same lock.
template <class Change>
Reply open_with_apps_after(CommandContext& c, Change change) {
  auto apps = TRY(c.state.db.with_lock([&](Catalog& catalog) -> Result<std::vector<OpenWithApp>> {
    TRY_VOID(change(catalog));
    return list_open_with_apps(catalog);
  }));
  return open_with_apps_json(apps);
}

}  // namespace

Reply cmd_get_open_with_apps(CommandContext& c) {
  return open_with_apps_after(c, [](Catalog&) { return Status(); });
}

Reply cmd_remember_open_with_app(CommandContext& c) {
  auto app_path = TRY(c.args.text("appPath"));
  return open_with_apps_after(
      c, [&](Catalog& catalog) { return remember_open_with_app(catalog, app_path, unix_time_ns()); });
}

Reply cmd_remove_open_with_app(CommandContext& c) {
  auto app_path = TRY(c.args.text("appPath"));
  return open_with_apps_after(c, [&](Catalog& catalog) { return remove_open_with_app(catalog, app_path); });
}

Reply cmd_start_photo_drag(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  auto include_sidecars = TRY(c.args.flag("includeSidecars"));
  return reply_null(start_photo_drag(c.state, c.shell, c.window, ids, include_sidecars));
}
