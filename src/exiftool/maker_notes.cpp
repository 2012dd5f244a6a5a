/*
 * Turns the maker notes of one photo into labelled text rows and a focus rectangle, and writes
 * both as JSON. read_maker_notes derives a brand from the camera make, runs ExifTool, parses its
 * JSON and hands the resulting object to two independent steps, the rows and the focus. The brand
 * string is the key that links the rules, the tag tables and the focus readers. Each focus reader
 * reduces its brand's own notation to a centre, a size and a frame, and focus_rect_from_area makes
 * the final rectangle from these. Absent or unreadable tags only leave a row or the focus out,
 * while a failed run or bad JSON is an error.
 */
#include "exiftool/maker_notes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "catalog/field_rules.h"
#include "exiftool/runner.h"
#include "util/json_writer.h"
#include "util/unicode.h"

using nlohmann::json;

namespace {

// In these tables the first text is the tag looked up in ExifTool's output, the second the label
// of its row. The order of entries is the order of the rows.
constexpr MakerNoteTag CANON[] = {{"FocusMode", "Focus mode"},
                                  {"AFAreaMode", "AF area mode"},
                                  {"ContinuousDrive", "Drive mode"},
                                  {"FlashMode", "Flash mode"},
                                  {"ImageStabilization", "Image stabilization"},
                                  {"MacroMode", "Macro mode"},
                                  {"ShutterCount", "Shutter count"}};
constexpr MakerNoteTag NIKON[] = {{"FocusMode", "Focus mode"},       {"AFAreaMode", "AF area mode"},
                                  {"ShootingMode", "Shooting mode"}, {"FlashMode", "Flash mode"},
                                  {"VRMode", "Vibration reduction"}, {"ActiveDLighting", "Active D-Lighting"},
                                  {"ShutterCount", "Shutter count"}};
// A tag name can carry a different label per brand: PictureMode is the shooting mode here but
// "Picture mode" in other tables, so the tables can't be merged by tag.
constexpr MakerNoteTag FUJIFILM[] = {{"FocusMode", "Focus mode"},       {"AFMode", "AF mode"},
                                     {"PictureMode", "Shooting mode"},  {"FilmMode", "Film simulation"},
                                     {"DynamicRange", "Dynamic range"}, {"FujiFlashMode", "Flash mode"},
                                     {"ImageCount", "Shutter count"}};
constexpr MakerNoteTag SONY[] = {{"ExposureMode", "Shooting mode"},
                                 {"FlashAction", "Flash mode"},
                                 {"ImageStabilization", "Image stabilization"},
                                 {"DynamicRangeOptimizer", "Dynamic range optimizer"},
                                 {"CreativeStyle", "Creative style"},
                                 {"ReleaseMode", "Drive mode"},
                                 {"ShutterCount", "Shutter count"}};
constexpr MakerNoteTag OLYMPUS[] = {{"FocusMode", "Focus mode"}, {"DriveMode", "Drive mode"},
                                    {"FlashMode", "Flash mode"}, {"ImageStabilization", "Image stabilization"},
                                    {"SceneMode", "Scene mode"}, {"PictureMode", "Picture mode"}};
constexpr MakerNoteTag PANASONIC[] = {{"FocusMode", "Focus mode"},
                                      {"AFAreaMode", "AF area mode"},
                                      {"ShootingMode", "Shooting mode"},
                                      {"BurstMode", "Drive mode"},
                                      {"ImageStabilization", "Image stabilization"},
                                      {"SceneMode", "Scene mode"}};
constexpr MakerNoteTag RICOH_PENTAX[] = {{"FocusMode", "Focus mode"},      {"AFMode", "AF mode"},
                                         {"AFPointsInFocus", "AF point"},  {"FlashMode", "Flash mode"},
                                         {"PictureMode", "Shooting mode"}, {"DriveMode", "Drive mode"},
                                         {"ShutterCount", "Shutter count"}};
constexpr MakerNoteTag LEICA[] = {{"WhiteBalance", "White balance"}, {"FocusDistance", "Focus distance"}};
constexpr MakerNoteTag SIGMA[] = {{"AFMode", "Focus mode"},
                                  {"AFPoint", "AF point"},
                                  {"DriveMode", "Drive mode"},
                                  {"ExposureMode", "Shooting mode"},
                                  {"PictureMode", "Picture mode"}};

// Ties a brand to its tags. The brand must be spelled exactly as in BRAND_RULES, since
// maker_note_tags compares the whole string.
struct BrandTable {
  std::string_view brand;
  std::span<const MakerNoteTag> tags;
};
constexpr BrandTable MAKER_NOTE_TAGS[] = {
    {"Canon", CANON},     {"Nikon", NIKON},         {"Fujifilm", FUJIFILM},         {"Sony", SONY},
    {"Olympus", OLYMPUS}, {"Panasonic", PANASONIC}, {"Ricoh/Pentax", RICOH_PENTAX}, {"Leica", LEICA},
    {"Sigma", SIGMA}};

// The make contains the text anywhere (lower case).
constexpr std::pair<std::string_view, std::string_view> BRAND_RULES[] = {
    {"canon", "Canon"},         {"nikon", "Nikon"},        {"fuji", "Fujifilm"},       {"sony", "Sony"},
    {"olympus", "Olympus"},     {"om digital", "Olympus"}, {"panasonic", "Panasonic"}, {"ricoh", "Ricoh/Pentax"},
    {"pentax", "Ricoh/Pentax"}, {"leica", "Leica"},        {"sigma", "Sigma"}};

// The pointer refers into `object` and is valid only while that lives and is unchanged. A tag
// present with a JSON null still gives a pointer, so callers check the type themselves.
const json* json_object_get(const json& object, std::string_view tag) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(tag);
  return it == object.end() ? nullptr : &*it;
}

// Only JSON numbers count: a number written as a string, such as "6000", gives nothing.
std::optional<double> get_number(const json& object, std::string_view tag) {
  const json* v = json_object_get(object, tag);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::pair<double, double>> get_number_pair(const json& object, std::string_view w, std::string_view h) {
  auto width = get_number(object, w);
  auto height = get_number(object, h);
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

// Float text as a JSON writer prints it: the shortest round-trip digits, laid out plainly
// from 1e-5 up to below 1e16 (an integral value with ".0"), else as "1.5e-7" / "1e16".
std::string float_text(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char buf[40];
  // The shortest form needs at most 17 digits plus sign, point and exponent, so 40 bytes always
  // suffice and the error code needs no check.
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string_view sci(buf, size_t(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  // Splits the scientific form into bare digits and an exponent: 123.45 comes as "1.2345e+02",
  // giving digits "12345", exponent 2 and kk 3, which is later laid out as "123" + "." + "45".
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  int length = int(digits.size());
  int kk = exponent + 1;  // where the decimal point falls after the first digit
  // All digits lie before the point: 1500 has digits "15" and kk 4, so two zeros are added for
  // "1500.0". Zero has digit "0" and kk 1 and becomes "0.0".
  if (kk >= length && kk <= 16) {
    out += digits;
    out.append(size_t(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, size_t(kk));
    out += '.';
    out += digits.substr(size_t(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(size_t(-kk), '0');
    out += digits;
  } else {
    // One digit before the point, so the exponent is kk - 1 again: 1.5e-7 has kk -6. A single
    // digit gets no point, as in "1e16".
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Null, arrays and objects have no text here, which makes maker_note_fields leave their row out.
std::optional<std::string> value_text(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return v.get<std::string>();
    case json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case json::value_t::number_float: return float_text(v.get<double>());
    case json::value_t::boolean: return std::string(v.get<bool>() ? "true" : "false");
    default: return std::nullopt;
  }
}

// Reads the next run of ASCII digits from `pos` on; every other character separates runs.
std::optional<double> next_number_in_text(std::string_view text, size_t& pos) {
  while (pos < text.size() && !(text[pos] >= '0' && text[pos] <= '9')) ++pos;
  if (pos >= text.size()) return std::nullopt;
  size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  // `pos` now stands just past the run, so the next call goes on from there. As a sign or a point
  // ends a run, "12.5" reads as 12 and then 5.
  return parse_decimal(text.substr(start, pos - start));
}

// Accepts digits with one optional leading "+". An empty text, a lone "+", any other character or
// a value beyond 64 bits gives nothing instead of a wrapped number.
std::optional<uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, uint64_t(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// Index of the focus point to show. A string may list several points, of which the first piece
// counts; negative and fractional numbers are refused.
std::optional<uint64_t> canon_af_point_index(const json& v) {
  if (v.is_string()) {
    auto pieces = split_unicode_white_space(v.get_ref<const std::string&>(), ",");
    if (pieces.empty()) return std::nullopt;
    return parse_unsigned(pieces.front());
  }
  // Tested before the signed case because is_number_integer also holds for unsigned values, and
  // the largest of them would turn negative as int64_t.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

// The point's index selects one entry from four parallel lists of positions and sizes. Positions
// count from the centre of the frame, so half the frame is added to reach the corner-based
// coordinates of focus_rect_from_area.
std::optional<FocusRect> canon_focus(const json& o, std::optional<std::string_view> model, int64_t orientation) {
  const json* points = json_object_get(o, "AFPointsInFocus");
  if (!points) return std::nullopt;
  auto k = canon_af_point_index(*points);
  if (!k) return std::nullopt;
  auto frame = get_number_pair(o, "AFImageWidth", "AFImageHeight");
  if (!frame) return std::nullopt;
  auto list = [&](std::string_view tag) -> std::optional<std::vector<double>> {
    const json* v = json_object_get(o, tag);
    return v ? parse_number_list(*v) : std::nullopt;
  };
  auto xs = list("AFAreaXPositions"), ys = list("AFAreaYPositions");
  auto ws = list("AFAreaWidths"), hs = list("AFAreaHeights");
  if (!xs || !ys || !ws || !hs) return std::nullopt;
  // Each list is checked on its own: parse_number_list skips pieces that are not numbers, so the
  // lengths can differ.
  if (*k >= xs->size() || *k >= ys->size() || *k >= ws->size() || *k >= hs->size()) return std::nullopt;
  double x = (*xs)[*k];
  // The sign of y depends on the model. In a 6000 x 4000 frame, y = 200 lands at 2000 - 200 =
  // 1800, but at 2200 when model_is_powershot holds.
  double y = model_is_powershot(model) ? (*ys)[*k] : -(*ys)[*k];
  auto [W, H] = *frame;
  return focus_rect_from_area(W / 2 + x, H / 2 + y, (*ws)[*k], (*hs)[*k], W, H, orientation);
}

// The position is already the centre of the area in frame pixels, so it goes on unchanged. All six
// numbers are needed; one missing means no focus.
std::optional<FocusRect> nikon_focus(const json& o, int64_t orientation) {
  auto cx = get_number(o, "AFAreaXPosition");
  auto cy = get_number(o, "AFAreaYPosition");
  auto w = get_number(o, "AFAreaWidth");
  auto h = get_number(o, "AFAreaHeight");
  auto W = get_number(o, "AFImageWidth");
  auto H = get_number(o, "AFImageHeight");
  if (!cx || !cy || !w || !h || !W || !H) return std::nullopt;
  return focus_rect_from_area(*cx, *cy, *w, *h, *W, *H, orientation);
}

// The box comes as two corners on a scale of 255 in both directions, whatever the photo's size.
// Corners (100, 110) and (150, 140) give centre (125, 125) and size 50 x 30; abs lets them come in
// either order.
std::optional<FocusRect> olympus_focus(const json& o, int64_t orientation) {
  const json* areas = json_object_get(o, "AFAreas");
  if (!areas || !areas->is_string()) return std::nullopt;
  auto box = parse_af_box_points(areas->get_ref<const std::string&>());
  if (!box) return std::nullopt;
  auto [x1, y1, x2, y2] = *box;
  return focus_rect_from_area((x1 + x2) / 2, (y1 + y2) / 2, std::abs(x2 - x1), std::abs(y2 - y1), 255, 255,
                              orientation);
}

// Only the first entry of AFAreas is used. It is the area's corner, so half the size is added to
// get the centre: corner (100, 200) with size 50 x 40 gives (125, 220).
std::optional<FocusRect> pentax_focus(const json& o, int64_t orientation) {
  const json* frame = json_object_get(o, "AFFrameSize");
  const json* size = json_object_get(o, "AFAreaSize");
  const json* areas = json_object_get(o, "AFAreas");
  if (!frame || !frame->is_string() || !size || !size->is_string()) return std::nullopt;
  if (!areas || !areas->is_array() || areas->empty() || !(*areas)[0].is_string()) return std::nullopt;
  auto frame_size = parse_number_pair(frame->get_ref<const std::string&>());
  auto area_size = parse_number_pair(size->get_ref<const std::string&>());
  auto corner = parse_point_pair((*areas)[0].get_ref<const std::string&>());
  if (!frame_size || !area_size || !corner) return std::nullopt;
  auto [W, H] = *frame_size;
  auto [w, h] = *area_size;
  auto [ax, ay] = *corner;
  return focus_rect_from_area(ax + w / 2, ay + h / 2, w, h, W, H, orientation);
}

// Picks the smallest known image size that still contains the point, since the output may hold
// several sizes. For point (3000, 2000), 1920 x 1280 is ruled out and 6000 x 4000 wins over 6160 x
// 4160. Equal areas keep the earlier candidate; no fitting size gives nothing.
std::optional<std::pair<double, double>> choose_image_frame(const json& o, double cx, double cy) {
  static constexpr std::pair<std::string_view, std::string_view> candidates[] = {
      {"ExifImageWidth", "ExifImageHeight"},
      {"ImageWidth", "ImageHeight"},
      {"RawImageFullWidth", "RawImageFullHeight"}};
  std::optional<std::pair<double, double>> chosen;
  for (const auto& [wt, ht] : candidates) {
    auto pair = get_number_pair(o, wt, ht);
    if (!pair) continue;
    auto [W, H] = *pair;
    if (!(W > 0 && H > 0 && W >= cx && H >= cy)) continue;
    if (!chosen || W * H < chosen->first * chosen->second) chosen = pair;
  }
  return chosen;
}

// FocusPixel holds a point without a size, so the rectangle is given 3 % of the frame each way:
// 180 x 120 in a 6000 x 4000 frame. DNG files and an AFMode of "No" have no focus here.
std::optional<FocusRect> fujifilm_focus(const json& o, const std::filesystem::path& path, int64_t orientation) {
  if (to_lower_unicode(path.extension().string()) == ".dng") return std::nullopt;
  const json* af_mode = json_object_get(o, "AFMode");
  if (af_mode && af_mode->is_string() && af_mode->get_ref<const std::string&>() == "No") return std::nullopt;
  const json* pixel = json_object_get(o, "FocusPixel");
  if (!pixel) return std::nullopt;
  auto numbers = parse_number_list(*pixel);
  if (!numbers || numbers->size() < 2) return std::nullopt;
  double cx = (*numbers)[0], cy = (*numbers)[1];
  // Refused only when neither coordinate is positive; a point on one edge, such as (0, 500), still
  // counts.
  if (cx <= 0 && cy <= 0) return std::nullopt;
  auto frame = choose_image_frame(o, cx, cy);
  if (!frame) return std::nullopt;
  auto [W, H] = *frame;
  return focus_rect_from_area(cx, cy, 0.03 * W, 0.03 * H, W, H, orientation);
}

// Maps a point from the stored image to the upright one by its EXIF orientation, with both axes
// running from 0 to 1. Codes 5 to 8 swap the axes: under 6, (0.2, 0.3) becomes (0.7, 0.2). Code 1
// and unknown codes leave the point as it is.
std::pair<double, double> orient_point(double x, double y, int64_t orientation) {
  switch (orientation) {
    case 2: return {1 - x, y};
    case 3: return {1 - x, 1 - y};
    case 4: return {x, 1 - y};
    case 5: return {y, x};
    case 6: return {1 - y, x};
    case 7: return {1 - y, 1 - x};
    case 8: return {y, 1 - x};
    default: return {x, y};
  }
}

// Two decimals on either side of the first `separator`, blanks around them allowed.
std::optional<std::pair<double, double>> split_decimal_pair(std::string_view text, char separator) {
  auto at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  auto a = parse_decimal(trim_unicode(text.substr(0, at)));
  auto b = parse_decimal(trim_unicode(text.substr(at + 1)));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

}  // namespace

// The make is lowered before the search, so the needles in BRAND_RULES must be lower case. The
// first rule that matches wins, which makes their order count for a make that contains two
// needles.
std::optional<std::string_view> maker_note_brand(std::optional<std::string_view> make) {
  if (!make) return std::nullopt;
  std::string lower = to_lower_unicode(*make);
  for (const auto& [needle, brand] : BRAND_RULES) {
    if (lower.find(needle) != std::string::npos) return brand;
  }
  return std::nullopt;
}

// An unknown brand gives an empty span, and so no rows. The spans point at constant tables and
// stay valid for the whole run.
std::span<const MakerNoteTag> maker_note_tags(std::string_view brand) {
  for (const auto& table : MAKER_NOTE_TAGS) {
    if (table.brand == brand) return table.tags;
  }
  return {};
}

// Walks the table, not the object, so the rows keep the table's order and tags outside it are
// ignored. A null object gives no rows.
std::vector<MakerNoteField> maker_note_fields(std::span<const MakerNoteTag> tags, const json* object) {
  std::vector<MakerNoteField> rows;
  if (!object) return rows;
  for (const auto& [tag, label] : tags) {
    const json* v = json_object_get(*object, tag);
    if (!v) continue;
    auto text = value_text(*v);
    if (text) rows.push_back({std::string(label), std::move(*text)});
  }
  return rows;
}

// Pieces that are not numbers are skipped, so a string can yield a short or even empty list;
// callers check the size before they index. A value that is not a string, a plain number included,
// gives nothing.
std::optional<std::vector<double>> parse_number_list(const json& value) {
  if (!value.is_string()) return std::nullopt;
  std::vector<double> numbers;
  for (auto piece : split_unicode_white_space(value.get_ref<const std::string&>())) {
    if (auto n = parse_decimal(piece)) numbers.push_back(*n);
  }
  return numbers;
}

// Reads sizes such as "6000x4000"; the separator is a lower-case x.
std::optional<std::pair<double, double>> parse_number_pair(std::string_view text) {
  return split_decimal_pair(text, 'x');
}

std::optional<std::pair<double, double>> parse_point_pair(std::string_view text) {
  // Nothing from "(" on belongs to the point.
  return split_decimal_pair(text.substr(0, text.find('(')), ',');
}

// Takes the first four digit runs in order as x1, y1, x2, y2, so "(100,110)-(150,140)" gives 100,
// 110, 150, 140 and the hyphen is no minus sign. Fewer than four runs give nothing; later ones are
// ignored.
std::optional<std::array<double, 4>> parse_af_box_points(std::string_view text) {
  std::array<double, 4> out;
  size_t pos = 0;
  for (auto& value : out) {
    auto n = next_number_in_text(text, pos);
    if (!n) return std::nullopt;
    value = *n;
  }
  return out;
}

bool model_is_powershot(std::optional<std::string_view> model) {
  return model && to_lower_unicode(*model).find("powershot") != std::string::npos;
}

// Turns two opposite corners and rebuilds the rectangle, because after a turn the first corner
// need not be the top left one. Under orientation 6, {0.1, 0.2, 0.3, 0.1} has corners at (0.8,
// 0.1) and (0.7, 0.4) and becomes {0.7, 0.1, 0.1, 0.3}.
FocusRect orient_focus_rect(const FocusRect& r, int64_t orientation) {
  auto [x1, y1] = orient_point(r.x, r.y, orientation);
  auto [x2, y2] = orient_point(r.x + r.w, r.y + r.h, orientation);
  return {std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
}

// Converts a centre and size in frame units to percent of the upright image. A 600 x 400 area
// centred in a 6000 x 4000 frame gives x 45, y 45, w 10, h 10.
std::optional<FocusRect> focus_rect_from_area(double cx, double cy, double w, double h, double frame_w, double frame_h,
                                              int64_t orientation) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes; this
  // also rules out a division by zero below.
  if (!(frame_w > 0) || !(frame_h > 0) || !(w > 0) || !(h > 0)) return std::nullopt;
  if (!std::isfinite(cx) || !std::isfinite(cy)) return std::nullopt;
  double nx = std::clamp((cx - w / 2) / frame_w, 0.0, 1.0);
  double ny = std::clamp((cy - h / 2) / frame_h, 0.0, 1.0);
  // Keeps the right edge within the frame: centre 5900 and width 600 of 6000 start at 0.933, so
  // the width shrinks from 0.1 to 0.067.
  double nw = std::min(w / frame_w, 1 - nx);
  double nh = std::min(h / frame_h, 1 - ny);
  // Turning comes after the division by the frame: as fractions, the values need no swap of frame
  // width and height for orientations 5 to 8.
  FocusRect r = orient_focus_rect({nx, ny, nw, nh}, orientation);
  return FocusRect{r.x * 100, r.y * 100, r.w * 100, r.h * 100};
}

// Brands without a reader here still get their rows from maker_note_fields, just no focus.
std::optional<FocusRect> maker_note_focus(std::string_view brand, const json& object, const std::filesystem::path& path,
                                          std::optional<std::string_view> model, int64_t orientation) {
  if (brand == "Nikon") return nikon_focus(object, orientation);
  if (brand == "Canon") return canon_focus(object, model, orientation);
  if (brand == "Olympus") return olympus_focus(object, orientation);
  if (brand == "Ricoh/Pentax") return pentax_focus(object, orientation);
  if (brand == "Fujifilm") return fujifilm_focus(object, path, orientation);
  return std::nullopt;
}

Result<MakerNotes> read_maker_notes(const std::filesystem::path& path, std::optional<std::string_view> make,
                                    std::optional<std::string_view> model, int64_t orientation) {
  MakerNotes notes;
  auto brand = maker_note_brand(make);
  // A missing or unknown make is no error: the notes come back empty and no ExifTool process is
  // started.
  if (!brand) return notes;
  notes.brand = std::string(*brand);

  // The size tags are asked for beside the maker notes because choose_image_frame picks its frame
  // from them.
  auto output =
      TRY(launch_exiftool({"-j", "-MakerNotes:all", "-ImageWidth", "-ImageHeight", "-ExifImageWidth",
                           "-ExifImageHeight", "-RawImageFullWidth", "-RawImageFullHeight", exiftool_path_arg(path)}));
  if (!output.success()) {
    return fail("exiftool failed: " + std::string(trim(utf8_lossy(output.standard_error))));
  }
  // With the last argument false the parser returns a discarded value instead of throwing.
  json parsed = json::parse(output.standard_output, nullptr, false);
  if (parsed.is_discarded()) {
    // The parser's own message, from a throwing parse of the same text.
    try {
      json reparsed = json::parse(output.standard_output);
      (void)reparsed;
    } catch (const json::exception& e) {
      return fail(std::string(e.what()));
    }
    return fail(std::string("invalid JSON"));
  }
  if (!parsed.is_array()) return fail(std::string("invalid type: expected a JSON array"));
  // -j prints an array with one object per file. An empty array or another first element is not an
  // error: the brand is kept, with no rows and no focus.
  const json* object = !parsed.empty() && parsed[0].is_object() ? &parsed[0] : nullptr;

  notes.fields = maker_note_fields(maker_note_tags(*brand), object);
  if (object) notes.focus = maker_note_focus(*brand, *object, path, model, orientation);
  return notes;
}

// The "focus" key is always written, as null when there is no rectangle, so a reader can tell that
// apart from a box. x, y, w and h are percentages when they come from focus_rect_from_area.
std::string maker_notes_to_json(const MakerNotes& notes) {
  JsonWriter w;
  w.begin_object();
  w.field("brand", notes.brand);
  w.key("fields");
  w.object_array(notes.fields, [&](const MakerNoteField& f) {
    w.field("label", f.label);
    w.field("value", f.value);
  });
  w.key("focus");
  if (notes.focus) {
    w.begin_object();
    w.field("x", notes.focus->x);
    w.field("y", notes.focus->y);
    w.field("w", notes.focus->w);
    w.field("h", notes.focus->h);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}
