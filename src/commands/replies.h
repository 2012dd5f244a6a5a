// Reply records shared by several commands, and their writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/rows.h"
#include "commands/command.h"

struct UpdateCounts {
  int64_t updated = 0;
  int64_t failed = 0;
};

struct SaveFailure {
  int64_t photo_id = 0;
  std::string filename;
  std::string error;
};

struct SaveResult {
  int64_t updated = 0;
  std::vector<SaveFailure> failures;
};

Reply respond_update_counts(const Result<UpdateCounts>& result);
Reply respond_save_result(const Result<SaveResult>& result);
Reply respond_photo(const Result<Photo>& result);
