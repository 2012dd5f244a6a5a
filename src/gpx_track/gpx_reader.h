// Reading GPX 1.0 and 1.1 documents: the timed points of every track segment, in document
// order. Waypoints and routes are not read. Times are ISO 8601 instants; a zone offset is
// applied, a time without a zone counts as UTC and fractions of a second are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/result.h"

struct TrackPoint {
  int64_t time = 0;  // whole seconds since 1970-01-01 00:00:00 UTC
  double lat = 0;
  double lon = 0;
};

// Seconds since the Unix epoch of a civil date and time read as UTC.
int64_t utc_seconds(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

// "YYYY-MM-DDTHH:MM:SS[.fff][Z|±HH:MM|±HHMM|±HH]" as whole seconds since the epoch, the
// fraction rounded down; none when the text is not such an instant.
std::optional<int64_t> parse_gpx_time(std::string_view text);

// The timed track points of a GPX document held in `buffer` (modified in place while parsing).
// The error is the reader's own text, without the file name.
Result<std::vector<TrackPoint>> read_gpx_track_points(std::vector<uint8_t>& buffer);
