/*
 * Turns the bytes of a GPX document into a flat list of timed points. read_gpx_track_points parses
 * the buffer, checks the root element and its version, then walks the trk, trkseg and trkpt
 * elements, taking each position through coordinate and each time through parse_gpx_time. The
 * digit and character readers share a cursor that moves only on success, which lets parse_gpx_time
 * try optional parts one after another. One malformed point fails the whole document, while a
 * point without a time is left out.
 */
#include "gpx_track/gpx_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <pugixml.hpp>

#include "util/exif_datetime.h"
#include "util/format.h"
#include "util/unicode.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` digits at `pos`.
bool take_digits(std::string_view s, size_t& pos, size_t width, int64_t& out) {
  if (pos + width > s.size()) return false;
  int64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (!is_digit(c)) return false;
    // Callers ask for at most four digits, so the value stays far from overflow.
    value = value * 10 + (c - '0');
  }
  pos += width;
  out = value;
  return true;
}

bool take_char(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// Drops a namespace prefix, so "gpx:trkpt" and "trkpt" both give "trkpt". The result is a view
// into `name` and must not outlive it.
std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view trim_xml_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A bad value as the message quotes it: its first 200 characters, so that a huge attribute
// makes no huge message.
std::string excerpt(std::string_view value) {
  constexpr size_t MAX_CHARACTERS = 200;
  size_t end = 0;
  for (size_t characters = 0; end < value.size() && characters < MAX_CHARACTERS; ++characters) {
    // A length of 0 counts as one character of one byte, so the loop still advances over bytes
    // that form no sequence.
    size_t length = utf8_sequence_length(value, end);
    end += length ? length : 1;
  }
  if (end == value.size()) return std::string(value);
  return std::string(value.substr(0, end)) + "\u2026";
}

Result<double> coordinate(const pugi::xml_node& point, const char* name) {
  auto attr = point.attribute(name);
  if (!attr) return fail(fmt("track point without {}", name));
  auto text = trim_xml_space(attr.value());
  // std::from_chars accepts a minus sign but no plus, so "+12.5" would fail without this.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use and also reads "inf" and "nan": the end
  // check turns away "12.5N", the isfinite check the other two.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return fail(fmt("invalid {} \"{}\"", name, excerpt(attr.value())));
  }
  return value;
}

}  // namespace

int64_t utc_seconds(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
  // The fields are not checked here; parse_gpx_time checks their ranges before it calls.
  return days_from_civil(year, static_cast<int>(month), static_cast<int>(day)) * 86400 + hour * 3600 + minute * 60 +
         second;
}

std::optional<int64_t> parse_gpx_time(std::string_view text) {
  auto s = trim_xml_space(text);
  size_t pos = 0;
  int64_t year, month, day, hour, minute, second;
  if (!take_digits(s, pos, 4, year) || !take_char(s, pos, '-') || !take_digits(s, pos, 2, month) ||
      !take_char(s, pos, '-') || !take_digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  if (!take_char(s, pos, 'T') && !take_char(s, pos, 't')) return std::nullopt;
  if (!take_digits(s, pos, 2, hour) || !take_char(s, pos, ':') || !take_digits(s, pos, 2, minute) ||
      !take_char(s, pos, ':') || !take_digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  // Seconds stop at 59, so a leap second written as 23:59:60 is refused. The day is held against
  // its own month and year.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<int>(month)) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  if (take_char(s, pos, '.') || take_char(s, pos, ',')) {
    size_t digits = 0;
    while (pos < s.size() && is_digit(s[pos])) ++pos, ++digits;
    // A separator needs at least one digit after it: "12:00:00.Z" is refused.
    if (digits == 0) return std::nullopt;
  }
  int64_t offset = 0;
  // Z keeps the offset at 0, and text that ends here passes both branches with the same result.
  if (take_char(s, pos, 'Z') || take_char(s, pos, 'z')) {
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    // The sign is kept apart from the hours, because "-00:30" would lose it in a zero: it gives
    // -1800. "+05:30" gives 19800, so 12:00 becomes 06:30 UTC.
    int64_t sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int64_t zone_hours, zone_minutes = 0;
    if (!take_digits(s, pos, 2, zone_hours)) return std::nullopt;
    if (pos < s.size()) {
      // The result is ignored because the colon is optional, but two digits must follow either
      // way.
      take_char(s, pos, ':');
      if (!take_digits(s, pos, 2, zone_minutes)) return std::nullopt;
    }
    if (zone_hours > 23 || zone_minutes > 59) return std::nullopt;
    offset = sign * (zone_hours * 3600 + zone_minutes * 60);
  }
  // Anything left over, such as a second zone, makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  // The written time is local to its zone: UTC = local - offset.
  return utc_seconds(year, static_cast<unsigned>(month), static_cast<unsigned>(day), static_cast<unsigned>(hour),
                     static_cast<unsigned>(minute), static_cast<unsigned>(second)) -
         offset;
}

// The parsed nodes point into `buffer`, so it must stay alive and unmoved while `doc` is in use.
// The returned points hold only numbers and depend on neither.
Result<std::vector<TrackPoint>> read_gpx_track_points(std::vector<uint8_t>& buffer) {
  pugi::xml_document doc;
  auto parsed = doc.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return fail(fmt("{} at offset {}", parsed.description(), static_cast<int64_t>(parsed.offset)));

  auto root = doc.document_element();
  if (!root || local_name(root.name()) != "gpx") {
    return fail(fmt("root element is <{}>, not <gpx>", excerpt(root ? root.name() : "")));
  }
  auto version = root.attribute("version");
  if (!version) return fail(std::string("the gpx element has no version"));
  std::string_view version_text = trim_xml_space(version.value());
  if (version_text != "1.0" && version_text != "1.1") {
    return fail(fmt("unsupported GPX version \"{}\"", excerpt(version.value())));
  }

  std::vector<TrackPoint> points;
  for (auto track : root.children()) {
    if (track.type() != pugi::node_element || local_name(track.name()) != "trk") continue;
    for (auto segment : track.children()) {
      if (segment.type() != pugi::node_element || local_name(segment.name()) != "trkseg") continue;
      for (auto point : segment.children()) {
        if (point.type() != pugi::node_element || local_name(point.name()) != "trkpt") continue;
        // The position is checked before the time is looked for, so a bad lat or lon fails the
        // document even on a point that has no time.
        double lat = TRY(coordinate(point, "lat"));
        double lon = TRY(coordinate(point, "lon"));
        if (lat < -90.0 || lat > 90.0)
          return fail(fmt("latitude {} is outside -90 to 90", excerpt(point.attribute("lat").value())));
        // The range is half-open: -180 is accepted and 180 is not.
        if (lon < -180.0 || lon >= 180.0) {
          return fail(fmt("longitude {} is outside -180 to 180", excerpt(point.attribute("lon").value())));
        }
        // The first time child decides; later ones are not looked at.
        pugi::xml_node time_node;
        for (auto child : point.children()) {
          if (child.type() == pugi::node_element && local_name(child.name()) == "time") {
            time_node = child;
            break;
          }
        }
        if (!time_node) continue;
        auto time_text = time_node.child_value();
        auto time = parse_gpx_time(time_text);
        // A time element that is present but empty or malformed is an error, unlike an absent one.
        if (!time) return fail(fmt("invalid time \"{}\"", excerpt(time_text)));
        points.push_back({*time, lat, lon});
      }
    }
  }
  return points;
}
