// Camera makers' own settings for one photo: the brand from the make, a curated list of maker
// note tags with readable labels, and for five brands the autofocus area as a rectangle in
// percent of the image as displayed. Nothing is stored; every read runs ExifTool again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

struct MakerNoteField {
  std::string label;
  std::string value;
};

struct FocusRect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct MakerNotes {
  std::optional<std::string> brand;
  std::vector<MakerNoteField> fields;
  std::optional<FocusRect> focus;
};

struct MakerNoteTag {
  std::string_view tag;
  std::string_view label;
};

// The supported brand a make names ("Canon", ..., "Ricoh/Pentax"), or nothing.
std::optional<std::string_view> maker_note_brand(std::optional<std::string_view> make);
// The brand's tags in display order (empty for an unknown brand).
std::span<const MakerNoteTag> maker_note_tags(std::string_view brand);

// The rows for the tags present with a usable value, in table order.
std::vector<MakerNoteField> maker_note_fields(std::span<const MakerNoteTag> tags, const nlohmann::json* object);

// The rectangle for a brand, from the ExifTool object; nothing when a tag is missing or odd.
std::optional<FocusRect> maker_note_focus(std::string_view brand, const nlohmann::json& object,
                                          const std::filesystem::path& path, std::optional<std::string_view> model,
                                          int64_t orientation);

// Pieces of the focus computation.
std::optional<std::vector<double>> parse_number_list(const nlohmann::json& value);
std::optional<std::pair<double, double>> parse_number_pair(std::string_view text);
std::optional<std::pair<double, double>> parse_point_pair(std::string_view text);
std::optional<std::array<double, 4>> parse_af_box_points(std::string_view text);
bool model_is_powershot(std::optional<std::string_view> model);
// From a centre, area and frame in one coordinate system to percent of the displayed image.
std::optional<FocusRect> focus_rect_from_area(double cx, double cy, double w, double h, double frame_w, double frame_h,
                                              int64_t orientation);
// A rectangle in 0..1 coordinates of the stored image, as seen after the EXIF orientation.
FocusRect orient_focus_rect(const FocusRect& rect, int64_t orientation);

// The whole read of one file; blocking.
Result<MakerNotes> read_maker_notes(const std::filesystem::path& path, std::optional<std::string_view> make,
                                    std::optional<std::string_view> model, int64_t orientation);

std::string maker_notes_to_json(const MakerNotes& notes);
