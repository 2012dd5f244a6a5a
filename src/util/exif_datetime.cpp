/*
 * Converts between the fixed 19-character text, calendar fields and a count of seconds since 1970.
 * Arithmetic goes through the count: add_seconds turns the fields into seconds, adds, and turns
 * the sum back into fields. The two day-number helpers are inverses and count years from March,
 * which puts the leap day at the end of the year. Parsing checks its input fully, whereas
 * formatting and the conversion to seconds take the fields as they are.
 */
#include "util/exif_datetime.h"

namespace {

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int64_t y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table directly.
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, int m, int d) {
  // January and February belong to the previous counted year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and year-of-era 399, never a negative remainder.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01. For that date era is 4 and doe is 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing, so the last day of a leap year does not spill into
  // the next one.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Here mp 0 is March and 9 is December; 10 and 11 are January and February, for which the line
  // below adds the year back.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// The caller guarantees that the range lies inside the text; `out` is written only on success.
bool digits(std::string_view text, size_t at, size_t count, int& out) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

void put_padded(std::string& out, int value, int width) {
  std::string digits_text = std::to_string(value);
  if (static_cast<int>(digits_text.size()) < width) out.append(width - digits_text.size(), '0');
  out += digits_text;
}

constexpr int64_t SECONDS_PER_DAY = 86400;

}  // namespace

std::optional<ExifDateTime> parse_exif_datetime(std::string_view text) {
  // YYYY:MM:DD HH:MM:SS
  if (text.size() != 19) return std::nullopt;
  if (text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
  ExifDateTime v;
  if (!digits(text, 0, 4, v.year) || !digits(text, 5, 2, v.month) || !digits(text, 8, 2, v.day) ||
      !digits(text, 11, 2, v.hour) || !digits(text, 14, 2, v.minute) || !digits(text, 17, 2, v.second)) {
    return std::nullopt;
  }
  if (v.month < 1 || v.month > 12) return std::nullopt;
  // Comes after the month check, which keeps the table lookup in bounds.
  if (v.day < 1 || v.day > days_in_month(v.year, v.month)) return std::nullopt;
  // Upper bounds suffice, because digits() accepts no sign.
  if (v.hour > 23 || v.minute > 59 || v.second > 59) return std::nullopt;
  return v;
}

std::string format_exif_datetime(const ExifDateTime& v) {
  std::string out;
  out.reserve(19);
  put_padded(out, v.year, 4);
  out += ':';
  put_padded(out, v.month, 2);
  out += ':';
  put_padded(out, v.day, 2);
  out += ' ';
  put_padded(out, v.hour, 2);
  out += ':';
  put_padded(out, v.minute, 2);
  out += ':';
  put_padded(out, v.second, 2);
  return out;
}

int64_t exif_datetime_to_seconds(const ExifDateTime& v) {
  return days_from_civil(v.year, v.month, v.day) * SECONDS_PER_DAY + v.hour * 3600 + v.minute * 60 + v.second;
}

std::optional<ExifDateTime> exif_datetime_from_seconds(int64_t seconds) {
  static const int64_t min_seconds = days_from_civil(0, 1, 1) * SECONDS_PER_DAY;
  static const int64_t max_seconds = days_from_civil(9999, 12, 31) * SECONDS_PER_DAY + SECONDS_PER_DAY - 1;
  if (seconds < min_seconds || seconds > max_seconds) return std::nullopt;
  int64_t days = seconds / SECONDS_PER_DAY;
  int64_t rest = seconds % SECONDS_PER_DAY;
  // Times before 1970 leave a negative remainder. For -1 second, days is 0 and rest is -1, which
  // become -1 and 86399: 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += SECONDS_PER_DAY;
    days -= 1;
  }
  ExifDateTime v;
  int64_t year;
  civil_from_days(days, year, v.month, v.day);
  v.year = static_cast<int>(year);
  v.hour = static_cast<int>(rest / 3600);
  v.minute = static_cast<int>(rest / 60 % 60);
  v.second = static_cast<int>(rest % 60);
  return v;
}

std::optional<ExifDateTime> add_seconds(const ExifDateTime& value, int64_t delta) {
  int64_t sum;
  // The delta may be any 64-bit value, so the sum is checked for overflow before the year range
  // is.
  if (__builtin_add_overflow(exif_datetime_to_seconds(value), delta, &sum)) return std::nullopt;
  return exif_datetime_from_seconds(sum);
}
