#include "commands/rename.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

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

Result<RenameRequest> RenameRequest::decode(const JValue& v) {
  return decode_record(v, "RenameRequest", RecordField{"photoId", &RenameRequest::photo_id, decode_integer},
                       RecordField{"newFilename", &RenameRequest::new_filename, decode_text});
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
  if (mode == WriteMode::Sidecar && !step.sidecar_to && !exists_following_links(new_sidecar))
    step.created_sidecar = new_sidecar;
  if (mode == WriteMode::Direct && !path_is_taken(exiftool_backup_path(step.to)))
    step.backup = exiftool_backup_path(step.to);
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

// Moves a renamed photo (and its sidecar) back; false when the photo could not go back. A
// sidecar the rename makes takes its name only once the rename is complete: nothing to remove.
bool move_files_back(const RenameStep& step) {
  if (!move_no_replace(step.to, step.from)) return false;
  if (step.sidecar_from) (void)move_no_replace(*step.sidecar_to, *step.sidecar_from);
  return true;
}

// The former name goes into XMP once: a photo renamed twice keeps the first name it had.
Status keep_former_name(const fs::path& target, const std::string& former, WriteMode mode) {
  auto kept = read_exiftool_here({"-PreservedFileName", "-s3", exiftool_path_arg(target)});
  if (kept && !trim(utf8_lossy(*kept)).empty()) return {};
  std::string tag = "-XMP-xmpMM:PreservedFileName=" + former;
  if (mode == WriteMode::Direct) return write_exiftool_here({tag, exiftool_path_arg(target)});
  return write_exiftool_here({"-overwrite_original", tag, exiftool_path_arg(target)});
}

// One request from its planning to its end, as the command's thread and its worker share it.
struct RenameTask {
  RenameJob job;
  RenameStep step;
  int64_t entry = 0;
  // The ExifTool step's outcome, and the sidecar it made under its working name.
  Status worked = fail(std::string("command failed"));
  std::optional<FileIdentity> made;
};

// The ExifTool step of a moved request, on a worker: the former name goes into the photo, its
// sidecar, or a new sidecar made whole under a working name of this rename's own.
void write_former_name(RenameTask& task, WriteMode mode) {
  const RenameStep& step = task.step;
  std::string former = step.from.filename().string();
  if (mode == WriteMode::Direct) {
    remove_stale_exiftool_temp(step.to);
    task.worked = keep_former_name(step.to, former, mode);
    return;
  }
  if (!step.created_sidecar) {
    fs::path sidecar = sidecar_path(step.to);
    remove_stale_exiftool_temp(sidecar);
    task.worked = keep_former_name(sidecar, former, mode);
    return;
  }
  fs::path working = created_sidecar_working_path(*step.created_sidecar, task.entry);
  Status made = write_exiftool_here({"-o", exiftool_path_arg(working), exiftool_path_arg(step.to)});
  if (made) made = keep_former_name(working, former, mode);
  if (made) made = flush_to_disk(working);
  if (made) {
    task.made = file_identity(working);
    if (!task.made) made = fail(std::string("couldn't create sidecar: ") + std::strerror(errno));
  }
  task.worked = std::move(made);
}

// Plans a request and, under the lock, writes it down and moves its files. The outcome when the
// request is over here (refused, the same name, the move failed); none when its ExifTool step
// is to run. The error ends the command (a database failure, a poisoned lock).
Result<std::optional<RenameOutcome>> begin_rename(CatalogMutex& catalog_mutex, RenameTask& task, WriteMode mode) {
  auto planned = plan_rename(task.job, mode);
  if (!planned) return RenameOutcome{std::move(planned.error()), task.job.current};
  task.step = std::move(*planned);
  const RenameStep& step = task.step;
  if (step.to == step.from) {
    TRY_VOID(catalog_mutex.with_lock(set_photo_path, step.photo_id, step.to));
    return RenameOutcome{std::nullopt, step.to};
  }
  // The files move right after the journal and the row took the new path, under the same
  // lock, so neither a crash nor a scan of the folder ever finds a moved file that its row does
  // not name.
  auto guard = TRY(catalog_mutex.lock());
  task.entry = TRY(journal_rename(guard.catalog(), step));
  if (auto moved = move_files(step); !moved) {
    TRY_VOID(journal_take_back(guard.catalog(), task.entry, step));
    return RenameOutcome{std::move(moved.error()), step.from};
  }
  return std::optional<RenameOutcome>();
}

// After the ExifTool step, under the lock: a made sidecar takes its name (never replacing a
// file that took that name meanwhile) and the rename is complete; a failed one is taken back
// while its row is still its own.
Result<RenameOutcome> finish_rename(CatalogMutex& catalog_mutex, RenameTask& task) {
  auto guard = TRY(catalog_mutex.lock());
  Catalog& catalog = guard.catalog();
  const RenameStep& step = task.step;
  Status kept = std::move(task.worked);
  if (step.created_sidecar) {
    fs::path working = created_sidecar_working_path(*step.created_sidecar, task.entry);
    if (kept) {
      // Written down first: a crash from here on removes that very file, and no other.
      TRY_VOID(journal_sidecar_made(catalog, task.entry, *task.made));
      if (auto named = move_no_replace(working, *step.created_sidecar); !named) {
        (void)remove_if_same_file(working, *task.made);
        std::string name = step.created_sidecar->filename().string();
        kept = path_is_taken(*step.created_sidecar) ? fail(fmt("a file named \"{}\" already exists", name))
                                                    : fail("couldn't create sidecar: " + named.error());
      }
    } else {
      // The working name is this rename's alone: whatever is there is what it began.
      remove_ignoring_errors(working);
    }
  }
  if (kept) {
    TRY_VOID(journal_complete(catalog, task.entry));
    return RenameOutcome{std::nullopt, step.to};
  }
  if (!TRY(journal_row_holds(catalog, step))) {
    // The row is another photo's now (the library was cleared meanwhile): nothing is taken back.
    TRY_VOID(journal_complete(catalog, task.entry));
    return RenameOutcome{std::move(kept.error()), step.to};
  }
  if (move_files_back(step)) {
    TRY_VOID(journal_take_back(catalog, task.entry, step));
    return RenameOutcome{std::move(kept.error()), step.from};
  }
  // It cannot go back: its row already names where it is.
  TRY_VOID(journal_complete(catalog, task.entry));
  return RenameOutcome{std::move(kept.error()), step.to};
}

// The files a request may touch, by name: two requests that share one run one after the other.
std::vector<std::string> files_touched(const RenameJob& job) {
  fs::path to = job.current.parent_path() / job.new_filename;
  return {job.current.string(), to.string(), sidecar_path(job.current).string(), sidecar_path(to).string(),
          exiftool_backup_path(to).string()};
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

  // Names are decided and files moved on this thread in the order of the requests, each once
  // every earlier request that shares a file with it is over (a later one may take a name an
  // earlier one freed); the ExifTool steps of the others run side by side on the workers.
  std::vector<RenameTask> tasks(jobs.size());
  std::vector<std::optional<RenameOutcome>> outcomes(jobs.size());
  // A photo named twice in one call is moved from where its earlier request left it, not
  // from its looked-up path, which another photo may have taken meanwhile.
  std::unordered_map<int64_t, fs::path> photo_at;
  std::unordered_set<int64_t> photos_running;
  std::unordered_multiset<std::string> files_running;
  std::optional<std::string> failure;  // ends the command once the running requests are over
  size_t finished = 0;

  auto settle = [&](size_t i, Result<RenameOutcome> outcome) {
    if (!outcome) {
      if (!failure) failure = std::move(outcome.error());
      return;
    }
    photo_at[jobs[i].photo_id] = outcome->photo_at;
    outcomes[i] = std::move(*outcome);
    if (progress) progress(++finished, jobs.size());
  };
  auto may_start = [&](size_t i) {
    if (photos_running.contains(jobs[i].photo_id)) return false;
    if (auto it = photo_at.find(jobs[i].photo_id); it != photo_at.end()) jobs[i].current = it->second;
    for (const auto& file : files_touched(jobs[i])) {
      if (files_running.contains(file)) return false;
    }
    return true;
  };
  auto start = [&](size_t i) {
    if (failure) return false;
    if (auto it = photo_at.find(jobs[i].photo_id); it != photo_at.end()) jobs[i].current = it->second;
    tasks[i].job = jobs[i];
    auto begun = begin_rename(catalog_mutex, tasks[i], mode);
    if (!begun) {
      failure = std::move(begun.error());
      return false;
    }
    if (*begun) {
      settle(i, std::move(**begun));
      return false;
    }
    photos_running.insert(jobs[i].photo_id);
    for (auto& file : files_touched(jobs[i])) files_running.insert(std::move(file));
    return true;
  };
  auto work = [&](ExifToolSession& session, size_t i) {
    BoundSession bound(session);
    write_former_name(tasks[i], mode);
  };
  auto done = [&](size_t i) {
    photos_running.erase(jobs[i].photo_id);
    for (const auto& file : files_touched(jobs[i])) {
      if (auto it = files_running.find(file); it != files_running.end()) files_running.erase(it);
    }
    settle(i, finish_rename(catalog_mutex, tasks[i]));
  };
  run_exiftool_chains_in_order(jobs.size(), may_start, start, work, done);
  if (failure) return fail(std::move(*failure));

  std::vector<RenameResult> results;
  results.reserve(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) results.push_back({jobs[i].photo_id, std::move(outcomes[i]->error)});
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

// ---- command bodies ----

namespace {

std::string rename_results_reply(const std::vector<RenameResult>& results) {
  JsonWriter w(64 + results.size() * 64);
  w.object_array(results, [&](const RenameResult& r) {
    w.field("photoId", r.photo_id);
    w.field("ok", !r.error.has_value());
    w.field("error", r.error);
  });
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
