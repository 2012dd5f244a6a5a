// Field edits in the catalog: one photo, a batch with one field, a batch with several fields,
// and timestamp shifts. Every write goes through apply_field_edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/replies.h"

struct FieldValue {
  std::string field;
  std::string value;

  static Result<FieldValue> decode(const JValue& v);
};

Result<Photo> edit_photo_field(Catalog& catalog, int64_t photo_id, std::string_view field, std::string_view value);
Result<UpdateCounts> batch_edit_field(Catalog& catalog, const std::vector<int64_t>& photo_ids, std::string_view field,
                                      std::string_view value);
Result<UpdateCounts> apply_fields(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                  const std::vector<FieldValue>& fields);
Result<UpdateCounts> shift_timestamps(Catalog& catalog, const std::vector<int64_t>& photo_ids, int64_t delta_seconds);

Reply cmd_edit_photo_field(CommandContext& c);
Reply cmd_batch_edit_field(CommandContext& c);
Reply cmd_apply_fields(CommandContext& c);
Reply cmd_shift_timestamps(CommandContext& c);
