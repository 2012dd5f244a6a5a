// Decimal text of a double for places where a number becomes part of another text (a field
// value, a query string): the shortest digits that read back as the same double, always in
// positional notation ("48", "-0.0000001", "12.5"), never with an exponent.
#pragma once

#include <charconv>
#include <string>

inline std::string format_plain_double(double value) {
  // Shortest fixed notation of a double fits in 330 characters (DBL_MAX has 309 digits).
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";
  return std::string(buf, end);
}
