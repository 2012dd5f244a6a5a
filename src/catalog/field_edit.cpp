#include "catalog/field_edit.h"

#include <locale.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/exif_datetime.h"
#include "util/format.h"
#include "util/json_writer.h"
#include "util/path_text.h"
#include "util/unicode.h"

namespace {

constexpr std::array<EditableField, PHOTO_EDITABLE_COUNT> editable_field_table() {
  std::array<EditableField, PHOTO_EDITABLE_COUNT> out{};
  for (const PhotoField* field : PHOTO_SAVE_ORDER) {
    out[field->save_position] = {field->json, field->column, field->kind};
  }
  return out;
}

constexpr auto FIELDS = editable_field_table();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal-point parsing must not follow the process locale (the window's toolkit sets it to the
// user's, where the decimal mark may be a comma).
locale_t c_numeric_locale() {
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

std::string_view strip_prefixes(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

Result<ValidatedValue> parse_shutter_speed(std::string_view as_sent) {
  std::string_view text = as_sent;
  while (!text.empty() && (text.back() == 's' || text.back() == 'S')) text.remove_suffix(1);
  text = trim_unicode(text);
  // The message shows the text as the user typed it, unit included.
  auto invalid = [&] { return fail(fmt("Invalid shutter speed \"{}\"", as_sent)); };
  double seconds;
  auto slash = text.find('/');
  if (slash != std::string_view::npos) {
    auto numerator = parse_decimal(trim_unicode(text.substr(0, slash)));
    auto denominator = parse_decimal(trim_unicode(text.substr(slash + 1)));
    if (!numerator || !denominator) return invalid();
    if (*denominator == 0) return fail(std::string("Shutter speed denominator can't be zero"));
    seconds = *numerator / *denominator;
    // A quotient beyond the double range is no more a number than "1e400" is.
    if (!std::isfinite(seconds)) return invalid();
  } else {
    auto whole = parse_decimal(text);
    if (!whole) return invalid();
    seconds = *whole;
  }
  if (!(seconds > 0)) return fail(std::string("Shutter speed must be positive"));
  return ValidatedValue(seconds);
}

Result<ValidatedValue> parse_color_label(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> labels = {
      {{"red", "Red"}, {"yellow", "Yellow"}, {"green", "Green"}, {"blue", "Blue"}, {"purple", "Purple"}}};
  std::string lower = to_lower_unicode(text);
  for (const auto& [key, stored] : labels) {
    if (lower == key) return ValidatedValue(std::string(stored));
  }
  return fail(fmt("Color label must be one of Red, Yellow, Green, Blue, Purple, got \"{}\"", text));
}

}  // namespace

std::span<const EditableField> editable_fields() { return FIELDS; }

Result<const EditableField*> lookup_editable_field(std::string_view name) {
  for (const auto& field : FIELDS) {
    if (field.name == name) return &field;
  }
  return fail(fmt("Unknown editable field: {}", name));
}

std::optional<double> parse_decimal(std::string_view text) {
  // [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  locale_t loc = c_numeric_locale();
  if (!loc) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(copy.c_str(), &end, loc);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> parse_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t value = 0;
  for (char c : text) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (!negative) {
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

Result<double> parse_positive_number(std::string_view text, std::optional<std::string_view> unit,
                                     std::string_view label) {
  text = trim_unicode(text);
  std::string_view shown = text;
  if (unit && text.ends_with(*unit)) text.remove_suffix(unit->size());
  text = trim_unicode(text);
  auto value = parse_decimal(text);
  if (!value) return fail(fmt("{} must be a number, got \"{}\"", label, shown));
  if (!(*value > 0)) return fail(fmt("{} must be positive", label));
  return *value;
}

Result<double> parse_number_in_range(std::string_view text, std::string_view label, double min, double max) {
  text = trim_unicode(text);
  auto value = parse_decimal(text);
  if (!value) return fail(fmt("{} must be a number, got \"{}\"", label, text));
  if (!(*value >= min && *value <= max)) {
    return fail(fmt("{} must be between {} and {}", label, format_double(min), format_double(max)));
  }
  return *value;
}

Result<ValidatedValue> parse_field_value(std::string_view field, std::string_view value) {
  TRY_VOID(check_metadata_text(value, fmt("value of {}", field)));
  std::string_view text = trim_unicode(value);
  if (text.empty()) return ValidatedValue();

  if (field == "iso") {
    auto n = parse_integer(text);
    if (!n) return fail(fmt("ISO must be a whole number, got \"{}\"", text));
    if (*n < 1) return fail(std::string("ISO must be positive"));
    return ValidatedValue(*n);
  }
  if (field == "rating") {
    auto n = parse_integer(text);
    if (!n) return fail(fmt("Rating must be a whole number, got \"{}\"", text));
    if (*n < 0 || *n > 5) return fail(std::string("Rating must be between 0 and 5"));
    return ValidatedValue(*n);
  }
  if (field == "gpsLat") return ValidatedValue(TRY(parse_number_in_range(text, "Latitude", -90, 90)));
  if (field == "gpsLon") return ValidatedValue(TRY(parse_number_in_range(text, "Longitude", -180, 180)));
  if (field == "aperture") {
    auto rest = strip_prefixes(strip_prefixes(text, "f/"), "F/");
    return ValidatedValue(TRY(parse_positive_number(rest, std::nullopt, "Aperture")));
  }
  if (field == "focalLength") return ValidatedValue(TRY(parse_positive_number(text, "mm", "Focal length")));
  if (field == "shutterSpeed") return parse_shutter_speed(text);
  if (field == "dateTaken") {
    if (!parse_exif_datetime(text)) return fail(fmt("Date must look like \"YYYY:MM:DD HH:MM:SS\", got \"{}\"", text));
    return ValidatedValue(std::string(text));
  }
  if (field == "colorLabel") return parse_color_label(text);
  // lens, title, artist, caption, copyright: any text. An unknown name never gets here through
  // apply_field_edit; it is kept as text rather than refused.
  return ValidatedValue(std::string(text));
}

Status apply_field_edit(Db& db, int64_t photo_id, std::string_view field_name, std::string_view value) {
  const EditableField* field = TRY(lookup_editable_field(field_name));
  ValidatedValue validated = TRY(parse_field_value(field->name, value));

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

  if (field->name == "gpsLat" || field->name == "gpsLon") {
    auto clear_place = TRY(db.prepare("UPDATE photos SET place = NULL WHERE id = ?1"));
    clear_place.bind(1, photo_id);
    TRY_VOID(clear_place.run());
  }
  return {};
}
