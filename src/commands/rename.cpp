#include "commands/rename.h"

#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "catalog/rows.h"
#include "commands/replies.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"
#include "lib/rename_journal.h"
#include "util/files.h"
#include "util/format.h"
#include "util/json_writer.h"
#include "util/pools.h"
#include "util/unicode.h"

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

// ---- command body ----

Reply cmd_rename_photos(CommandContext& c) {
  auto renames = TRY(c.args.records<RenameRequest>("renames"));
  auto results = TRY(rename_photos(c.state.db, renames, batch_progress_events(c.shell, "rename")));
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

