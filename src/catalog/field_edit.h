// The editable metadata fields and the one path by which an edited value reaches the catalog:
// look the field up, validate the text by the field's rule, write the column and mark the photo
// dirty. Functions here take the locked connection; none of them locks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "catalog/db.h"
#include "catalog/field_rules.h"
#include "catalog/photo_fields.h"
#include "util/result.h"

struct EditableField {
  std::string_view name;    // as the interface sends it
  std::string_view column;  // in the photos table
  FieldKind kind;
  FieldRule rule;
};

// The 14 editable fields, as the photo field table describes them, in save order.
std::span<const EditableField> editable_fields();

// "Unknown editable field: {}" for a name not in the table (names match exactly).
Result<const EditableField*> lookup_editable_field(std::string_view name);

// Validates `value` for the field by its rule; the error is the field's message. Blank text
// clears any field. A value holding a NUL byte is refused for every field: a save would cut it
// there.
Result<ValidatedValue> parse_field_value(std::string_view field, std::string_view value);

// Validates and writes one field of one photo and sets dirty = 1; a coordinate write also
// clears `place`. An id without a photo changes nothing and succeeds.
Status apply_field_edit(Db& db, int64_t photo_id, std::string_view field, std::string_view value);
