// Reply records shared by several commands, and their writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/rows.h"
#include "commands/command.h"
#include "exiftool/photo_writes.h"

Reply respond_update_counts(const Result<UpdateCounts>& result);
Reply respond_save_result(const Result<SaveResult>& result);
Reply respond_photo(const Result<Photo>& result);
