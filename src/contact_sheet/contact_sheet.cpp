/*
 * Lays photos out on PDF pages with libharu, as a grid of pictures with captions or as a table of
 * pictures with labelled values, and writes the document to a file. generate_contact_sheet gathers
 * one thumbnail file per photo, cached or newly rendered, and SheetWriter then builds the whole
 * document in memory. The layout and photos_per_page use the same geometry functions, so the split
 * into pages agrees with what a page holds. libharu's errors collect in HaruErrors and surface at
 * the check calls, while an unusable thumbnail or font costs a placeholder or a plainer text, not
 * the sheet.
 */
#include "contact_sheet/contact_sheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include <hpdf.h>
#include <turbojpeg.h>

#include "media/thumbnail_cache.h"
#include "media/thumbnails.h"
#include "util/files.h"
#include "util/format.h"
#include "util/pools.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace {

// Lengths are in points, 72 to the inch. PDF puts the origin at the lower left corner, so the
// layout counts down from the page height.
constexpr double MARGIN = 36;
constexpr double ESTIMATED_ADVANCE = 0.6;  // estimated advance per character, in units of the font size
// Fits the 92 point picture of a row with 6 points above and below it: 92 + 6 + 6 = 104.
constexpr double TABLE_ROW_HEIGHT = 104;
constexpr double GRID_GAP = 10;

// The colors are given by position, so their order must stay that of the fields of
// ContactSheetPalette. Components run from 0 to 1.
constexpr ContactSheetPalette DARK = {{0, 0, 0},          {1, 1, 1},          {0.62, 0.62, 0.62},
                                      {0.32, 0.32, 0.32}, {0.14, 0.14, 0.14}, {0.22, 0.22, 0.22}};
constexpr ContactSheetPalette LIGHT = {{1, 1, 1},          {0.12, 0.12, 0.12}, {0.5, 0.5, 0.5},
                                       {0.75, 0.75, 0.75}, {0.95, 0.95, 0.95}, {0.88, 0.88, 0.88}};

struct PageSize {
  double w, h;
};

// Portrait is 8.5 by 11 inches (612 / 72 by 792 / 72); landscape swaps the sides.
PageSize page_size(PageOrientation orientation) {
  return orientation == PageOrientation::Portrait ? PageSize{612, 792} : PageSize{792, 612};
}

struct GridGeometry {
  size_t columns;
  double cell_width, box_height, row_pitch;
  size_t rows;
};

// Columns are chosen from the page width, then the cells share what the margins and gaps leave.
// Portrait: 550 / 137.5 gives 4 columns, cells of (612 - 72 - 30) / 4 = 127.5, boxes 99.45 high, a
// pitch of 129.45 and floor(694 / 129.45) = 5 rows. Landscape comes to 5 columns and 3 rows.
GridGeometry grid_geometry(PageSize page) {
  GridGeometry g;
  g.columns = static_cast<size_t>(std::max(1.0, std::round((page.w - 62) / 137.5)));
  g.cell_width = (page.w - 2 * MARGIN - GRID_GAP * static_cast<double>(g.columns - 1)) / static_cast<double>(g.columns);
  g.box_height = 0.78 * g.cell_width;
  // The 30 points under the box hold two caption lines, which grid_cell sets 9 and 19 points below
  // it.
  g.row_pitch = g.box_height + 30;
  // The 98 points are the 62 that grid_cell leaves at the top plus a 36 point margin at the
  // bottom. At least one row is kept, since photos_per_page is used as a divisor.
  g.rows = static_cast<size_t>(std::max(1.0, std::floor((page.h - 98) / g.row_pitch)));
  return g;
}

// Portrait holds floor(694 / 104) = 6 rows, landscape floor(514 / 104) = 4. The 98 points must
// agree with the 62 point top offset in table_row.
size_t table_rows_per_page(PageSize page) {
  return static_cast<size_t>(std::max(1.0, std::floor((page.h - 98) / TABLE_ROW_HEIGHT)));
}

// The standard fonts are set in WinAnsiEncoding (Windows-1252). Where no installed font can draw
// a text, a character outside it is drawn as "?", so that nothing disappears without a trace.
char to_win_ansi(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  // In this range Windows-1252 has the same values as Unicode, so é (U+00E9) becomes the byte
  // 0xE9. The characters it places at 0x80 to 0x9F have other code points and need the table
  // below.
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
  static constexpr std::pair<char32_t, unsigned char> extra[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
      {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
      {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
      {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  for (auto [from, to] : extra) {
    if (from == cp) return static_cast<char>(to);
  }
  return '?';
}

std::string win_ansi_text(std::string_view utf8) {
  std::string out;
  for (char32_t cp : decode_utf8(utf8)) out.push_back(to_win_ansi(cp));
  return out;
}

bool win_ansi_encodes(std::string_view utf8) {
  for (char32_t cp : decode_utf8(utf8)) {
    // A "?" that was in the text itself is not a failed conversion. Control characters, line
    // breaks included, do count as not encodable.
    if (to_win_ansi(cp) == '?' && cp != U'?') return false;
  }
  return true;
}

// Han, kana, Hangul and their punctuation and full-width forms, which Liberation Sans lacks.
bool needs_cjk_font(std::string_view utf8) {
  // One such character is enough, because draw_text sets a whole text in a single font.
  for (char32_t cp : decode_utf8(utf8)) {
    if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FA1F)) {
      return true;
    }
  }
  return false;
}

// Texts the standard fonts cannot encode are set in fonts from Debian packages, embedded
// (libharu writes only the glyphs used). Liberation Sans has Helvetica's widths, so the layout's
// width estimate holds for it too.
constexpr const char* UNICODE_REGULAR[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"};
constexpr const char* UNICODE_BOLD[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                                        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"};
// There is no bold list here, so bold texts with such characters come out in the same face as
// regular ones.
constexpr const char* CJK_FONTS[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};

std::string haru_error_text(HPDF_STATUS error, HPDF_STATUS detail) {
  // The longest message, with 8 hex digits and a 10 digit detail, takes 44 characters and fits.
  char buf[64];
  std::snprintf(buf, sizeof buf, "libharu error 0x%04X (detail %u)", static_cast<unsigned>(error),
                static_cast<unsigned>(detail));
  return buf;
}

// Collects libharu's errors instead of jumping out of the layout; each call site checks.
struct HaruErrors {
  HPDF_STATUS error = 0;
  HPDF_STATUS detail = 0;
  // libharu passes back the pointer given to HPDF_New. The first error is kept because later ones
  // may merely follow from it; zero means that none has occurred since the last reset.
  static void handler(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user) {
    auto* self = static_cast<HaruErrors*>(user);
    if (self->error == 0) {
      self->error = error_no;
      self->detail = detail_no;
    }
  }
};

struct EmbeddedImage {
  HPDF_Image image;
  double width, height;
};

// Checks that the whole file decodes (at 1/8 scale, which costs little), so that a damaged
// thumbnail becomes a placeholder rather than a broken image in the sheet.
bool jpeg_decodes(const std::vector<unsigned char>& data) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  bool ok = tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(data.size()), &width, &height, &subsamp,
                                &colorspace) == 0 &&
            width > 0 && height > 0;
  if (ok) {
    // TurboJPEG does not convert CMYK or YCCK images to RGB, so these are decoded to CMYK, with
    // four bytes a pixel instead of three.
    int pixel_format = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK ? TJPF_CMYK : TJPF_RGB;
    // Rounds up as TurboJPEG does for its scaled sizes: 320 by 213 becomes 40 by 27. Rounding down
    // would ask for a size below the 1/8 scale and leave the buffer short.
    int scaled_w = (width + 7) / 8, scaled_h = (height + 7) / 8;
    std::vector<unsigned char> pixels(static_cast<size_t>(scaled_w) * static_cast<size_t>(scaled_h) *
                                      static_cast<size_t>(tjPixelSize[pixel_format]));
    // Without the stop flag a truncated file could pass, as the decoder only warns about missing
    // data and fills in the rest.
    ok = tjDecompress2(tj, data.data(), static_cast<unsigned long>(data.size()), pixels.data(), scaled_w, 0, scaled_h,
                       pixel_format, TJFLAG_STOPONWARNING) == 0;
  }
  tjDestroy(tj);
  return ok;
}

// Builds one document from one request. The request and the thumbnail map are held by reference
// and must outlive the writer. The drawing methods work on page_handle_, so they can run only
// after build has added a page.
class SheetWriter {
 public:
  SheetWriter(const ContactSheetRequest& request, const ThumbnailFiles& thumbnails)
      : request_(request),
        thumbnails_(thumbnails),
        palette_(palette_for(request.theme)),
        page_(page_size(request.orientation)) {}

  ~SheetWriter() {
    if (pdf_) HPDF_Free(pdf_);
  }

  Result<ContactSheetPdf> build() {
    // libharu keeps the address of errors_, so the writer must not move while the document exists.
    // The destructor frees the document before the members go.
    pdf_ = HPDF_New(&HaruErrors::handler, &errors_);
    if (!pdf_) return fail(std::string("couldn't build PDF: out of memory"));
    HPDF_SetCompressionMode(pdf_, HPDF_COMP_TEXT | HPDF_COMP_METADATA);
    const bool table = request_.format == ContactSheetFormat::Table;
    const char* title = table ? "Brackenfold Contact Table" : "Brackenfold Contact Sheet";
    HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, title);
    regular_ = HPDF_GetFont(pdf_, "Helvetica", "WinAnsiEncoding");
    bold_ = HPDF_GetFont(pdf_, "Helvetica-Bold", "WinAnsiEncoding");
    TRY_VOID(check());

    const size_t per_page = photos_per_page(request_.format, request_.orientation);
    const size_t count = request_.photos.size();
    // Rounds up, and an empty request still gets one page with just the header. In the portrait
    // grid, 41 photos give (41 + 19) / 20 = 3 pages, the last with a single photo.
    const size_t pages = count == 0 ? 1 : (count + per_page - 1) / per_page;
    for (size_t p = 0; p < pages; ++p) {
      page_handle_ = HPDF_AddPage(pdf_);
      HPDF_Page_SetWidth(page_handle_, static_cast<HPDF_REAL>(page_.w));
      HPDF_Page_SetHeight(page_handle_, static_cast<HPDF_REAL>(page_.h));
      page_header(title, p + 1, pages);
      size_t begin = p * per_page;
      size_t end = std::min(count, begin + per_page);
      // The drawing methods get the position on this page, not in the request, so the layout
      // starts again at the top of each page.
      for (size_t i = begin; i < end; ++i) {
        if (table) {
          table_row(request_.photos[i], i - begin);
        } else {
          grid_cell(request_.photos[i], i - begin);
        }
      }
      // The drawing calls return nothing, so an error in them is noticed here and ends the build
      // before the next page.
      TRY_VOID(check());
    }

    if (HPDF_SaveToStream(pdf_) != HPDF_OK) TRY_VOID(check());
    ContactSheetPdf out;
    out.page_count = static_cast<int64_t>(pages);
    out.bytes.resize(HPDF_GetStreamSize(pdf_));
    size_t filled = 0;
    while (filled < out.bytes.size()) {
      // On the way in n is the room left in the buffer, on the way out the number of bytes read.
      HPDF_UINT32 n = static_cast<HPDF_UINT32>(out.bytes.size() - filled);
      HPDF_STATUS status = HPDF_ReadFromStream(pdf_, out.bytes.data() + filled, &n);
      // Counted before the status is looked at, because the read that reaches the end of the
      // stream can still deliver bytes.
      filled += n;
      if (status == HPDF_STREAM_EOF || n == 0) break;
      if (status != HPDF_OK) TRY_VOID(check());
    }
    out.bytes.resize(filled);
    return out;
  }

 private:
  Status check() {
    if (errors_.error == 0) return {};
    return fail("couldn't build PDF: " + haru_error_text(errors_.error, errors_.detail));
  }

  // Leaves c as the fill color of the page; draw_text shares that state and therefore sets its own
  // color each time.
  void fill_rect(double x, double y, double w, double h, Rgb c) {
    HPDF_Page_SetRGBFill(page_handle_, static_cast<HPDF_REAL>(c.r), static_cast<HPDF_REAL>(c.g),
                         static_cast<HPDF_REAL>(c.b));
    HPDF_Page_Rectangle(page_handle_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), static_cast<HPDF_REAL>(w),
                        static_cast<HPDF_REAL>(h));
    HPDF_Page_Fill(page_handle_);
  }

  // The first of `paths` that is installed and that libharu takes, loaded once; null when none.
  HPDF_Font unicode_font(std::optional<HPDF_Font>& slot, std::span<const char* const> paths) {
    // An empty slot means not tried yet, a null font means tried without success. Storing null
    // before the loop keeps later texts from searching the disk again.
    if (slot) return *slot;
    slot = nullptr;
    for (const char* path : paths) {
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) continue;
      // The UTF-8 encoder has to be registered before HPDF_GetFont can name it, and once per
      // document is enough. Sheets that the standard fonts cover never get here.
      if (!utf8_ready_) {
        HPDF_UseUTFEncodings(pdf_);
        utf8_ready_ = true;
      }
      // A .ttc file is a collection of fonts, so its loader also takes an index; the first font is
      // used.
      const char* name = std::string_view(path).ends_with(".ttc") ? HPDF_LoadTTFontFromFile2(pdf_, path, 0, HPDF_TRUE)
                                                                  : HPDF_LoadTTFontFromFile(pdf_, path, HPDF_TRUE);
      HPDF_Font font = name ? HPDF_GetFont(pdf_, name, "UTF-8") : nullptr;
      if (font) return *slot = font;
      // A font libharu cannot take leaves the text to the standard font.
      HPDF_ResetError(pdf_);
      errors_ = {};
    }
    return nullptr;
  }

  // Draws one line with its baseline starting at (x, y). The bytes must match the font:
  // Windows-1252 for the standard fonts, UTF-8 for the embedded ones. That is why the text is
  // encoded only after the font is settled, and why falling back to the standard font converts it
  // again.
  void draw_text(std::string_view text, HPDF_Font font, double size, Rgb c, double x, double y) {
    if (text.empty()) return;
    std::string encoded;
    if (win_ansi_encodes(text)) {
      encoded = win_ansi_text(text);
    } else {
      // The test for these scripts comes first: a bold header with one Han character needs the
      // font that has the glyph more than it needs the weight.
      HPDF_Font wide = needs_cjk_font(text) ? unicode_font(cjk_, CJK_FONTS)
                       : font == bold_      ? unicode_font(unicode_bold_, UNICODE_BOLD)
                                            : unicode_font(unicode_regular_, UNICODE_REGULAR);
      if (wide) {
        font = wide;
        encoded = std::string(text);
      } else {
        encoded = win_ansi_text(text);
      }
    }
    HPDF_Page_BeginText(page_handle_);
    HPDF_Page_SetFontAndSize(page_handle_, font, static_cast<HPDF_REAL>(size));
    HPDF_Page_SetRGBFill(page_handle_, static_cast<HPDF_REAL>(c.r), static_cast<HPDF_REAL>(c.g),
                         static_cast<HPDF_REAL>(c.b));
    HPDF_Page_TextOut(page_handle_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), encoded.c_str());
    HPDF_Page_EndText(page_handle_);
  }

  void page_header(const char* title, size_t number, size_t count) {
    // Covers the whole page, so the header must be drawn before the photos.
    fill_rect(0, 0, page_.w, page_.h, palette_.background);
    draw_text(title, bold_, 10, palette_.text, MARGIN, page_.h - 28);
    std::string page_text = fmt("Page {} of {}", number, count);
    double n = static_cast<double>(page_text.size());
    // Right-aligned by estimate: "Page 1 of 3" has 11 characters, 11 * 8 * 0.6 = 52.8 points, and
    // starts at 612 - 36 - 52.8 = 523.2 in portrait. Counting bytes is right here because the text
    // is plain ASCII.
    draw_text(page_text, regular_, 8, palette_.muted, page_.w - MARGIN - n * 8 * ESTIMATED_ADVANCE, page_.h - 28);
    HPDF_Page_SetLineWidth(page_handle_, 0.5);
    HPDF_Page_SetRGBStroke(page_handle_, static_cast<HPDF_REAL>(palette_.rule.r),
                           static_cast<HPDF_REAL>(palette_.rule.g), static_cast<HPDF_REAL>(palette_.rule.b));
    HPDF_Page_MoveTo(page_handle_, static_cast<HPDF_REAL>(MARGIN), static_cast<HPDF_REAL>(page_.h - 36));
    HPDF_Page_LineTo(page_handle_, static_cast<HPDF_REAL>(page_.w - MARGIN), static_cast<HPDF_REAL>(page_.h - 36));
    HPDF_Page_Stroke(page_handle_);
  }

  // Each photo's image is embedded once, however often it appears on the sheet.
  const EmbeddedImage* embed_thumbnail_image(int64_t photo_id) {
    auto known = images_.find(photo_id);
    if (known != images_.end()) return known->second ? &*known->second : nullptr;
    // The empty entry is made before anything can fail, so a photo without a usable thumbnail is
    // remembered and not read again. References to map elements stay valid when other photos are
    // added.
    auto& slot = images_[photo_id];
    auto entry = thumbnails_.find(photo_id);
    if (entry == thumbnails_.end()) return nullptr;
    auto data = read_file_bytes(entry->second);
    if (!data || data->empty() || !jpeg_decodes(*data)) return nullptr;
    HPDF_Image image = HPDF_LoadJpegImageFromMem(pdf_, data->data(), static_cast<HPDF_UINT>(data->size()));
    if (!image) {
      // A JPEG that libharu cannot take is a placeholder, not a failed sheet.
      HPDF_ResetError(pdf_);
      errors_ = {};
      return nullptr;
    }
    slot = EmbeddedImage{image, static_cast<double>(HPDF_Image_GetWidth(image)),
                         static_cast<double>(HPDF_Image_GetHeight(image))};
    return &*slot;
  }

  void draw_image_or_placeholder(int64_t photo_id, double x, double y, double w, double h) {
    const EmbeddedImage* image = embed_thumbnail_image(photo_id);
    if (image && image->width > 0 && image->height > 0) {
      // The smaller ratio keeps the proportions and fits both sides. A 320 by 213 image in a 92 by
      // 92 box gets 0.2875, is drawn 92 by 61.2 and sits 15.4 points above the bottom of the box.
      // Small images are enlarged the same way.
      double s = std::min(w / image->width, h / image->height);
      double dw = image->width * s, dh = image->height * s;
      HPDF_Page_DrawImage(page_handle_, image->image, static_cast<HPDF_REAL>(x + (w - dw) / 2),
                          static_cast<HPDF_REAL>(y + (h - dh) / 2), static_cast<HPDF_REAL>(dw),
                          static_cast<HPDF_REAL>(dh));
      return;
    }
    fill_rect(x, y, w, h, palette_.placeholder);
    // The 42 is the estimated width of the text, 10 characters * 7 * 0.6; subtracting 3 puts the
    // baseline a little below the middle.
    draw_text("No preview", regular_, 7, palette_.muted, x + (w - 42) / 2, y + h / 2 - 3);
  }

  void table_row(const ContactSheetPhotoInput& photo, size_t r) {
    // y is the lower edge of the row. The first row in portrait starts at 792 - 62 - 104 = 626.
    const double y = page_.h - 62 - TABLE_ROW_HEIGHT * static_cast<double>(r + 1);
    if (r % 2 == 1) fill_rect(MARGIN, y, page_.w - 2 * MARGIN, TABLE_ROW_HEIGHT, palette_.band);
    draw_image_or_placeholder(photo.id, 42, y + 6, 92, 92);

    // Values without a header, and headers without a value, are left out. The left half takes the
    // odd one: 5 columns give 3 on the left and 2 on the right.
    const size_t m = std::min(photo.columns.size(), request_.column_headers.size());
    const size_t k = (m + 1) / 2;
    // Centers the k lines of 13 points in the row. With k = 3 the space above is (104 - 39) / 2 =
    // 32.5, so the first baseline lies at y + 61.1. The right half starts on the same baseline
    // even when it has fewer lines.
    const double first_baseline =
        y + TABLE_ROW_HEIGHT - std::max((TABLE_ROW_HEIGHT - 13 * static_cast<double>(k)) / 2, 6.0) - 10.4;
    // In portrait half is 210 and a value may be 150 wide. Right-hand labels start at 366 and
    // their values at 426, so these end at 576, exactly at the right margin.
    const double half = (page_.w - 192) / 2;
    const double value_width = std::max(half - 60, 20.0);
    for (size_t i = 0; i < m; ++i) {
      const bool left = i < k;
      const double label_x = left ? 140 : 156 + half;
      const double line_y = first_baseline - 13 * static_cast<double>(left ? i : i - k);
      draw_text(truncate_to_width(request_.column_headers[i], 56, 7.5), bold_, 7.5, palette_.muted, label_x, line_y);
      draw_text(truncate_to_width(photo.columns[i], value_width, 8.5), regular_, 8.5, palette_.text, label_x + 60,
                line_y);
    }
  }

  void grid_cell(const ContactSheetPhotoInput& photo, size_t i) {
    // Cells fill from left to right, then downward. In portrait, i = 5 is column 1 of row 1: x =
    // 36 + 137.5 = 173.5 and y = 792 - 62 - 129.45 - 99.45 = 501.1, the lower edge of the box.
    const GridGeometry g = grid_geometry(page_);
    const double x = MARGIN + static_cast<double>(i % g.columns) * (g.cell_width + GRID_GAP);
    const double y = page_.h - 62 - static_cast<double>(i / g.columns) * g.row_pitch - g.box_height;
    draw_image_or_placeholder(photo.id, x, y, g.cell_width, g.box_height);
    // Lines after the second are dropped, as they would run into the next row.
    for (size_t line = 0; line < std::min<size_t>(2, photo.caption_lines.size()); ++line) {
      draw_text(truncate_to_width(photo.caption_lines[line], g.cell_width, 7), regular_, 7, palette_.text, x,
                y - 9 - 10 * static_cast<double>(line));
    }
  }

  const ContactSheetRequest& request_;
  const ThumbnailFiles& thumbnails_;
  const ContactSheetPalette& palette_;
  const PageSize page_;
  HaruErrors errors_;
  HPDF_Doc pdf_ = nullptr;
  HPDF_Page page_handle_ = nullptr;
  HPDF_Font regular_ = nullptr;
  HPDF_Font bold_ = nullptr;
  bool utf8_ready_ = false;
  // Filled by unicode_font when a text first needs them.
  std::optional<HPDF_Font> unicode_regular_, unicode_bold_, cjk_;
  std::unordered_map<int64_t, std::optional<EmbeddedImage>> images_;
};

Status write_pdf_file(const fs::path& dest, const std::vector<unsigned char>& bytes) {
  // A view of the same bytes, so the document is not copied for writing.
  std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = write_whole_file(dest, content, 0644); !written) {
    return fail(fmt("couldn't write PDF: {}", written.error()));
  }
  return {};
}

}  // namespace

const ContactSheetPalette& palette_for(ContactSheetTheme theme) {
  return theme == ContactSheetTheme::Dark ? DARK : LIGHT;
}

// The match is exact, so "Table" is refused. The parsers below work the same way.
Result<ContactSheetFormat> parse_contact_sheet_format(std::string_view text) {
  if (text == "table") return ContactSheetFormat::Table;
  if (text == "classic") return ContactSheetFormat::Classic;
  return fail(fmt("unknown contact sheet format: {}", text));
}

Result<PageOrientation> parse_page_orientation(std::string_view text) {
  if (text == "landscape") return PageOrientation::Landscape;
  if (text == "portrait") return PageOrientation::Portrait;
  return fail(fmt("unknown contact sheet orientation: {}", text));
}

Result<ContactSheetTheme> parse_contact_sheet_theme(std::string_view text) {
  if (text == "dark") return ContactSheetTheme::Dark;
  if (text == "light") return ContactSheetTheme::Light;
  return fail(fmt("unknown contact sheet theme: {}", text));
}

// Table pages hold 6 photos in portrait and 4 in landscape, grid pages 20 and 15. build splits the
// photos by this number.
size_t photos_per_page(ContactSheetFormat format, PageOrientation orientation) {
  PageSize page = page_size(orientation);
  if (format == ContactSheetFormat::Table) return table_rows_per_page(page);
  GridGeometry g = grid_geometry(page);
  return g.columns * g.rows;
}

std::string truncate_to_width(std::string_view text, double width, double size) {
  const size_t n = static_cast<size_t>(std::max(std::floor(width / (size * ESTIMATED_ADVANCE)), 3.0));
  auto chars = decode_utf8(text);
  if (chars.size() <= n) return std::string(text);
  std::string out;
  for (size_t i = 0; i + 1 < n; ++i) append_utf8(out, chars[i]);
  out += "\u2026";
  return out;
}

Result<ContactSheetPdf> build_contact_sheet_pdf(const ContactSheetRequest& request, const ThumbnailFiles& thumbnails) {
  SheetWriter writer(request, thumbnails);
  return writer.build();
}

namespace {

// The photo's path and orientation; none for an id the catalog does not hold.
Result<std::optional<std::pair<std::string, int64_t>>> thumbnail_source(Catalog& catalog, int64_t photo_id) {
  auto stmt = TRY(catalog->prepare("SELECT path, orientation FROM photos WHERE id = ?1"));
  stmt.bind(1, photo_id);
  if (!TRY(stmt.step())) return std::nullopt;
  auto path = TRY(stmt.text(0));
  auto orientation = TRY(stmt.integer(1));
  return std::pair{std::move(path), orientation};
}

}  // namespace

// Returns the number of pages. A failed catalog query ends the command, whereas an unknown id or a
// failed render only leaves that photo out of the map. The lock is taken for each row lookup
// alone, not while thumbnails are rendered or the PDF is built.
Result<int64_t> generate_contact_sheet(AppState& state, const ContactSheetRequest& request) {
  ThumbnailFiles thumbnails;
  std::unordered_map<int64_t, bool> looked_up;
  for (const auto& photo : request.photos) {
    // A photo listed twice is looked up once, even if its first lookup brought no thumbnail.
    if (!looked_up.emplace(photo.id, true).second) continue;
    auto row = TRY(state.db.with_lock(thumbnail_source, photo.id));
    if (!row) continue;
    fs::path cached = thumbnail_path(state.thumbnails_dir, photo.id, row->first);
    std::error_code ec;
    // An empty file does not count as a thumbnail. The error is tested last because file_size
    // returns the largest possible value on failure, which would pass as greater than zero.
    if (fs::exists(cached, ec) && fs::file_size(cached, ec) > 0 && !ec) {
      thumbnails.emplace(photo.id, std::move(cached));
      continue;
    }
    // One render at a time, through the gate shared with the library grid; a failure only
    // means a placeholder on the sheet.
    Status rendered = fail(std::string());
    // The status starts as a failure, so an exception leaves it that way and the loop goes on with
    // the next photo.
    try {
      rendered = run_blocking([&] { return render_thumbnail(row->first, cached, row->second); });
    } catch (...) {
    }
    if (rendered) thumbnails.emplace(photo.id, std::move(cached));
  }

  return run_blocking([&]() -> Result<int64_t> {
    auto pdf = TRY(build_contact_sheet_pdf(request, thumbnails));
    TRY_VOID(write_pdf_file(request.dest_path, pdf.bytes));
    return pdf.page_count;
  });
}
