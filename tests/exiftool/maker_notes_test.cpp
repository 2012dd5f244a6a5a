/*
 * Checks how maker-note tags become a brand, a list of labelled texts and a focus rectangle, and
 * how the get_maker_notes command joins the three into one JSON answer. The make gives the brand,
 * and the brand picks the tag list and the focus rule. Focus rectangles are in percent of the
 * picture after its orientation was applied. The first tests call the conversion functions on JSON
 * written in place. The MakerNotesCommand tests store a photo row with make, model and orientation
 * and then call the command with its id.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "exiftool/maker_notes.h"
#include "support/photo_rows.h"
#include "support/test_support.h"

using nlohmann::json;
using namespace testing_support;

namespace {

constexpr double EPS = 1e-9;

// The ASSERT leaves only this helper, not the calling test. It has to come first, because the
// lines below dereference the optional, which is undefined when it is empty.
void expect_rect(const std::optional<FocusRect>& got, double x, double y, double w, double h) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->x, x, EPS);
  EXPECT_NEAR(got->y, y, EPS);
  EXPECT_NEAR(got->w, w, EPS);
  EXPECT_NEAR(got->h, h, EPS);
}

// Orientation 1 means no turning, so a plain call checks the brand rule alone. The text must be
// valid JSON, since json::parse throws otherwise.
std::optional<FocusRect> focus(std::string_view brand, const char* object_json, int64_t orientation = 1,
                               std::optional<std::string_view> model = std::nullopt, const char* path = "/p/a.jpg") {
  return maker_note_focus(brand, json::parse(object_json), path, model, orientation);
}

}  // namespace

// Several makes can share one brand. A null brand in the table stands for a make that must give no
// brand, which is also the answer for an absent make.
TEST(MakerNoteBrand, MakesToBrands) {
  struct {
    const char* make;
    const char* brand;
  } cases[] = {{"NIKON CORPORATION", "Nikon"},
               {"OM Digital Solutions", "Olympus"},
               {"OLYMPUS IMAGING CORP.", "Olympus"},
               {"FUJIFILM", "Fujifilm"},
               {"PENTAX", "Ricoh/Pentax"},
               {"RICOH IMAGING COMPANY, LTD.", "Ricoh/Pentax"},
               {"Canon", "Canon"},
               {"SONY", "Sony"},
               {"Panasonic", "Panasonic"},
               {"LEICA CAMERA AG", "Leica"},
               {"SIGMA", "Sigma"},
               {"Apple", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    auto got = maker_note_brand(std::string_view(c.make));
    if (c.brand) {
      EXPECT_EQ(got, std::optional<std::string_view>(c.brand)) << c.make;
    } else {
      EXPECT_FALSE(got) << c.make;
    }
  }
  EXPECT_FALSE(maker_note_brand(std::nullopt));
}

// Texts, numbers and a boolean become text, while null (VRMode) and an array (ActiveDLighting)
// give no row. Other is left out because the Nikon tag list has no such entry.
TEST(MakerNoteFields, ValueTextsAndSkippedKinds) {
  auto object =
      json::parse(R"({"FocusMode":"AF-S","AFAreaMode":1.5,"ShootingMode":12345,"FlashMode":true,"VRMode":null,)"
                  R"("ActiveDLighting":[1,2],"ShutterCount":2.0,"Other":"x"})");
  auto rows = maker_note_fields(maker_note_tags("Nikon"), &object);
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& r : rows) got.emplace_back(r.label, r.value);
  // The order is part of the check. nlohmann json sorts object keys, which would put AFAreaMode
  // before FocusMode, so this order has to come from the tag list.
  std::vector<std::pair<std::string, std::string>> expected = {{"Focus mode", "AF-S"},
                                                               {"AF area mode", "1.5"},
                                                               {"Shooting mode", "12345"},
                                                               {"Flash mode", "true"},
                                                               {"Shutter count", "2.0"}};
  EXPECT_EQ(got, expected);
  auto negative = json::parse(R"({"ShutterCount":-7})");
  EXPECT_EQ(maker_note_fields(maker_note_tags("Nikon"), &negative)[0].value, "-7");
  EXPECT_TRUE(maker_note_fields(maker_note_tags("Nikon"), nullptr).empty());
  EXPECT_EQ(maker_note_tags("Leica").size(), 2u);
}

// Numbers stay in plain notation from 0.00001 up to 1e15 and turn to an exponent at 1e-6 and 1e16.
// Plain ones keep a fraction part, so 1e15 becomes 1000000000000000.0, and exponents have no plus
// sign.
TEST(MakerNoteFields, FloatTextsAsJsonWritersPrintThem) {
  struct {
    const char* number;
    const char* text;
  } cases[] = {{"1.5", "1.5"},
               {"2.0", "2.0"},
               {"-0.25", "-0.25"},
               {"100000.0", "100000.0"},
               {"123456.75", "123456.75"},
               {"0.00001", "0.00001"},
               {"1e-6", "1e-6"},
               {"1.5e-7", "1.5e-7"},
               {"1e15", "1000000000000000.0"},
               {"1e16", "1e16"},
               {"1.25e20", "1.25e20"},
               {"0.1", "0.1"},
               {"0.0", "0.0"}};
  for (const auto& c : cases) {
    // The number is pasted in without quotes, so the value under test is a number read by the JSON
    // parser.
    auto object = json::parse(std::string(R"({"ShutterCount":)") + c.number + "}");
    auto rows = maker_note_fields(maker_note_tags("Nikon"), &object);
    ASSERT_EQ(rows.size(), 1u) << c.number;
    EXPECT_EQ(rows[0].value, c.text) << c.number;
  }
}

// Orientation 2 mirrors x to 1 - 0.2 - 0.3 = 0.5, and 4 mirrors y to 1 - 0.1 - 0.4 = 0.5. From 5
// to 8 the sides are exchanged as well: 6 puts x at 1 - 0.1 - 0.4 = 0.5 and y at the old x, 0.2.
// The values 0 and 9 leave the rectangle as it is.
TEST(FocusRect, OrientationMaps) {
  // A rectangle at (0.2, 0.1) of size 0.3 x 0.4 under every orientation.
  struct {
    int64_t orientation;
    double x, y, w, h;
  } cases[] = {
      {1, 0.2, 0.1, 0.3, 0.4}, {2, 0.5, 0.1, 0.3, 0.4}, {3, 0.5, 0.5, 0.3, 0.4}, {4, 0.2, 0.5, 0.3, 0.4},
      {5, 0.1, 0.2, 0.4, 0.3}, {6, 0.5, 0.2, 0.4, 0.3}, {7, 0.5, 0.5, 0.4, 0.3}, {8, 0.1, 0.5, 0.4, 0.3},
      {0, 0.2, 0.1, 0.3, 0.4}, {9, 0.2, 0.1, 0.3, 0.4},
  };
  for (const auto& c : cases) {
    // A failure is reported at a line inside expect_rect, so the trace adds which orientation was
    // being checked.
    SCOPED_TRACE(c.orientation);
    auto r = orient_focus_rect({0.2, 0.1, 0.3, 0.4}, c.orientation);
    expect_rect(r, c.x, c.y, c.w, c.h);
  }
}

TEST(FocusRect, BrandRules) {
  const char* nikon = R"({"AFAreaXPosition":1500,"AFAreaYPosition":1000,"AFAreaWidth":600,"AFAreaHeight":400,)"
                      R"("AFImageWidth":6000,"AFImageHeight":4000})";
  // The Nikon position is the centre: left is 1500 - 300 = 1200 of 6000, so 20 percent, and top is
  // 1000 - 200 = 800 of 4000, also 20.
  expect_rect(focus("Nikon", nikon, 1), 20, 20, 10, 10);
  // Orientation 6 turns that result: x becomes 100 - 20 - 10 = 70 and y takes the old x of 20.
  expect_rect(focus("Nikon", nikon, 6), 70, 20, 10, 10);
  // A position given as text is not converted, and a width of 0 gives no rectangle instead of an
  // empty one.
  EXPECT_FALSE(focus("Nikon", R"({"AFAreaXPosition":"1500","AFAreaYPosition":1000,"AFAreaWidth":600,)"
                              R"("AFAreaHeight":400,"AFImageWidth":6000,"AFImageHeight":4000})"));
  EXPECT_FALSE(focus("Nikon", R"({"AFAreaXPosition":1500,"AFAreaYPosition":1000,"AFAreaWidth":0,)"
                              R"("AFAreaHeight":400,"AFImageWidth":6000,"AFImageHeight":4000})"));

  // Olympus: (118,32)-(137,49) is centre (127.5, 40.5), size 19 x 17 on the 255 grid.
  expect_rect(focus("Olympus", R"j({"AFAreas":"(118,32)-(137,49)"})j"), (127.5 - 9.5) / 255 * 100,
              (40.5 - 8.5) / 255 * 100, 19.0 / 255 * 100, 17.0 / 255 * 100);
  // The value has to be one string with both points. The j delimiter is needed since the text
  // holds )" which would end a plain raw string.
  EXPECT_FALSE(focus("Olympus", R"j({"AFAreas":"(118,32)-(137)"})j"));
  EXPECT_FALSE(focus("Olympus", R"j({"AFAreas":["(118,32)-(137,49)"]})j"));

  // Canon: positions from the centre; y grows upwards except on PowerShots.
  const char* canon = R"({"AFPointsInFocus":"0","AFImageWidth":6000,"AFImageHeight":4000,"AFAreaXPositions":"0",)"
                      R"("AFAreaYPositions":"300","AFAreaWidths":"200","AFAreaHeights":"100"})";
  // The centre is 3000 + 0 across and, with y growing upwards, 2000 - 300 = 1700 down. Taking off
  // half the size gives left 2900 and top 1650.
  expect_rect(focus("Canon", canon, 1, "Canon EOS 6D"), 2900.0 / 60, 1650.0 / 40, 200.0 / 60, 100.0 / 40);
  // On the PowerShot the same 300 counts downwards: 2000 + 300 - 50 = 2250. Without a model, as in
  // the next call, y grows upwards.
  expect_rect(focus("Canon", canon, 1, "Canon PowerShot S95"), 2900.0 / 60, 2250.0 / 40, 200.0 / 60, 100.0 / 40);
  expect_rect(focus("Canon", canon, 1), 2900.0 / 60, 1650.0 / 40, 200.0 / 60, 100.0 / 40);
  // AFPointsInFocus holds indexes into the four lists. The first number in ", 1,3" is 1, so the
  // second entry is used: the centre is 50 + 10 both ways, and taking off half of 10 gives 55.
  const char* canon_second = R"({"AFPointsInFocus":", 1,3","AFImageWidth":100,"AFImageHeight":100,)"
                             R"("AFAreaXPositions":"0 10","AFAreaYPositions":"0 -10","AFAreaWidths":"5 10",)"
                             R"("AFAreaHeights":"5 10"})";
  expect_rect(focus("Canon", canon_second, 1, "EOS"), 55, 55, 10, 10);
  // None of these names a usable point: text without a number, an index past the two entries, a
  // negative one, a fraction or null. The answer must then be no rectangle, not the area of some
  // other point.
  for (const char* points : {R"j("(none)")j", R"("+")", R"("2")", R"("-1")", "-1", "1.0", "null"}) {
    std::string object = std::string(R"({"AFPointsInFocus":)") + points +
                         R"(,"AFImageWidth":100,"AFImageHeight":100,"AFAreaXPositions":"0 10",)"
                         R"("AFAreaYPositions":"0 -10","AFAreaWidths":"5 10","AFAreaHeights":"5 10"})";
    EXPECT_FALSE(maker_note_focus("Canon", json::parse(object), "/a.jpg", "EOS", 1)) << points;
  }

  // Ricoh/Pentax: the top-left corner of the area.
  expect_rect(focus("Ricoh/Pentax", R"({"AFFrameSize":"720x480","AFAreaSize":"72x48",)"
                                    R"j("AFAreas":["36,24 (x)","0,0"]})j"),
              5, 5, 10, 10);
  // Three ways to get no rectangle: an upper-case X in the frame size, a list without a first
  // area, and areas given as one string instead of a list.
  EXPECT_FALSE(focus("Ricoh/Pentax", R"({"AFFrameSize":"720X480","AFAreaSize":"72x48","AFAreas":["36,24"]})"));
  EXPECT_FALSE(focus("Ricoh/Pentax", R"({"AFFrameSize":"720x480","AFAreaSize":"72x48","AFAreas":[]})"));
  EXPECT_FALSE(focus("Ricoh/Pentax", R"({"AFFrameSize":"720x480","AFAreaSize":"72x48","AFAreas":"36,24"})"));

  // Fujifilm: the smaller qualifying frame, a 3 % box around the focus pixel.
  const char* fuji = R"({"FocusPixel":"3000 2000","ExifImageWidth":6000,"ExifImageHeight":4000,)"
                     R"("RawImageFullWidth":6240,"RawImageFullHeight":4160,"AFMode":"Single Point"})";
  // Both 6000 x 4000 and 6240 x 4160 hold the focus pixel, and the smaller one is used. Its 3
  // percent box is 180 x 120 pixels, so 90 and 60 are taken off the focus pixel.
  expect_rect(focus("Fujifilm", fuji), (3000 - 90) / 60.0, (2000 - 60) / 40.0, 3, 3);
  EXPECT_FALSE(focus("Fujifilm", fuji, 1, std::nullopt, "/p/A.DNG"));
  EXPECT_FALSE(focus("Fujifilm", R"({"FocusPixel":"3000 2000","ExifImageWidth":6000,"ExifImageHeight":4000,)"
                                 R"("AFMode":"No"})"));
  EXPECT_FALSE(focus("Fujifilm", R"({"FocusPixel":"0 0","ExifImageWidth":6000,"ExifImageHeight":4000})"));
  // A frame smaller than the focus pixel does not qualify; the next one is taken.
  expect_rect(focus("Fujifilm", R"({"FocusPixel":"3000 2000","ExifImageWidth":160,"ExifImageHeight":120,)"
                                R"("ImageWidth":6000,"ImageHeight":4000})"),
              (3000 - 90) / 60.0, (2000 - 60) / 40.0, 3, 3);

  // The brand decides, not the tags present: a complete Nikon object gives nothing under these two
  // names.
  EXPECT_FALSE(focus("Sony", nikon));
  EXPECT_FALSE(focus("Leica", nikon));
}

// The area is given by its centre. The first one spans 5600 to 6200 across, so its width is cut at
// 6000 and the rectangle ends at 100 percent.
TEST(FocusRect, AreaOverTheEdgeIsCut) {
  auto r = focus_rect_from_area(5900, 3950, 600, 400, 6000, 4000, 1);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x + r->w, 100, EPS);
  EXPECT_NEAR(r->y + r->h, 100, EPS);
  auto left = focus_rect_from_area(-100, 100, 600, 400, 6000, 4000, 1);
  ASSERT_TRUE(left);
  // At the left edge x stops at 0 while the width keeps 600 of 6000, so 10.
  EXPECT_EQ(left->x, 0);
  EXPECT_NEAR(left->w, 10, EPS);
  EXPECT_FALSE(focus_rect_from_area(1, 1, 1, 1, std::nan(""), 100, 1));
}

TEST(TextReaders, NumberTexts) {
  // Spaces, the letter x and the wide space U+3000 separate the numbers. A bare JSON number is not
  // a text and gives no list.
  EXPECT_EQ(parse_number_list(json("1 x 2.5\u3000-3")), (std::vector<double>{1, 2.5, -3}));
  EXPECT_FALSE(parse_number_list(json(5)));
  EXPECT_EQ(parse_number_pair("720x480"), (std::pair<double, double>{720, 480}));
  EXPECT_EQ(parse_number_pair(" 720 x 480 "), (std::pair<double, double>{720, 480}));
  EXPECT_FALSE(parse_number_pair("720*480"));
  EXPECT_EQ(parse_point_pair("12, 34 (centre)"), (std::pair<double, double>{12, 34}));
  EXPECT_FALSE(parse_point_pair("(12,34)"));
  // This reader takes runs of digits: 1.5 gives 1 and 5, the minus sign is dropped, and after 1,
  // 5, 2 and 3 the last 4 is ignored.
  EXPECT_EQ(parse_af_box_points("(1.5,-2)-(3,4)"), (std::array<double, 4>{1, 5, 2, 3}));
}

class MakerNotesCommand : public AppFixture {
 protected:
  // The lock guard ends with this function, so it is no longer held when the command runs. EXPECT
  // is used because an ASSERT cannot stand in a function that returns a value.
  int64_t photo(const std::filesystem::path& file, const char* make, const char* model, int orientation) {
    int64_t id = insert_photo_row(*state, file);
    auto guard = state->db.lock();
    auto stmt = guard->db().prepare("UPDATE photos SET make = ?1, model = ?2, orientation = ?3 WHERE id = ?4");
    EXPECT_TRUE(stmt->bind(1, make).bind(2, model).bind(3, orientation).bind(4, id).run());
    return id;
  }
  // Gives the raw answer text, so comparing it whole also fixes the key order and the absence of
  // spaces.
  std::string notes(int64_t id) { return call_ok("get_maker_notes", R"({"photoId":)" + std::to_string(id) + "}"); }
};

TEST_F(MakerNotesCommand, RealFilesOfSeveralBrands) {
  REQUIRE_CORPUS();
  auto jpeg = corpus_dir() / "jpeg";
  EXPECT_EQ(notes(photo(jpeg / "canon-eos-6d_ef35mm.jpg", "Canon", "Canon EOS 6D", 1)),
            R"j({"brand":"Canon","fields":[{"label":"Focus mode","value":"Manual Focus (3)"},)j"
            R"j({"label":"AF area mode","value":"Off (Manual Focus)"},{"label":"Drive mode","value":"Single"},)j"
            R"({"label":"Macro mode","value":"Normal"}],"focus":null})");
  EXPECT_EQ(notes(photo(jpeg / "nikon-d70_orient6.jpg", "NIKON CORPORATION", "NIKON D70", 6)),
            R"({"brand":"Nikon","fields":[{"label":"Focus mode","value":"AF-S"},)"
            R"({"label":"AF area mode","value":"Single Area"},{"label":"Shooting mode","value":"Single-Frame"},)"
            R"({"label":"Flash mode","value":"Did Not Fire"},{"label":"Shutter count","value":"1193"}],"focus":null})");
  // Olympus AFAreas (113,107)-(142,145) on the 255 grid.
  auto olympus = notes(photo(jpeg / "olympus-e-p3.jpg", "OLYMPUS IMAGING CORP.", "E-P3", 1));
  // This answer is parsed so that the percentages can be compared with a tolerance. The width is
  // 142 - 113 = 29 and the height 145 - 107 = 38, each divided by 255.
  auto parsed = json::parse(olympus);
  EXPECT_EQ(parsed["brand"], "Olympus");
  EXPECT_EQ(parsed["fields"][0]["value"], "Single AF; S-AF, Imager AF");
  EXPECT_EQ(parsed["fields"].size(), 6u);
  EXPECT_NEAR(parsed["focus"]["x"].get<double>(), 113.0 / 255 * 100, 1e-9);
  EXPECT_NEAR(parsed["focus"]["y"].get<double>(), 107.0 / 255 * 100, 1e-9);
  EXPECT_NEAR(parsed["focus"]["w"].get<double>(), 29.0 / 255 * 100, 1e-9);
  EXPECT_NEAR(parsed["focus"]["h"].get<double>(), 38.0 / 255 * 100, 1e-9);
  auto sony = json::parse(notes(photo(jpeg / "sony-ilce-6000_mpf-preview.jpg", "SONY", "ILCE-6000", 1)));
  EXPECT_EQ(sony["brand"], "Sony");
  EXPECT_EQ(sony["fields"].back()["label"], "Shutter count");
  EXPECT_EQ(sony["fields"].back()["value"], "885");
  auto pentax =
      json::parse(notes(photo(jpeg / "pentax-ist-dl_preview.jpg", "PENTAX Corporation", "PENTAX *ist DL", 1)));
  EXPECT_EQ(pentax["brand"], "Ricoh/Pentax");
  EXPECT_EQ(pentax["fields"][1]["label"].get<std::string>(), "AF point");
  EXPECT_EQ(pentax["fields"][1]["value"].get<std::string>(), "Center (vertical)");
}

TEST_F(MakerNotesCommand, ErrorsAndUnknownBrands) {
  // An unknown brand never runs ExifTool, so even a missing file gives the empty record.
  EXPECT_EQ(notes(photo(home->path() / "gone.jpg", "Apple", "iPhone", 1)),
            R"({"brand":null,"fields":[],"focus":null})");
  int64_t no_make = insert_photo_row(*state, home->path() / "gone2.jpg");
  EXPECT_EQ(notes(no_make), R"({"brand":null,"fields":[],"focus":null})");
  // A known brand does need the file, so ExifTool's own message comes back behind the prefix. An
  // id without a row gives the query's error instead.
  auto missing = call_err(
      "get_maker_notes", R"({"photoId":)" + std::to_string(photo(home->path() / "gone3.jpg", "Canon", "EOS", 1)) + "}");
  EXPECT_TRUE(missing.starts_with("exiftool failed: Error: File not found")) << missing;
  EXPECT_EQ(call_err("get_maker_notes", R"({"photoId":12345})"), "Query returned no rows");
}
