// The working files of exports: a copy is written and stripped in the destination under a
// hidden name that marks it as the work of one process, and gets its final name only when it is
// done. A crash leaves the working file; the next export into that folder, or the next start
// (which finds the folder through a record kept while an export runs), removes it.
#pragma once

#include <filesystem>
#include <string>

#include "lib/app_state.h"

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

// Where running exports keep their records: beside the catalog.
std::filesystem::path export_records_dir(const AppState& state);

// Notes an export into `dest_dir` as running, in a file under `records_dir`, until destroyed.
// Best effort: an export whose record cannot be written still runs.
class ExportRunRecord {
 public:
  ExportRunRecord(const std::filesystem::path& records_dir, const std::filesystem::path& dest_dir);
  ExportRunRecord(const ExportRunRecord&) = delete;
  ExportRunRecord& operator=(const ExportRunRecord&) = delete;
  ~ExportRunRecord();

 private:
  std::filesystem::path file_;
};

// At start-up: for each record of a process no longer running, removes the working files of
// its destination and then the record.
void remove_leftovers_of_ended_exports(const std::filesystem::path& records_dir);
