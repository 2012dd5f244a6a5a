/*
 * Checks the text typed for a metadata field and turns it into the value to store, or into an
 * error message for the user. The rules in field_rule lean on two strict parsers, parse_decimal
 * and parse_integer, which accept a text only if all of it is a number. Neither parser trims, so
 * callers strip spaces, units and prefixes first. The rules expect text that is already trimmed
 * and not blank.
 */
#include "catalog/field_rules.h"

#include <locale.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "util/exif_datetime.h"
#include "util/format.h"
#include "util/json_writer.h"
#include "util/unicode.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal-point parsing must not follow the process locale (the window's toolkit sets it to the
// user's, where the decimal mark may be a comma).
locale_t c_numeric_locale() {
  // Created on the first call and kept for the life of the process, so it is never freed.
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Removes repeated prefixes too: "f/f/2.8" becomes "2.8".
std::string_view strip_prefixes(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

Result<double> parse_positive_number(std::string_view text, std::optional<std::string_view> unit,
                                     std::string_view label) {
  text = trim_unicode(text);
  // The error message quotes the text with its unit, so this is kept before the unit is cut. For
  // "50 mm" the unit goes first, and the second trim then removes the space left behind it. The
  // unit must match exactly, so "50 MM" is refused as not a number.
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
  // Both ends are allowed: a latitude of 90 passes and 90.1 does not.
  if (!(*value >= min && *value <= max)) {
    return fail(fmt("{} must be between {} and {}", label, format_double(min), format_double(max)));
  }
  return *value;
}

}  // namespace

// The grammar is checked by hand before conversion because strtod_l alone would also take "inf",
// "nan", hexadecimal such as "0x10" and leading spaces. "5." and ".5" pass, while ".", "1e" and
// "1,5" give none.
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
  // strtod_l needs a terminated string, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(copy.c_str(), &end, loc);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // A well-formed number can still be too large: "1e400" converts to infinity and is refused here.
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
  // For "12" the value goes 0, -1, -12 and is negated at the end. The builtins report overflow
  // instead of wrapping, so a number that is too long gives none.
  for (char c : text) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart: "9223372036854775808" reaches it without a minus sign
    // and is refused, while the same digits with one are accepted.
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

namespace field_rule {

Result<ValidatedValue> any_text(std::string_view text) { return ValidatedValue(std::string(text)); }

Result<ValidatedValue> iso(std::string_view text) {
  auto n = parse_integer(text);
  if (!n) return fail(fmt("ISO must be a whole number, got \"{}\"", text));
  if (*n < 1) return fail(std::string("ISO must be positive"));
  return ValidatedValue(*n);
}

Result<ValidatedValue> rating(std::string_view text) {
  auto n = parse_integer(text);
  if (!n) return fail(fmt("Rating must be a whole number, got \"{}\"", text));
  if (*n < 0 || *n > 5) return fail(std::string("Rating must be between 0 and 5"));
  return ValidatedValue(*n);
}

Result<ValidatedValue> latitude(std::string_view text) {
  return ValidatedValue(TRY(parse_number_in_range(text, "Latitude", -90, 90)));
}

Result<ValidatedValue> longitude(std::string_view text) {
  return ValidatedValue(TRY(parse_number_in_range(text, "Longitude", -180, 180)));
}

Result<ValidatedValue> aperture(std::string_view text) {
  // Every leading "f/" goes before any "F/", so "f/2.8" and "F/2.8" both give 2.8.
  auto rest = strip_prefixes(strip_prefixes(text, "f/"), "F/");
  return ValidatedValue(TRY(parse_positive_number(rest, std::nullopt, "Aperture")));
}

Result<ValidatedValue> focal_length(std::string_view text) {
  return ValidatedValue(TRY(parse_positive_number(text, "mm", "Focal length")));
}

// Takes seconds or a fraction, with or without a trailing "s": "1/250s" loses its unit, splits at
// the slash and gives 1 / 250 = 0.004. Only the first slash splits, so in "1/2/3" the denominator
// "2/3" is not a number and the text is refused.
Result<ValidatedValue> shutter_speed(std::string_view as_sent) {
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
    // Tested before dividing, so that a zero denominator gets its own message and not the general
    // one.
    if (*denominator == 0) return fail(std::string("Shutter speed denominator can't be zero"));
    seconds = *numerator / *denominator;
    // A quotient beyond the double range is no more a number than "1e400" is.
    if (!std::isfinite(seconds)) return invalid();
  } else {
    auto whole = parse_decimal(text);
    if (!whole) return invalid();
    seconds = *whole;
  }
  // Also catches a quotient too small for a double, which becomes 0.
  if (!(seconds > 0)) return fail(std::string("Shutter speed must be positive"));
  return ValidatedValue(seconds);
}

Result<ValidatedValue> exif_date(std::string_view text) {
  // Parsing serves only as the check; the date is stored as the text given.
  if (!parse_exif_datetime(text)) return fail(fmt("Date must look like \"YYYY:MM:DD HH:MM:SS\", got \"{}\"", text));
  return ValidatedValue(std::string(text));
}

Result<ValidatedValue> color_label(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> labels = {
      {{"red", "Red"}, {"yellow", "Yellow"}, {"green", "Green"}, {"blue", "Blue"}, {"purple", "Purple"}}};
  // Matching ignores case, but the stored spelling is fixed: "RED" and "red" both become "Red".
  std::string lower = to_lower_unicode(text);
  for (const auto& [key, stored] : labels) {
    if (lower == key) return ValidatedValue(std::string(stored));
  }
  return fail(fmt("Color label must be one of Red, Yellow, Green, Blue, Purple, got \"{}\"", text));
}

}  // namespace field_rule
