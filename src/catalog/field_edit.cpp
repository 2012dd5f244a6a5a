/*
 * Builds the table of editable fields at compile time and uses it to check and write one edited
 * value. An edit goes from name lookup through validate() to an UPDATE, so a refused name or value
 * returns before the database is touched. Field names and columns come from the photo field table,
 * and the per-field checks from its rules.
 */
#include "catalog/field_edit.h"

#include <array>

#include "util/format.h"
#include "util/path_text.h"
#include "util/unicode.h"

namespace {

constexpr std::array<EditableField, PHOTO_EDITABLE_COUNT> editable_field_table() {
  std::array<EditableField, PHOTO_EDITABLE_COUNT> out{};
  for (const PhotoField* field : PHOTO_SAVE_ORDER) {
    // Each field goes to its own save position, whatever order the loop meets them in.
    out[field->save_position] = {field->json, field->column, field->kind, field->rule};
  }
  return out;
}

constexpr auto FIELDS = editable_field_table();

Result<ValidatedValue> validate(const EditableField& field, std::string_view value) {
  TRY_VOID(check_metadata_text(value, fmt("value of {}", field.name)));
  std::string_view text = trim_unicode(value);
  // Blank text becomes the empty value, stored as NULL, so the rules never see empty text.
  if (text.empty()) return ValidatedValue();
  return field.rule(text);
}

}  // namespace

std::span<const EditableField> editable_fields() { return FIELDS; }

Result<const EditableField*> lookup_editable_field(std::string_view name) {
  for (const auto& field : FIELDS) {
    if (field.name == name) return &field;
  }
  return fail(fmt("Unknown editable field: {}", name));
}

Result<ValidatedValue> parse_field_value(std::string_view field_name, std::string_view value) {
  return validate(*TRY(lookup_editable_field(field_name)), value);
}

Status apply_field_edit(Db& db, int64_t photo_id, std::string_view field_name, std::string_view value) {
  const EditableField* field = TRY(lookup_editable_field(field_name));
  ValidatedValue validated = TRY(validate(*field, value));

  // A column name cannot be a bound parameter, so it goes into the SQL; it comes from the table,
  // not from the caller.
  auto update = TRY(db.prepare(fmt("UPDATE photos SET {} = ?1, dirty = 1 WHERE id = ?2", field->column)));
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          update.bind(1, nullptr);
        } else {
          update.bind(1, v);
        }
      },
      validated);
  update.bind(2, photo_id);
  TRY_VOID(update.run());

  // The stored place belonged to the old coordinates.
  if (field->name == "gpsLat" || field->name == "gpsLon") {
    auto clear_place = TRY(db.prepare("UPDATE photos SET place = NULL WHERE id = ?1"));
    clear_place.bind(1, photo_id);
    TRY_VOID(clear_place.run());
  }
  return {};
}
