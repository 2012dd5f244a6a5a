// The values of a photo that its file's metadata holds: what a read takes from the file and the
// catalog keeps for the photo (edits included). Photo, the catalog's row, and PhotoMeta, what a
// read returns, both are one, so a member of it reaches the value in either. A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FileMetadata {
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> lens;
  std::optional<std::string> date_taken;
  std::optional<double> gps_lat;
  std::optional<double> gps_lon;
  std::optional<double> aperture;
  std::optional<double> shutter_speed;  // seconds
  std::optional<int64_t> iso;
  std::optional<double> focal_length;  // millimetres
  std::optional<std::string> copyright;
  std::optional<std::string> artist;
  bool has_serial_numbers = false;
  std::optional<std::string> title;
  std::optional<std::string> caption;
  std::optional<int64_t> rating;
  std::optional<std::string> color_label;
  std::vector<std::string> keywords;  // XMP-dc:Subject

  bool operator==(const FileMetadata&) const = default;
};
