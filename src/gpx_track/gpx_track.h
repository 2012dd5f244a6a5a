// Geotagging from a GPX track: loading the track, placing a moment on it, matching photos by
// their capture times and guessing the camera clock's offset.
//
// Capture times carry no zone and are read as UTC, so an offset covers both the camera clock's
// error and its time zone: track time = capture time - offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/lock.h"
#include "catalog/rows.h"
#include "gpx_track/gpx_reader.h"
#include "util/result.h"

// The fixed window that offset candidates are scored with.
inline constexpr int64_t OFFSET_SUGGESTION_WINDOW = 900;

struct GeoPosition {
  double lat = 0;
  double lon = 0;
};

struct GeotagMatch {
  int64_t photo_id = 0;
  std::string filename;
  std::optional<GeoPosition> position;  // none: unmatched
};

struct GpxOffsetSuggestion {
  int64_t offset_seconds = 0;
  uint64_t sample_size = 0;
};

// The timed track points of the file, stably sorted by time.
Result<std::vector<TrackPoint>> load_gpx_track(const std::string& gpx_path);

// The position at track time `t`: near either end within `window` seconds of that end, inside
// the track interpolated between the two points around `t` when they are at most `window`
// seconds apart.
std::optional<GeoPosition> position_at(const std::vector<TrackPoint>& track, int64_t t, int64_t window);

// A capture time ("YYYY:MM:DD HH:MM:SS") read as UTC, in seconds since the epoch.
std::optional<int64_t> photo_time_seconds(const std::optional<std::string>& date_taken);

// One match per id, in request order.
Result<std::vector<GeotagMatch>> match_photos_to_track(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                                       const std::string& gpx_path, int64_t time_offset_seconds,
                                                       int64_t max_gap_seconds);

// The offset guess for capture times against a track, or none when the track is empty, no
// time is given or too few times land on the track.
std::optional<GpxOffsetSuggestion> suggest_offset(const std::vector<TrackPoint>& track,
                                                  const std::vector<int64_t>& photo_times);

Result<std::vector<GeotagMatch>> preview_geotag(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                                const std::string& gpx_path, int64_t time_offset_seconds,
                                                int64_t max_gap_seconds);
Result<UpdateCounts> apply_geotag(Catalog& catalog, const std::vector<int64_t>& photo_ids, const std::string& gpx_path,
                                  int64_t time_offset_seconds, int64_t max_gap_seconds);
Result<std::optional<GpxOffsetSuggestion>> suggest_gpx_offset(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                                              const std::string& gpx_path);
