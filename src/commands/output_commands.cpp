#include "commands/output_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "catalog/rows.h"
#include "commands/export_strip.h"
#include "commands/output_files.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "lib/export_leftovers.h"
#include "media/drag.h"
#include "media/open_with.h"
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
  auto plan = plan_photo_save(photo, /*direct=*/true, /*sidecar_exists=*/false);
  for (auto& run : plan.runs) {
    if (run.empty() || run.front() != "-overwrite_original") run.insert(run.begin(), "-overwrite_original");
  }
  return plan.runs;
}

// Reads the copy back and, when group or wildcard deletions left tags of a chosen class,
// deletes those by name and reads again; what still remains fails the item.
Status verify_stripped(const fs::path& file, const StripOptionsInput& strip) {
  auto leftovers = TRY(leftover_tags(TRY(read_exiftool_output(strip_check_arguments(file))), strip));
  if (leftovers.empty()) return {};
  if (auto args = strip_by_name_arguments(leftovers, file); !args.empty()) {
    TRY_VOID(run_exiftool_owned(std::move(args)));
    leftovers = TRY(leftover_tags(TRY(read_exiftool_output(strip_check_arguments(file))), strip));
  }
  if (!leftovers.empty()) return fail(leftover_message(leftovers));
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
Result<std::string> publish_copy(const fs::path& working, const fs::path& dest_dir, const std::string& filename,
                                 std::string name, std::unordered_set<std::string>& used) {
  TRY_VOID(flush_to_disk(working));
  for (;;) {
    auto moved = move_no_replace(working, dest_dir / name);
    if (moved) return name;
    if (!path_is_taken(dest_dir / name)) return fail(moved.error());
    name = choose_export_name(dest_dir, filename, used);
    used.insert(name);
  }
}

// The copy's steps after it was made, on its working name; the error is the item's message.
Status finish_copy(const Photo& photo, const fs::path& working, bool direct, const StripOptionsInput& strip) {
  if (!direct) {
    fs::path sidecar = sidecar_path(photo.path);
    bool has_sidecar = exists_following_links(sidecar);
    if (has_sidecar) {
      auto merged = run_exiftool_owned({"-tagsFromFile", exiftool_path_arg(sidecar), "-all:all",
                                        "-overwrite_original", exiftool_path_arg(working)});
      if (!merged) return fail("couldn't merge sidecar into export: " + merged.error());
    }
    // Without a sidecar and without edits the file already holds what the catalog read from it.
    if (has_sidecar || photo.dirty) {
      for (auto& args : catalog_value_runs(photo, working)) {
        auto written = run_exiftool_owned(std::move(args));
        if (!written) return fail("couldn't merge sidecar into export: " + written.error());
      }
    }
  }
  if (auto args = strip_arguments(strip, working); !args.empty()) {
    Status stripped = run_exiftool_owned(std::move(args));
    if (stripped) stripped = verify_stripped(working, strip);
    if (!stripped) return fail("couldn't strip metadata: " + stripped.error());
  }
  return {};
}

// One photo into the destination; the error is the item's message.
Result<std::string> export_one(Db& db, int64_t photo_id, const fs::path& dest_dir, bool direct,
                               const StripOptionsInput& strip, std::unordered_set<std::string>& used) {
  Photo photo = TRY(load_photo(db, photo_id));
  std::string name = choose_export_name(dest_dir, photo.filename, used);
  used.insert(name);
  fs::path working = dest_dir / export_working_name(name);
  if (auto copied = copy_whole_file(fs::path(photo.path), working); !copied) {
    remove_ignoring_errors(working);
    return fail("couldn't copy file: " + copied.error());
  }
  if (Status finished = finish_copy(photo, working, direct, strip); !finished) {
    remove_ignoring_errors(working);
    return fail(finished.error());
  }
  auto published = publish_copy(working, dest_dir, photo.filename, name, used);
  if (!published) {
    remove_ignoring_errors(working);
    return fail("couldn't copy file: " + published.error());
  }
  return published;
}

}  // namespace

Result<std::vector<ExportResult>> export_photos(AppState& state, const std::vector<int64_t>& photo_ids,
                                                const fs::path& dest_dir, const StripOptionsInput& strip) {
  auto guard = TRY(state.db.lock());
  std::error_code ec;
  TRY_VOID(check_path_text(dest_dir));
  if (!fs::is_directory(dest_dir, ec)) return fail("Destination folder doesn't exist");
  remove_export_leftovers(dest_dir);
  ExportRunRecord running(export_records_dir(state), dest_dir);
  bool direct = is_direct_write_mode(guard.db());
  std::unordered_set<std::string> used;
  std::vector<ExportResult> results;
  results.reserve(photo_ids.size());
  for (int64_t id : photo_ids) {
    auto done = export_one(guard.db(), id, dest_dir, direct, strip, used);
    ExportResult result{id};
    if (done) {
      result.exported_filename = std::move(*done);
    } else {
      result.error = std::move(done.error());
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

// What the file pass did for one request: enough to record it, or to take it back.
struct RenameOutcome {
  std::optional<std::string> error;
  // Where the photo file is now when that is not where the catalog says (a success, or a
  // failure whose undo could not move the file back).
  std::optional<fs::path> moved_to;
  fs::path current;
  std::optional<fs::path> sidecar_moved_from, sidecar_moved_to;
  std::optional<fs::path> created_sidecar;
};

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Moves a renamed photo (and its sidecar) back; false when the photo could not go back.
bool undo_rename(RenameOutcome& outcome) {
  if (!outcome.moved_to) return true;
  if (*outcome.moved_to == outcome.current) {
    outcome.moved_to.reset();
    return true;
  }
  if (outcome.created_sidecar) remove_ignoring_errors(*outcome.created_sidecar);
  outcome.created_sidecar.reset();
  if (!move_no_replace(*outcome.moved_to, outcome.current)) return false;
  outcome.moved_to.reset();
  if (outcome.sidecar_moved_to) (void)move_no_replace(*outcome.sidecar_moved_to, *outcome.sidecar_moved_from);
  return true;
}

// The former name goes into XMP once: a photo renamed twice keeps the first name it had.
Status keep_former_name(const fs::path& photo, const fs::path& sidecar, const std::string& former, bool direct,
                        RenameOutcome& outcome) {
  const fs::path& target = direct ? photo : sidecar;
  if (!direct && !exists_following_links(sidecar)) {
    outcome.created_sidecar = sidecar;
    TRY_VOID(run_exiftool_owned({"-o", exiftool_path_arg(sidecar), exiftool_path_arg(photo)}));
  }
  auto kept = read_exiftool_output({"-PreservedFileName", "-s3", exiftool_path_arg(target)});
  if (kept && !trim(utf8_lossy(*kept)).empty()) return {};
  std::string tag = "-XMP-xmpMM:PreservedFileName=" + former;
  if (direct) return run_exiftool_owned({tag, exiftool_path_arg(photo)});
  return run_exiftool_owned({"-overwrite_original", tag, exiftool_path_arg(sidecar)});
}

RenameOutcome rename_one(const RenameJob& job, bool direct) {
  RenameOutcome outcome;
  outcome.current = job.current;
  auto failed = [&](std::string message) {
    outcome.error = std::move(message);
    return outcome;
  };
  if (!job.current.has_relative_path()) return failed("photo has no parent directory");
  if (!is_plain_file_name(job.new_filename)) return failed(fmt("invalid file name: {}", job.new_filename));
  fs::path target = job.current.parent_path() / job.new_filename;
  if (target == job.current) {
    outcome.moved_to = job.current;
    return outcome;
  }
  if (exists_following_links(target)) return failed(fmt("a file named \"{}\" already exists", job.new_filename));

  fs::path old_sidecar = sidecar_path(job.current);
  fs::path new_sidecar = sidecar_path(target);
  // IMG.jpg -> IMG.jpeg keeps the one sidecar where it is.
  bool move_sidecar = old_sidecar != new_sidecar && exists_following_links(old_sidecar);
  if (move_sidecar) {
    // That name may be the sidecar of another photo with the same stem; it must survive.
    if (path_is_taken(new_sidecar)) {
      return failed(fmt("a file named \"{}\" already exists", new_sidecar.filename().string()));
    }
    if (auto moved = move_no_replace(old_sidecar, new_sidecar); !moved) {
      return failed("couldn't move sidecar: " + moved.error());
    }
    outcome.sidecar_moved_from = old_sidecar;
    outcome.sidecar_moved_to = new_sidecar;
  }
  if (auto moved = move_no_replace(job.current, target); !moved) {
    if (move_sidecar) (void)move_no_replace(new_sidecar, old_sidecar);
    return failed("couldn't rename file: " + moved.error());
  }
  outcome.moved_to = target;

  auto kept = keep_former_name(target, new_sidecar, job.current.filename().string(), direct, outcome);
  if (!kept) {
    undo_rename(outcome);
    return failed(std::move(kept.error()));
  }
  return outcome;
}

// Latest first: a later request may have moved onto a name an earlier one freed.
void undo_from(std::vector<RenameOutcome>& outcomes, size_t first) {
  for (size_t i = outcomes.size(); i-- > first;) {
    if (!outcomes[i].error) undo_rename(outcomes[i]);
  }
}

}  // namespace

Result<std::vector<RenameResult>> rename_photos(AppState& state, const std::vector<RenameRequest>& renames) {
  std::vector<RenameJob> jobs;
  bool direct = false;
  {
    auto guard = TRY(state.db.lock());
    Db& db = guard.db();
    direct = is_direct_write_mode(db);
    jobs.reserve(renames.size());
    for (const auto& request : renames) {
      auto stmt = TRY(db.prepare("SELECT path FROM photos WHERE id = ?1"));
      stmt.bind(1, request.photo_id);
      std::string path = TRY(query_row(stmt, [](const Stmt& s) { return s.text(0); }));
      jobs.push_back({request.photo_id, fs::path(path), request.new_filename});
    }
  }

  auto outcomes = run_blocking([&jobs, direct] {
    std::vector<RenameOutcome> done;
    done.reserve(jobs.size());
    // A photo named twice in one call is moved from where its earlier request left it, not
    // from its looked-up path, which another photo may have taken meanwhile.
    std::unordered_map<int64_t, fs::path> moved;
    for (auto& job : jobs) {
      if (auto it = moved.find(job.photo_id); it != moved.end()) job.current = it->second;
      done.push_back(rename_one(job, direct));
      if (done.back().moved_to) moved[job.photo_id] = *done.back().moved_to;
    }
    return done;
  });

  auto guard = state.db.lock();
  if (!guard) {
    undo_from(outcomes, 0);
    return fail(guard.error());
  }
  std::vector<RenameResult> results;
  results.reserve(outcomes.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const auto& outcome = outcomes[i];
    if (outcome.moved_to) {
      Status updated;
      {
        // The statement goes back to the connection's cache before the lock can be released.
        auto stmt = guard->db().prepare("UPDATE photos SET path = ?1, filename = ?2 WHERE id = ?3");
        updated = stmt ? Status() : Status(fail(stmt.error()));
        if (stmt) {
          stmt->bind(1, outcome.moved_to->string())
              .bind(2, outcome.moved_to->filename().string())
              .bind(3, jobs[i].photo_id);
          updated = stmt->run();
        }
      }
      if (!updated) {
        guard->unlock();
        undo_from(outcomes, i);
        return fail(updated.error());
      }
    }
    results.push_back({jobs[i].photo_id, outcome.error});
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
  auto results = TRY(export_photos(c.state, ids, fs::path(dest), strip));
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

Reply cmd_rename_photos(CommandContext& c) {
  auto renames = TRY(c.args.records<RenameRequest>("renames"));
  auto results = TRY(rename_photos(c.state, renames));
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

Reply cmd_write_text_file(CommandContext& c) {
  auto path = TRY(c.args.text("path"));
  auto content = TRY(c.args.text("content"));
  return reply_null(write_text_file(fs::path(path), content));
}

Reply cmd_get_open_with_apps(CommandContext& c) {
  auto guard = TRY(c.state.db.lock());
  auto apps = TRY(list_open_with_apps(guard.db()));
  guard.unlock();
  return open_with_apps_json(apps);
}

Reply cmd_remember_open_with_app(CommandContext& c) {
  auto app_path = TRY(c.args.text("appPath"));
  auto guard = TRY(c.state.db.lock());
  TRY_VOID(remember_open_with_app(guard.db(), app_path, unix_time_ns()));
  auto apps = TRY(list_open_with_apps(guard.db()));
  guard.unlock();
  return open_with_apps_json(apps);
}

Reply cmd_remove_open_with_app(CommandContext& c) {
  auto app_path = TRY(c.args.text("appPath"));
  auto guard = TRY(c.state.db.lock());
  TRY_VOID(remove_open_with_app(guard.db(), app_path));
  auto apps = TRY(list_open_with_apps(guard.db()));
  guard.unlock();
  return open_with_apps_json(apps);
}

Reply cmd_start_photo_drag(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  auto include_sidecars = TRY(c.args.flag("includeSidecars"));
  return reply_null(start_photo_drag(c.state, c.shell, c.window, ids, include_sidecars));
}
