// Reply records shared by several commands, and their writers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/rows.h"
#include "commands/command.h"
#include "exiftool/photo_writes.h"

// Progress of a command over many photos: "batch://progress" with {"task", "done", "total"}
// after each photo, when the batch holds more than a few photos. Safe from any thread;
// emitting never fails the command.
std::function<void(size_t done, size_t total)> batch_progress_events(Shell& shell, std::string_view task);

Reply respond_update_counts(const Result<UpdateCounts>& result);
Reply respond_save_result(const Result<SaveResult>& result);
Reply respond_photo(const Result<Photo>& result);
