// Pixels of photos: decoding JPEG, PNG and TIFF by their content into 8-bit RGB, scaling into a
// box, turning upright by an EXIF orientation, and encoding JPEG and PNG into memory.
//
// Every function is pure and thread-safe; decoder and encoder failures come back as the
// library's own message text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/files.h"
#include "util/result.h"

// 8-bit RGB, rows top to bottom, 3 bytes a pixel, no padding between rows.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* pixel(uint32_t x, uint32_t y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size of a width x height image scaled into a box x box square with its aspect ratio
// kept: each side rounded half away from zero, then at least 1. Smaller images are enlarged.
ImageSize fit_within(uint64_t width, uint64_t height, uint32_t box);

inline std::span<const uint8_t> as_bytes(std::string_view bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// True when the bytes begin as a JPEG, PNG or TIFF file does; says nothing of the rest.
bool is_image_format(std::span<const uint8_t> bytes);

// Decodes JPEG, PNG or TIFF, told apart by their first bytes whatever the file is called.
// Alpha is dropped (not blended), deeper samples are reduced to 8 bits; pixels stay in the
// order stored (no EXIF or TIFF orientation is applied).
Result<Image> decode_image(std::span<const uint8_t> bytes);

// Decodes and scales to exactly fit_within(width, height, box) with the box sampler. A JPEG is
// decoded at the smallest DCT scale (1/2, 1/4, 1/8) that still covers that size, which is far
// faster than a full decode and is the first stage of the block mean.
Result<Image> decode_image_within(std::span<const uint8_t> bytes, uint32_t box);

// What decode_image_within(bytes, box) and encoding its result hold at their peak beyond the
// bytes themselves, told by the header alone. 0 when the header does not tell (or passes the
// pixel cap): the decoder then refuses the bytes with its own message.
size_t decode_peak_bytes(std::span<const uint8_t> bytes, uint32_t box);

// Box sampler: every target pixel is the mean of the source block under it; along a side that
// grows, it is interpolated between neighbouring source pixels. Sizes below 1 are taken as 1.
Image resize_box(const Image& source, uint32_t width, uint32_t height);

// resize_box over 8-bit RGB rows that lie `stride` bytes apart (a decoder's own buffer).
Image resize_rows(const uint8_t* rgb, size_t stride, uint32_t source_width, uint32_t source_height, uint32_t width,
                  uint32_t height);

// The box sampler fed one source row at a time, top to bottom: it keeps only the few rows the
// next target row is made of, so a decoder never holds the whole picture. Rows beyond
// source_height are ignored; target rows never reached stay black. Not thread-safe.
class RowSampler {
 public:
  RowSampler(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height);
  RowSampler(RowSampler&&) noexcept;
  RowSampler& operator=(RowSampler&&) noexcept;
  ~RowSampler();
  // The next source row: source_width x 3 bytes of RGB.
  void add_row(const uint8_t* rgb);
  Image finish() &&;
  // What a sampler of these sizes holds beside its result, at most.
  static size_t held_bytes(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Refuses a decoded size with no pixels or beyond the pixel cap, before anything is allocated.
Status check_decoded_size(uint64_t width, uint64_t height);

// The image turned upright for an EXIF orientation value (2..8); other values leave it as is.
Image apply_orientation(Image image, int64_t orientation);

// Baseline JPEG (4:2:0, JFIF header, no EXIF) at an IJG quality.
inline constexpr int JPEG_QUALITY = 75;
Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality = JPEG_QUALITY);

// 8-bit RGB PNG.
Result<std::vector<uint8_t>> encode_png(const Image& image);
