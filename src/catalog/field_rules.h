// The rule of each editable field: what an edited value must be and how it is stored. Each rule
// takes the text trimmed and not empty; its error is the message the user sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/result.h"

// A validated value, bound as the new column value: monostate clears the field.
using ValidatedValue = std::variant<std::monostate, int64_t, double, std::string>;

using FieldRule = Result<ValidatedValue> (*)(std::string_view text);

namespace field_rule {
Result<ValidatedValue> any_text(std::string_view text);
Result<ValidatedValue> iso(std::string_view text);
Result<ValidatedValue> rating(std::string_view text);
Result<ValidatedValue> latitude(std::string_view text);
Result<ValidatedValue> longitude(std::string_view text);
Result<ValidatedValue> aperture(std::string_view text);       // "f/" before the number is allowed
Result<ValidatedValue> focal_length(std::string_view text);   // so is "mm" after it
Result<ValidatedValue> shutter_speed(std::string_view text);  // seconds, "1/250" or "0.004", "s" after it
Result<ValidatedValue> exif_date(std::string_view text);
Result<ValidatedValue> color_label(std::string_view text);  // any case; stored as "Red", ...
}  // namespace field_rule

// Decimal number and integer readers: the whole text or nothing. Infinity, not-a-number and
// values beyond the double range are not numbers.
std::optional<double> parse_decimal(std::string_view text);
std::optional<int64_t> parse_integer(std::string_view text);
