// Field edits in the catalog: one photo, a batch with one field, a batch with several fields,
// and timestamp shifts. Every write goes through apply_field_edit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/field_edit.h"
#include "commands/command.h"
#include "commands/replies.h"

struct FieldValue {
  std::string field;
  std::string value;

  static Result<FieldValue> decode(const JValue& v);
};

Result<Photo> edit_photo_field(Catalog& catalog, int64_t photo_id, std::string_view field, std::string_view value);
// One field set to one value over many photos, in one transaction. The reply carries the value as
// stored, so the page can update the photos it holds without reading the whole catalog again.
// `clean_ids` are photos whose unsaved mark the edit takes back: the undo of an edit that found
// them clean, putting back the values that were read from their files. Progress goes to
// `progress` every few thousand photos.
struct BatchEdit {
  UpdateCounts counts;
  ValidatedValue stored;
};
Result<BatchEdit> batch_edit_field(Catalog& catalog, const std::vector<int64_t>& photo_ids, std::string_view field,
                                   std::string_view value, const std::vector<int64_t>& clean_ids,
                                   const std::function<void(size_t done, size_t total)>& progress);
Result<UpdateCounts> apply_fields(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                  const std::vector<FieldValue>& fields);
Result<UpdateCounts> shift_timestamps(Catalog& catalog, const std::vector<int64_t>& photo_ids, int64_t delta_seconds);

Reply cmd_edit_photo_field(CommandContext& c);
Reply cmd_batch_edit_field(CommandContext& c);
Reply cmd_apply_fields(CommandContext& c);
Reply cmd_shift_timestamps(CommandContext& c);
