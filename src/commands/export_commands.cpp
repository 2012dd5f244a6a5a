#include "commands/export_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "catalog/rows.h"
#include "commands/export_strip.h"
#include "commands/replies.h"
#include "exiftool/photo_writes.h"
#include "exiftool/runner.h"
#include "exiftool/session.h"
#include "lib/export_leftovers.h"
#include "util/files.h"
#include "util/format.h"
#include "util/json_writer.h"
#include "util/path_text.h"
#include "util/pools.h"

namespace fs = std::filesystem;

// ---- export ----

Result<StripOptionsInput> StripOptionsInput::decode(const JValue& v) {
  using S = StripOptionsInput;
  return decode_record(v, "StripOptionsInput", RecordField{"gps", &S::gps, decode_flag},
                       RecordField{"serialNumbers", &S::serial_numbers, decode_flag},
                       RecordField{"makerNotes", &S::maker_notes, decode_flag},
                       RecordField{"keywordsAndCredit", &S::keywords_and_credit, decode_flag},
                       RecordField{"everything", &S::everything, decode_flag});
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
    auto merge = [&]() -> Status {
      if (!has_sidecar) return {};
      auto merged = write_exiftool_here(
          {"-tagsFromFile", exiftool_path_arg(sidecar), "-all:all", "-overwrite_original", exiftool_path_arg(working)});
      if (!merged) return fail("couldn't merge sidecar into export: " + plain_exiftool_reason(merged.error(), working));
      return {};
    };
    // Without a sidecar and without edits the file already holds what the catalog read from it.
    // Else what a direct save would write (compared with the copy as the photo's own bytes) goes
    // into it after the sidecar: viewers that read EXIF then show the catalog's values.
    if (has_sidecar || photo.dirty) {
      auto written = save_catalog_values_into_copy(photo, working, merge);
      if (!written) {
        std::string error = plain_exiftool_reason(written.error(), working);
        constexpr std::string_view LEAD = "couldn't merge sidecar into export: ";
        return fail(error.starts_with(LEAD) ? error : std::string(LEAD) + error);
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
  RunRecord running(records_dir, {dest_dir});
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

Reply cmd_export_photos(CommandContext& c) {
  auto ids = TRY(c.args.integers("photoIds"));
  auto dest = TRY(c.args.text("destDir"));
  auto strip = TRY(c.args.record<StripOptionsInput>("strip"));
  auto results = TRY(c.state.db.with_lock(export_photos, export_records_dir(c.state), ids, fs::path(dest), strip,
                                          batch_progress_events(c.shell, "export")));
  JsonWriter w(64 + results.size() * 96);
  w.object_array(results, [&](const ExportResult& r) {
    w.field("photoId", r.photo_id);
    w.field("ok", !r.error.has_value());
    w.field("exportedFilename", r.exported_filename);
    w.field("error", r.error);
  });
  return w.take();
}
