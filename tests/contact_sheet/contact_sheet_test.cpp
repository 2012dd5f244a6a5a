/*
 * Generates contact sheet PDFs through the generate_contact_sheet command and inspects them with
 * the poppler tools: pdftotext for words and positions, pdfinfo for pages and title, pdftoppm for
 * pixels, pdffonts for fonts. The fixture's request builds the arguments with the pdf member as
 * destination, the command writes that file, and words, info and render read it back from disk.
 * They therefore describe the latest successful call, and a second call in a test replaces what
 * they see. Two tests without the fixture check text truncation and page capacity directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <turbojpeg.h>
#include <nlohmann/json.hpp>

#include "contact_sheet/contact_sheet.h"
#include "media/thumbnail_cache.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Compresses a one-colour image in memory. TurboJPEG allocates the output buffer because out
// starts as null, so the bytes are copied into a vector before tjFree releases them.
std::vector<unsigned char> solid_jpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width * height * 3));
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The pitch of 0 tells TurboJPEG that rows are packed at width * 3 bytes, which is how rgb was
  // filled.
  tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 90, 0);
  std::vector<unsigned char> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One word as pdftotext reports it. y grows downwards, so y_max is the lower edge and two words on
// the same line with the same font size share it.
struct Word {
  std::string text;
  double x_min, y_min, x_max, y_max;  // from the top-left corner, in points
};

// Packed RGB rows, top row first. Since render uses 72 dots per inch, one pixel is one point, and
// layout positions in points can be passed to at() directly.
struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // On a page 612 wide, pixel (1, 2) starts at byte (2 * 612 + 1) * 3 = 3675. There is no range
  // check, so x and y must lie inside the page.
  std::array<int, 3> at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

class ContactSheets : public testing_support::AppFixture {
 protected:
  // Adds a row for a photo under /p and returns its id. OR IGNORE lets repeated calls share folder
  // 1. No image file is made, so a preview can only come from a thumbnail planted with
  // cache_thumbnail.
  int64_t add_photo(const std::string& name) {
    auto guard = state->db.lock();
    EXPECT_TRUE(guard);
    Db& db = guard->db();
    EXPECT_TRUE(db.exec("INSERT OR IGNORE INTO folders (id, path, name) VALUES (1, '/p', 'p')"));
    auto stmt = db.prepare(
        "INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (1, ?1, ?2, 'jpg', 0)");
    stmt->bind(1, "/p/" + name).bind(2, name);
    EXPECT_TRUE(stmt->run());
    return db.last_insert_rowid();
  }

  // Stores the bytes where thumbnail_path places this photo's thumbnail. The name must be the one
  // given to add_photo, because the photo's path is an input to thumbnail_path. The bytes are not
  // checked, which lets a test plant a damaged image. The temporary stream closes at the end of
  // its statement, so the file is complete on return.
  fs::path cache_thumbnail(int64_t id, const std::string& name, const std::vector<unsigned char>& bytes) {
    auto path = thumbnail_path(state->thumbnails_dir, id, "/p/" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Builds the command's arguments. The destination is the fixture's pdf, so a test that needs
  // another one overwrites destPath in the result.
  json request(const json& photos, const std::string& format, const std::string& orientation = "portrait",
               const std::string& theme = "dark", json headers = json::array()) {
    return json{{"photos", photos}, {"columnHeaders", headers}, {"format", format}, {"pageOrientation", orientation},
                {"theme", theme},   {"destPath", pdf.string()}};
  }

  // Photos with neither text nor columns. PageCounts adds no database rows for these ids, so it
  // tests the layout without depending on images.
  static json plain_photos(size_t n) {
    json photos = json::array();
    for (size_t i = 0; i < n; ++i)
      photos.push_back({{"id", 100000 + i}, {"captionLines", json::array()}, {"columns", json::array()}});
    return photos;
  }

  // Lists the words of one page, counted from 1, in the order pdftotext prints them, repeats
  // included. The -bbox option gives one element per word, so a caption such as "first line" comes
  // back as two entries. The pattern accepts only digits and dots as coordinates: a word with a
  // negative one is left out. Entities in the text are not decoded.
  std::vector<Word> words(int page = 1) {
    auto out =
        run_process("pdftotext", {"-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
    EXPECT_TRUE(out && out->success());
    std::vector<Word> found;
    std::regex word_re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(out->standard_output.begin(), out->standard_output.end(), word_re), end; it != end;
         ++it) {
      // The text is capture group 5 but the first field of Word; groups 1 to 4 fill the
      // coordinates in order.
      found.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return found;
  }

  // Finds the first exact, case-sensitive match, or nullopt if the page lacks it. The text must be
  // a single word. Each call starts pdftotext again.
  std::optional<Word> word(const std::string& text, int page = 1) {
    for (auto& w : words(page))
      if (w.text == text) return w;
    return std::nullopt;
  }

  std::string info() {
    auto out = run_process("pdfinfo", {pdf.string()});
    EXPECT_TRUE(out && out->success());
    return out ? out->standard_output : "";
  }

  // Renders one page to a binary PPM and parses it. With -singlefile, pdftoppm writes page.ppm
  // without a page number in the name, so a later render overwrites the earlier image.
  Raster render(int page = 1) {
    auto prefix = home->path() / "page";
    auto out = run_process("pdftoppm", {"-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                                        "-singlefile", pdf.string(), prefix.string()});
    EXPECT_TRUE(out && out->success());
    auto data = read_all(prefix.string() + ".ppm");
    Raster r;
    std::istringstream header(data);
    std::string magic;
    int maxval;
    header >> magic >> r.width >> r.height >> maxval;
    // Extraction stops right after maxval, and exactly one whitespace byte separates it from the
    // pixels. Skipping whitespace in general could swallow pixel bytes that happen to have such
    // values.
    header.get();
    auto offset = static_cast<size_t>(header.tellg());
    r.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(offset), data.end());
    // Catches a wrong offset or a short file: a 612 x 792 page needs 612 * 792 * 3 = 1,454,112
    // bytes.
    EXPECT_EQ(r.rgb.size(), static_cast<size_t>(r.width * r.height * 3));
    return r;
  }

  void SetUp() override {
    AppFixture::SetUp();
    // Only the path is set. No file exists there until a command or a test writes it, which
    // RefusedRequests relies on.
    pdf = home->path() / "sheet.pdf";
  }

  fs::path pdf;
};

}  // namespace

TEST(ContactSheetText, TruncationKeepsWholeCharacters) {
  // The expected lengths agree with an estimated character width of 0.6 times the font size,
  // rounded down to whole characters. For width 56 at size 7.5 that is 56 / 4.5 = 12.4, so 12
  // characters fit, and 13 become 11 plus the ellipsis. For width 127.5 at size 7 it is 30.4, so
  // 31 characters become 29 plus the ellipsis.
  struct Case {
    std::string text;
    double width, size;
    std::string expected;
  } cases[] = {
      {"ABCDEFGHIJKL", 56, 7.5, "ABCDEFGHIJKL"},        // 12: a label's whole width
      {"ABCDEFGHIJKLM", 56, 7.5, "ABCDEFGHIJK\u2026"},  // 13: 11 and the ellipsis
      {"ÄÖÜäöüßéèêàçÑ", 56, 7.5, "ÄÖÜäöüßéèêà\u2026"},  // counted in characters, not bytes
      {std::string(29, 'v'), 150, 8.5, std::string(29, 'v')},
      {std::string(30, 'v'), 150, 8.5, std::string(28, 'v') + "\u2026"},
      {std::string(47, 'w'), 240, 8.5, std::string(47, 'w')},
      {std::string(31, 'c'), 127.5, 7, std::string(29, 'c') + "\u2026"},
      {std::string(32, 'c'), 136, 7, std::string(32, 'c')},
      {"abcdef", 1, 7, "ab\u2026"},  // never fewer than 3
      {"", 10, 7, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_width(c.text, c.width, c.size), c.expected) << c.text;
}

// PageCounts picks its photo numbers around these capacities, so the two tests have to change
// together.
TEST(ContactSheetText, PhotosPerPage) {
  EXPECT_EQ(photos_per_page(ContactSheetFormat::Table, PageOrientation::Portrait), 6u);
  EXPECT_EQ(photos_per_page(ContactSheetFormat::Table, PageOrientation::Landscape), 4u);
  EXPECT_EQ(photos_per_page(ContactSheetFormat::Classic, PageOrientation::Portrait), 20u);
  EXPECT_EQ(photos_per_page(ContactSheetFormat::Classic, PageOrientation::Landscape), 15u);
}

// Most cases sit on a page boundary: a full page and one photo more, such as 20 and 21 for the
// classic portrait layout. In table landscape, 7 photos at 4 per page need 2 pages. No photos at
// all still give one page.
TEST_F(ContactSheets, PageCounts) {
  struct Case {
    const char* format;
    const char* orientation;
    size_t photos;
    int pages;
  } cases[] = {
      {"table", "portrait", 0, 1},     {"table", "portrait", 6, 1},     {"table", "portrait", 7, 2},
      {"table", "landscape", 7, 2},    {"classic", "portrait", 20, 1},  {"classic", "portrait", 21, 2},
      {"classic", "landscape", 15, 1}, {"classic", "landscape", 16, 2},
  };
  for (const auto& c : cases) {
    auto reply = call_ok("generate_contact_sheet", request(plain_photos(c.photos), c.format, c.orientation).dump());
    // The reply is the page count as a bare JSON number, so its text can be compared whole.
    EXPECT_EQ(reply, std::to_string(c.pages)) << c.format << " " << c.orientation << " " << c.photos;
    auto pdf_info = info();
    // pdfinfo pads its labels to a fixed column, hence the run of spaces. The newline at the end
    // keeps a count of 1 from matching 10 or 15.
    EXPECT_NE(pdf_info.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos) << pdf_info;
    bool portrait = std::string(c.orientation) == "portrait";
    EXPECT_NE(pdf_info.find(portrait ? "612 x 792 pts" : "792 x 612 pts"), std::string::npos) << pdf_info;
  }
}

TEST_F(ContactSheets, EmptySheetHasTheHeaderWhereItBelongs) {
  EXPECT_EQ(call_ok("generate_contact_sheet", request(json::array(), "table").dump()), "1");
  EXPECT_NE(info().find("Title:           Brackenfold Contact Table"), std::string::npos);
  auto title = word("Brackenfold");
  ASSERT_TRUE(title);
  EXPECT_NEAR(title->x_min, 36, 0.5);
  // Baseline at H - 28 from the bottom is 28 from the top: the word box straddles it.
  EXPECT_LT(title->y_min, 28);
  // The lower limit is 27 rather than 28, which leaves a point of tolerance for how the tool
  // measures the box.
  EXPECT_GT(title->y_max, 27);
  auto page = word("Page");
  ASSERT_TRUE(page);
  // 612 - 36 - 52.8 = 523.2, the same sum that the landscape check below makes from a width of
  // 792.
  EXPECT_NEAR(page->x_min, 523.2, 0.5);
  EXPECT_LT(page->y_min, 28);
  auto of = word("of");
  ASSERT_TRUE(of);

  auto raster = render();
  EXPECT_EQ(raster.width, 612);
  EXPECT_EQ(raster.height, 792);
  EXPECT_EQ(raster.at(300, 500), (std::array<int, 3>{0, 0, 0}));  // dark background
  // The rule under the header, 36 from the top.
  auto rule = raster.at(300, 36);
  // Rasterising can blend a thin line with the black behind it, so the check asks for something
  // brighter than the background instead of an exact colour.
  EXPECT_GT(rule[0], 20) << "no rule drawn";

  // This overwrites the same file, so info, render and word now see the classic landscape sheet.
  call_ok("generate_contact_sheet", request(json::array(), "classic", "landscape", "light").dump());
  EXPECT_NE(info().find("Title:           Brackenfold Contact Sheet"), std::string::npos);
  auto light = render();
  EXPECT_EQ(light.width, 792);
  EXPECT_EQ(light.at(400, 300), (std::array<int, 3>{255, 255, 255}));
  ASSERT_TRUE(word("Page"));
  EXPECT_NEAR(word("Page")->x_min, 792 - 36 - 52.8, 0.5);
}

TEST_F(ContactSheets, ThumbnailsAreEmbeddedAsTheyAreAndFitted) {
  auto wide = add_photo("wide.jpg");
  auto missing = add_photo("missing.jpg");  // no cached thumbnail, no file to render
  auto damaged = add_photo("damaged.jpg");
  auto jpeg = solid_jpeg(200, 100, 220, 20, 20);
  cache_thumbnail(wide, "wide.jpg", jpeg);
  auto cut = solid_jpeg(64, 64, 20, 220, 20);
  // Half of the file keeps the JPEG's start but loses its end. The photo thus has a cached file
  // that exists but must not be drawn.
  cut.resize(cut.size() / 2);
  cache_thumbnail(damaged, "damaged.jpg", cut);

  json photos = json::array({
      {{"id", wide}, {"captionLines", {"first line", "second line", "third line"}}, {"columns", json::array()}},
      json::array({missing, json::array({"only one"}), json::array()}),  // the array form
      {{"id", damaged}, {"captionLines", json::array()}, {"columns", json::array()}},
      {{"id", 999999}, {"captionLines", {"", "no row"}}, {"columns", json::array()}},
  });
  EXPECT_EQ(call_ok("generate_contact_sheet", request(photos, "classic").dump()), "1");

  auto bytes = read_all(pdf);
  // The whole JPEG must occur in the PDF byte for byte, which rules out decoding and compressing
  // it again. DCTDecode is the PDF filter for JPEG data, FlateDecode the one for zlib data used by
  // other streams.
  EXPECT_NE(bytes.find(std::string(jpeg.begin(), jpeg.end())), std::string::npos) << "thumbnail re-encoded";
  EXPECT_NE(bytes.find("/DCTDecode"), std::string::npos);
  EXPECT_NE(bytes.find("/FlateDecode"), std::string::npos);

  // Cell 0: box x 36..163.5, y from the top 62..161.45; a 2:1 image fitted: 127.5 x 63.75,
  // centred vertically.
  auto raster = render();
  // The box's middle is (62 + 161.45) / 2 = 111.7, so the fitted image covers about 79.9 to 143.6.
  // Row 112 falls inside it and row 70 above it. The colour limits are loose because JPEG does not
  // keep 220, 20, 20 exactly.
  auto centre = raster.at(100, 112);
  EXPECT_GT(centre[0], 180);
  EXPECT_LT(centre[1], 60);
  EXPECT_EQ(raster.at(100, 70), (std::array<int, 3>{0, 0, 0}));  // above the fitted image
  // Cell 1 (no thumbnail) is a placeholder box in the placeholder colour.
  auto placeholder = raster.at(36 + 137 + 10, 70);
  // Row 70 was bare background in cell 0, so finding the colour here shows that the placeholder is
  // not shrunk to an image's proportions.
  EXPECT_NEAR(placeholder[0], 56, 3);

  auto all = words();
  int no_preview = 0;
  for (auto& w : all) no_preview += w.text == "No";
  // One for each photo without a usable image: the one with no thumbnail, the one cut in half and
  // the id with no row. The wide photo must not add a fourth.
  EXPECT_EQ(no_preview, 3);
  EXPECT_TRUE(word("first"));
  EXPECT_TRUE(word("second"));
  // The classic layout draws two caption lines and drops the rest.
  EXPECT_FALSE(word("third"));
  EXPECT_TRUE(word("only"));
  ASSERT_TRUE(word("row"));
  // The empty first line draws nothing; the second still sits on the lower line.
  auto second = word("second");
  EXPECT_NEAR(word("row")->y_max, second->y_max, 0.5);
}

TEST_F(ContactSheets, TableSubColumns) {
  json headers = json::array();
  json ten = json::array();
  // Ten values split into five on the left and five on the right. With an odd number the left side
  // takes the extra one, as row 1 shows with 3 values: a0 and a1 left, a2 right.
  for (int i = 0; i < 10; ++i) {
    headers.push_back("H" + std::to_string(i));
    ten.push_back("v" + std::to_string(i));
  }
  json photos = json::array({
      {{"id", 1}, {"captionLines", {"not drawn"}}, {"columns", ten}},
      {{"id", 2}, {"captionLines", json::array()}, {"columns", {"a0", "a1", "a2"}}},
  });
  // Replaces H0 and H1 with labels at the limit: 12 characters fill the label's width, and 13 are
  // cut to 11 plus the ellipsis, as in the truncation cases for width 56.
  headers[0] = "Exactly12chr";
  headers[1] = "ThirteenChars";
  EXPECT_EQ(call_ok("generate_contact_sheet", request(photos, "table", "portrait", "light", headers).dump()), "1");
  auto all = words();
  // Searches the list fetched once above, whereas the fixture's word would start pdftotext for
  // each lookup.
  auto find = [&](const std::string& text) {
    for (auto& w : all)
      if (w.text == text) return std::optional<Word>(w);
    return std::optional<Word>();
  };
  ASSERT_TRUE(find("Exactly12chr"));
  ASSERT_TRUE(find("ThirteenCha\u2026"));
  // Row 0 has a caption as well as columns, and the table must print only the columns.
  EXPECT_FALSE(find("not"));
  // Row 0: left pairs at x 140/200, right pairs at 366/426, both first lines 29.9 below the top
  // of the row (the row's top is 62 from the page top).
  for (auto [text, x] : {std::pair{"v0", 200.0}, {"v4", 200.0}, {"H5", 366.0}, {"v5", 426.0}, {"v9", 426.0}}) {
    auto w = find(text);
    ASSERT_TRUE(w) << text;
    EXPECT_NEAR(w->x_min, x, 0.5) << text;
  }
  // v5 opens the right side level with v0, and v9 ends it level with v4. From v0 to v4 there are
  // four line steps, so a distance of 52 means 13 points per line.
  EXPECT_NEAR(find("v0")->y_max, find("v5")->y_max, 0.1);
  EXPECT_NEAR(find("v4")->y_max, find("v9")->y_max, 0.1);
  EXPECT_NEAR(find("v4")->y_max - find("v0")->y_max, 52, 0.1);
  // Row 1 with 3 values: 2 on the left, 1 on the right.
  EXPECT_NEAR(find("a1")->x_min, 200, 0.5);
  EXPECT_NEAR(find("a2")->x_min, 426, 0.5);
  // Row 1 is banded: a light-theme band colour at its left edge.
  auto raster = render();
  // Rows are 104 high, so row 1 starts at 62 + 104 = 166. The sample lies 3 below that edge and 2
  // inside the left margin of 36.
  auto band = raster.at(38, 62 + 104 + 3);
  EXPECT_NEAR(band[0], 242, 2);
}

TEST_F(ContactSheets, CaptionsInAnyScriptComeOut) {
  const std::vector<std::string> captions = {"Łódź", "Ελληνικά νησιά", "Кириллица", "東京 café – 10 €",
                                             "Plain café – 10 €"};
  json photos = json::array();
  for (size_t i = 0; i < captions.size(); ++i) {
    photos.push_back({{"id", i + 1}, {"captionLines", {captions[i]}}, {"columns", json::array()}});
  }
  call_ok("generate_contact_sheet", request(photos, "classic").dump());
  // Plain output instead of -bbox, because captions are searched whole, with their spaces, and not
  // word by word.
  auto out = run_process("pdftotext", {pdf.string(), "-"});
  ASSERT_TRUE(out && out->success());
  for (const auto& caption : captions) {
    EXPECT_NE(out->standard_output.find(caption), std::string::npos) << caption << "\n" << out->standard_output;
  }
  // No caption contains a question mark, so one in the output would mean that a character was
  // substituted.
  EXPECT_EQ(out->standard_output.find('?'), std::string::npos) << out->standard_output;

  // The table's bold labels too, and a text in the standard encoding keeps the standard font.
  photos = json::array({{{"id", 1}, {"captionLines", json::array()}, {"columns", {"Gdańsk", "Oslo"}}}});
  call_ok("generate_contact_sheet", request(photos, "table", "portrait", "dark", {"Miejsce", "Ort"}).dump());
  out = run_process("pdftotext", {pdf.string(), "-"});
  ASSERT_TRUE(out && out->success());
  EXPECT_NE(out->standard_output.find("Gdańsk"), std::string::npos) << out->standard_output;
  auto fonts = run_process("pdffonts", {pdf.string()});
  ASSERT_TRUE(fonts && fonts->success());
  // Both fonts must be in the one file: "Oslo" and "Ort" stay within the standard encoding, while
  // the ń of "Gdańsk" lies outside it and needs the other font.
  EXPECT_NE(fonts->standard_output.find("Helvetica"), std::string::npos) << fonts->standard_output;
  EXPECT_NE(fonts->standard_output.find("LiberationSans"), std::string::npos) << fonts->standard_output;
}

TEST_F(ContactSheets, RefusedRequests) {
  // Some cases hold two wrong values to pin the order of the checks: "grid" is reported before
  // "neon", so format comes before theme, and "Portrait" before "neon", so orientation does too.
  // Names are case-sensitive: "Table" is refused although "table" is valid.
  struct Case {
    const char* format;
    const char* orientation;
    const char* theme;
    const char* error;
  } cases[] = {
      {"Table", "portrait", "dark", "unknown contact sheet format: Table"},
      {"grid", "portrait", "neon", "unknown contact sheet format: grid"},
      {"table", "Portrait", "neon", "unknown contact sheet orientation: Portrait"},
      {"classic", "landscape", "Dark", "unknown contact sheet theme: Dark"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_err("generate_contact_sheet", request(json::array(), c.format, c.orientation, c.theme).dump()),
              c.error);
  }
  // A refused request must leave nothing at the destination, not even an empty file.
  EXPECT_FALSE(fs::exists(pdf));

  auto wrong_type = call_err("generate_contact_sheet", request(json::array({5}), "table").dump());
  EXPECT_NE(wrong_type.find("expected struct ContactSheetPhotoInput"), std::string::npos) << wrong_type;
  auto missing_field = call_err("generate_contact_sheet", request(json::array({{{"id", 1}}}), "table").dump());
  EXPECT_NE(missing_field.find("missing field `captionLines`"), std::string::npos) << missing_field;

  auto bad = request(json::array(), "table");
  // The arguments are valid here, so the failure comes from writing the file, and the system's
  // text reaches the caller.
  bad["destPath"] = (home->path() / "no-such-folder" / "x.pdf").string();
  EXPECT_EQ(call_err("generate_contact_sheet", bad.dump()), "couldn't write PDF: No such file or directory");
}

TEST_F(ContactSheets, ReplacesAnExistingFile) {
  // The filler is meant to outlast a one-page sheet, so a write without truncation would leave a
  // run of x behind the PDF.
  std::ofstream(pdf) << std::string(100000, 'x');
  call_ok("generate_contact_sheet", request(json::array(), "table").dump());
  auto bytes = read_all(pdf);
  // rfind with position 0 tests only for a prefix: the PDF header has to be the very first bytes.
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(bytes.find("xxxxxxxx"), std::string::npos);
}

TEST_F(ContactSheets, MissingThumbnailsAreRenderedIntoTheCache) {
  // A real photo file without a cached thumbnail.
  auto photo_file = home->path() / "real.jpg";
  auto bytes = solid_jpeg(960, 640, 20, 20, 220);
  std::ofstream(photo_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  int64_t id;
  {
    // The guard lives in this block, so the test no longer holds the database lock when it calls
    // the command. The row is inserted by hand because add_photo stores a path under /p, and
    // rendering needs the real file's path.
    auto guard = state->db.lock();
    ASSERT_TRUE(guard->db().exec("INSERT OR IGNORE INTO folders (id, path, name) VALUES (1, '/p', 'p')"));
    auto stmt = guard->db().prepare(
        "INSERT INTO photos (folder_id, path, filename, extension, imported_at) VALUES (1, ?1, 'real.jpg', 'jpg', 0)");
    stmt->bind(1, photo_file.string());
    ASSERT_TRUE(stmt->run());
    id = guard->db().last_insert_rowid();
  }
  auto cached = thumbnail_path(state->thumbnails_dir, id, photo_file.string());
  // Without this, a thumbnail that was already there would make the later check prove nothing.
  ASSERT_FALSE(fs::exists(cached));
  json photos = json::array({{{"id", id}, {"captionLines", {"real"}}, {"columns", json::array()}}});
  EXPECT_EQ(call_ok("generate_contact_sheet", request(photos, "table").dump()), "1");
  ASSERT_TRUE(fs::exists(cached));
  auto thumbnail = read_all(cached);
  // The sheet must use the very bytes that went into the cache, not a second rendering.
  EXPECT_NE(read_all(pdf).find(thumbnail), std::string::npos);
  // Image box (42, y + 6) 92 x 92 of row 0; a 3:2 image fits 92 x 61.33, centred.
  auto raster = render();
  // This is the box's centre, (88, 114). The fitted image covers rows 83.3 to 144.7, so the sample
  // is well inside the blue photo.
  auto centre = raster.at(42 + 46, 62 + 6 + 46);
  EXPECT_GT(centre[2], 180);
  EXPECT_LT(centre[0], 60);
  EXPECT_FALSE(word("No"));
}
