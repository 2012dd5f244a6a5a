// The working files of exports and saves: a copy is written and stripped in the destination
// under a hidden name that marks it as the work of one process, and gets its final name only when
// it is done; a new sidecar likewise; ExifTool writes through a temporary file beside its target;
// long values wait in files of the temporary folder. A crash leaves them; the next run in that
// folder, or the next start (which finds the folders through a record kept while a run goes),
// removes them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_state.h"

// Working names of new files (export copies, sidecars) carry the mark of the process that makes
// them: its pid and its start time (field 22 of /proc/<pid>/stat), so that a later process can
// tell a file of one still running from one left behind, even when the pid was reused.
//
// `prefix` followed by this process's mark, a counter and `extension`.
std::string marked_working_name(std::string_view prefix, std::string_view extension);

// Whether `name` is a working name under `prefix` left by a process no longer running: one that
// has ended, a later process with the same pid (another start time), or this process itself.
// A name that carries only a pid (an older form) is judged by the pid alone.
bool is_left_behind(std::string_view name, std::string_view prefix);

// Removes the files of `dir` whose names are working names under `prefix` left behind (and so
// ExifTool's temporary files beside them). Errors are ignored.
void remove_left_behind(const std::filesystem::path& dir, std::string_view prefix);

// The name a copy has while it is written and stripped: hidden, marked as this process's, with
// the extension of `final_name` (ExifTool tells some raw formats apart by it).
std::string export_working_name(const std::string& final_name);

// Removes the working files that exports of processes no longer running (this one included) left
// in `dest_dir`, ExifTool's own temporary files beside them too. Errors are ignored.
void remove_export_leftovers(const std::filesystem::path& dest_dir);

// The name a new sidecar has beside `sidecar` until it is whole: hidden and marked as this
// process's, ending in ".xmp" (ExifTool writes XMP by the extension).
std::filesystem::path sidecar_working_path(const std::filesystem::path& sidecar);

// Removes the working sidecars (and ExifTool's temporary files beside them) that saves of
// processes no longer running (this one included) left in `dir`. Errors are ignored.
void remove_sidecar_leftovers(const std::filesystem::path& dir);

// A new file in the temporary folder, under a working name marked as this process's, for a
// value too long for a command line; -1 when none can be made.
int create_value_file(std::string& path);

// Where running exports and running saves keep their records: beside the catalog.
std::filesystem::path export_records_dir(const AppState& state);
std::filesystem::path save_records_dir(const AppState& state);

// Notes a run that writes in `folders` (and in the temporary folder) as running, in a file under
// `records_dir`, until destroyed. Best effort: a run whose record cannot be written still runs.
class RunRecord {
 public:
  RunRecord(const std::filesystem::path& records_dir, const std::vector<std::filesystem::path>& folders);
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;
  ~RunRecord();

 private:
  std::filesystem::path file_;
};

// Whether a save writes into the file at this path (a photo of the catalog, or its sidecar).
using SaveTarget = std::function<bool(const std::filesystem::path&)>;

// At start-up: for each record of a process no longer running, removes the working files its run
// left in the folders it names (one listing each) and then the record. ExifTool's temporary file
// goes too when `save_target` takes the file it was written for and it was written while the run
// went (after the record was made, before this process started); no other file is touched.
void remove_leftovers_of_ended_runs(const std::filesystem::path& records_dir, const SaveTarget& save_target = {});
