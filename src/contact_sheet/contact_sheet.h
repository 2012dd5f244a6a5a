// Contact sheets: a list of photos laid out on US Letter pages as a table (one photo per row
// with label/value pairs) or a classic grid (thumbnails with two caption lines), written as a
// PDF. Every text that describes a photo comes from the caller; this module decides the layout,
// colours, fonts, truncation and pagination. Photos are drawn from their cached thumbnails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/app_state.h"
#include "util/result.h"

enum class ContactSheetFormat { Table, Classic };
enum class PageOrientation { Portrait, Landscape };
enum class ContactSheetTheme { Dark, Light };

struct ContactSheetPhotoInput {
  int64_t id = 0;
  std::vector<std::string> caption_lines;  // classic grid: the first two are drawn
  std::vector<std::string> columns;        // table: paired by position with the column headers
};

struct Rgb {
  double r, g, b;
};

struct ContactSheetPalette {
  Rgb background, text, muted, rule, band, placeholder;
};

const ContactSheetPalette& palette_for(ContactSheetTheme theme);

// Photo id -> thumbnail file; a photo without an entry is drawn as a placeholder.
using ThumbnailFiles = std::unordered_map<int64_t, std::filesystem::path>;

struct ContactSheetRequest {
  std::vector<ContactSheetPhotoInput> photos;
  std::vector<std::string> column_headers;
  ContactSheetFormat format = ContactSheetFormat::Table;
  PageOrientation orientation = PageOrientation::Portrait;
  ContactSheetTheme theme = ContactSheetTheme::Dark;
  std::filesystem::path dest_path;
};

// The exact, case-sensitive names of the three choices; the error names the text received.
Result<ContactSheetFormat> parse_contact_sheet_format(std::string_view text);
Result<PageOrientation> parse_page_orientation(std::string_view text);
Result<ContactSheetTheme> parse_contact_sheet_theme(std::string_view text);

// How many photos one page holds.
size_t photos_per_page(ContactSheetFormat format, PageOrientation orientation);

// At most n = max(floor(width / (size * 0.6)), 3) Unicode scalar values; a longer text keeps
// its first n - 1 followed by "…". Widths are estimated, never measured.
std::string truncate_to_width(std::string_view text, double width, double size);

// The PDF bytes of the sheet and its page count. Blocking (reads the thumbnail files).
struct ContactSheetPdf {
  std::vector<unsigned char> bytes;
  int64_t page_count = 0;
};
Result<ContactSheetPdf> build_contact_sheet_pdf(const ContactSheetRequest& request, const ThumbnailFiles& thumbnails);

// The whole command after argument decoding: thumbnails (from the cache, rendered when
// missing), then layout and file write on the blocking pool. Replies the page count.
Result<int64_t> generate_contact_sheet(AppState& state, const ContactSheetRequest& request);
