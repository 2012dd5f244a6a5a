/*
 * Places photos on a GPS track by their capture times and guesses the clock offset that makes them
 * fit. load_gpx_track reads and sorts the points, and position_at relies on that order for both
 * ends and for its binary search. match_photos_to_track subtracts the offset from each photo's
 * time and asks position_at for a place; preview_geotag returns the result as it is, apply_geotag
 * writes it as field edits. suggest_gpx_offset gathers photo times the same way and has
 * suggest_offset score two candidates through position_at.
 */
#include "gpx_track/gpx_track.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "catalog/field_edit.h"
#include "util/decimal.h"
#include "util/exif_datetime.h"
#include "util/files.h"
#include "util/format.h"
#include "util/path_text.h"

namespace {

// Far above a year of one-second points, and a bound on what one file may make the reader hold.
constexpr uintmax_t MAX_GPX_FILE_BYTES = uintmax_t(512) << 20;

// The file's bytes; a file that opens but cannot be read fails as a document would.
Result<std::vector<uint8_t>> read_gpx_file(const std::string& path) {
  TRY_VOID(check_path_text(path));
  auto too_large = [&] { return fail(fmt("couldn't parse {}: the file is larger than 512 MiB", path)); };
  std::error_code ec;
  // The size is checked first so that a huge file is not loaded at all. A failure to get the size
  // is not reported here: the read below then gives the error.
  if (uintmax_t size = std::filesystem::file_size(path, ec); !ec && size > MAX_GPX_FILE_BYTES) return too_large();
  ReadStep failed_step = ReadStep::Open;
  auto bytes = read_file_bytes(path, &failed_step);
  if (bytes && bytes->size() > MAX_GPX_FILE_BYTES) return too_large();  // it grew while read
  if (bytes) return bytes;
  return fail(
      fmt(failed_step == ReadStep::Open ? "couldn't open {}: {}" : "couldn't parse {}: {}", path, bytes.error()));
}

// Capture times and offsets come from outside: a difference that leaves the 64-bit range is
// simply too far away to match.
std::optional<int64_t> checked_sub(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// Inclusive at the window's edge; a difference that overflows counts as outside. Callers pass the
// times in order, so the difference is never negative and a negative window matches nothing.
bool within(int64_t later, int64_t earlier, int64_t window) {
  auto d = checked_sub(later, earlier);
  return d && *d <= window;
}

}  // namespace

Result<std::vector<TrackPoint>> load_gpx_track(const std::string& gpx_path) {
  auto buffer = TRY(read_gpx_file(gpx_path));
  auto points = read_gpx_track_points(buffer);
  if (!points) return fail(fmt("couldn't parse {}: {}", gpx_path, points.error()));
  // Stable, so points with the same time keep their document order and position_at gives
  // repeatable results for them.
  std::stable_sort(points->begin(), points->end(),
                   [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
  return std::move(*points);
}

// `track` must be sorted by time. Moments at or beyond either end take that end's position
// unchanged; moments between are interpolated.
std::optional<GeoPosition> position_at(const std::vector<TrackPoint>& track, int64_t t, int64_t window) {
  if (track.empty()) return std::nullopt;
  const auto& first = track.front();
  const auto& last = track.back();
  if (t <= first.time) {
    if (within(first.time, t, window)) return GeoPosition{first.lat, first.lon};
    return std::nullopt;
  }
  if (t >= last.time) {
    if (within(t, last.time, window)) return GeoPosition{last.lat, last.lon};
    return std::nullopt;
  }
  // Points i-1 and i bracket t: time(i-1) <= t < time(i).
  auto after = std::upper_bound(track.begin(), track.end(), t,
                                [](int64_t value, const TrackPoint& p) { return value < p.time; });
  // t lies strictly between the first and last times here, so `after` is neither begin nor end and
  // the gap is above zero. Among points that share a time, `a` is the last one.
  const auto& b = *after;
  const auto& a = *(after - 1);
  int64_t gap = b.time - a.time;
  // The whole gap is compared, not the distance to the nearer point: with points at 1000 and 2000
  // and a window of 900, t = 1010 gets no position.
  if (gap > window) return std::nullopt;
  // ISO mode (-std=c++23) keeps GCC from fusing these into multiply-adds: each step rounds.
  double f = static_cast<double>(t - a.time) / static_cast<double>(gap);
  // With points at 100 and 160 and t = 115, f is 0.25, so latitudes 50 and 51 give 50.25.
  return GeoPosition{a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f};
}

// A missing date and one that does not parse both give none, so callers treat such photos alike.
std::optional<int64_t> photo_time_seconds(const std::optional<std::string>& date_taken) {
  if (!date_taken) return std::nullopt;
  auto parsed = parse_exif_datetime(*date_taken);
  if (!parsed) return std::nullopt;
  return exif_datetime_to_seconds(*parsed);
}

Result<std::vector<GeotagMatch>> match_photos_to_track(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                                       const std::string& gpx_path, int64_t time_offset_seconds,
                                                       int64_t max_gap_seconds) {
  // The track is loaded before any photo is queried, so a bad file fails the call first.
  auto track = TRY(load_gpx_track(gpx_path));
  std::vector<GeotagMatch> matches;
  matches.reserve(photo_ids.size());
  for (int64_t id : photo_ids) {
    auto stmt = TRY(catalog->prepare("SELECT date_taken, filename FROM photos WHERE id = ?1"));
    stmt.bind(1, id);
    struct Row {
      std::optional<std::string> date_taken;
      std::string filename;
    };
    auto row = TRY(query_row(stmt, [](Stmt& s) -> Result<Row> {
      auto date_taken = TRY(s.optional_text(0));
      auto filename = TRY(s.text(1));
      return Row{std::move(date_taken), std::move(filename)};
    }));
    GeotagMatch match{id, std::move(row.filename), std::nullopt};
    // A photo without a usable time stays in the result with no position. An offset of 7200 places
    // a photo taken at 14:00 at 12:00 on the track.
    if (auto p = photo_time_seconds(row.date_taken)) {
      if (auto t = checked_sub(*p, time_offset_seconds)) match.position = position_at(track, *t, max_gap_seconds);
    }
    matches.push_back(std::move(match));
  }
  return matches;
}

std::optional<GpxOffsetSuggestion> suggest_offset(const std::vector<TrackPoint>& track,
                                                  const std::vector<int64_t>& photo_times) {
  if (track.empty() || photo_times.empty()) return std::nullopt;
  auto [lo_it, hi_it] = std::minmax_element(photo_times.begin(), photo_times.end());
  int64_t lo = *lo_it, hi = *hi_it;
  int64_t s = track.front().time, e = track.back().time;

  // Counts the photo times that get a position once `offset` is subtracted; equal times count
  // separately.
  auto score = [&](int64_t offset) {
    uint64_t n = 0;
    for (int64_t p : photo_times) {
      auto t = checked_sub(p, offset);
      if (t && position_at(track, *t, OFFSET_SUGGESTION_WINDOW)) ++n;
    }
    return n;
  };

  // Both times come from four-digit years, far inside the 64-bit range.
  int64_t start_aligned = lo - s;
  // The second candidate lines up the midpoints. For a track from 1000 to 5000 and photos from
  // 8200 to 9000, the start gives 7200 and the centre 8600 - 3000 = 5600.
  int64_t centre_aligned = (hi + lo) / 2 - (s + e) / 2;
  int64_t best = start_aligned;
  uint64_t best_score = score(start_aligned);
  if (centre_aligned != start_aligned) {
    uint64_t centre_score = score(centre_aligned);
    // Strictly greater, so a tie keeps the start-aligned offset.
    if (centre_score > best_score) {
      best = centre_aligned;
      best_score = centre_score;
    }
  }
  // At least half of the times must land: 2 of 4, or 3 of 5. The start-aligned offset puts the
  // earliest photo exactly on the first point, so one or two times are enough for a suggestion.
  if (static_cast<double>(photo_times.size()) / 2.0 <= static_cast<double>(best_score)) {
    return GpxOffsetSuggestion{best, best_score};
  }
  return std::nullopt;
}

Result<std::vector<GeotagMatch>> preview_geotag(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                                const std::string& gpx_path, int64_t time_offset_seconds,
                                                int64_t max_gap_seconds) {
  return match_photos_to_track(catalog, photo_ids, gpx_path, time_offset_seconds, max_gap_seconds);
}

Result<UpdateCounts> apply_geotag(Catalog& catalog, const std::vector<int64_t>& photo_ids, const std::string& gpx_path,
                                  int64_t time_offset_seconds, int64_t max_gap_seconds) {
  Db& db = catalog.db();
  // Every photo is read before the first edit, so a bad id leaves the catalog untouched.
  auto matches = TRY(match_photos_to_track(catalog, photo_ids, gpx_path, time_offset_seconds, max_gap_seconds));
  UpdateCounts counts;
  for (const auto& match : matches) {
    if (!match.position) {
      ++counts.failed;
      continue;
    }
    // Both edits are tried even when the first fails, and the photo counts as updated only if both
    // succeed. A failure is counted and the loop goes on.
    auto lat = apply_field_edit(db, match.photo_id, "gpsLat", format_plain_double(match.position->lat));
    auto lon = apply_field_edit(db, match.photo_id, "gpsLon", format_plain_double(match.position->lon));
    if (lat && lon) {
      ++counts.updated;
    } else {
      ++counts.failed;
    }
  }
  return counts;
}

Result<std::optional<GpxOffsetSuggestion>> suggest_gpx_offset(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                                              const std::string& gpx_path) {
  auto track = TRY(load_gpx_track(gpx_path));
  // Checked after the load, so an unreadable track is an error even when no photo is given.
  if (photo_ids.empty()) return std::optional<GpxOffsetSuggestion>();
  std::vector<int64_t> times;
  times.reserve(photo_ids.size());
  for (int64_t id : photo_ids) {
    auto stmt = TRY(catalog->prepare("SELECT date_taken FROM photos WHERE id = ?1"));
    stmt.bind(1, id);
    auto date_taken = TRY(query_row(stmt, [](Stmt& s) { return s.optional_text(0); }));
    // Photos without a usable time are left out, so they don't count towards the half that
    // suggest_offset requires.
    if (auto p = photo_time_seconds(date_taken)) times.push_back(*p);
  }
  return suggest_offset(track, times);
}
