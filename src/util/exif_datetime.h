// EXIF capture times ("%Y:%m:%d %H:%M:%S", no time zone) and plain calendar arithmetic on them.
// Years are 0000 to 9999: the range the four-digit text can hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view EXIF_DATETIME_FORMAT = "%Y:%m:%d %H:%M:%S";

struct ExifDateTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const ExifDateTime&) const = default;
};

// Accepts only the whole 19-character form with a date of the proleptic Gregorian calendar and
// a time of 00:00:00 to 23:59:59; nothing before or after it.
std::optional<ExifDateTime> parse_exif_datetime(std::string_view text);

// "YYYY:MM:DD HH:MM:SS", zero-padded.
std::string format_exif_datetime(const ExifDateTime& value);

// Seconds since 1970-01-01 00:00:00, the date-time read as if it were UTC.
int64_t exif_datetime_to_seconds(const ExifDateTime& value);
// The date-time of a second count; nothing outside years 0000 to 9999.
std::optional<ExifDateTime> exif_datetime_from_seconds(int64_t seconds);

// `value` moved by `delta` seconds; nothing when the result leaves the year range.
std::optional<ExifDateTime> add_seconds(const ExifDateTime& value, int64_t delta);
