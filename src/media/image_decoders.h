// The three photo decoders behind decode_image, each over its own library, and what each one's
// header tells before a decode. Shared by the media/image*.cpp files only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/image.h"

// The stored size and the bytes a decode holds at its peak, from the header alone; `decoded`
// is 0 when the header does not tell.
struct DecodeEstimate {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t decoded = 0;
};

// Where a decoder puts its rows, top to bottom as stored: the whole picture, which grows row by
// row with what was decoded (a header alone never allocates the picture it claims), or the box
// sampler for a picture scaled into a box.
class RowTarget {
 public:
  static RowTarget whole() { return RowTarget(0); }
  static RowTarget within(uint32_t box) { return RowTarget(box); }
  // The decoded size once the header told it, refused beyond the pixel cap.
  Status begin(uint32_t width, uint32_t height);
  // The next row: width x 3 bytes of RGB.
  void add_row(const uint8_t* rgb);
  Image finish() &&;

 private:
  explicit RowTarget(uint32_t box) : box_(box) {}
  uint32_t box_;
  Image whole_;
  std::optional<RowSampler> sampler_;
};

// What the sampler of a row-by-row decode of width x height into `box` holds, the sampled
// picture not counted.
uint64_t sampler_bytes(uint64_t width, uint64_t height, uint32_t box);

// JPEG (TurboJPEG).
Result<Image> decode_jpeg(std::span<const uint8_t> bytes);
// Decoded at the smallest DCT scale that still covers fit_within(box), then box-sampled.
Result<Image> decode_jpeg_within(std::span<const uint8_t> bytes, uint32_t box);
DecodeEstimate estimate_jpeg(std::span<const uint8_t> bytes, uint32_t box);

// PNG (libpng).
Result<Image> decode_png(std::span<const uint8_t> bytes, RowTarget target);
DecodeEstimate estimate_png(std::span<const uint8_t> bytes, uint32_t box);

// TIFF (libtiff).
Result<Image> decode_tiff(std::span<const uint8_t> bytes, RowTarget target);
DecodeEstimate estimate_tiff(std::span<const uint8_t> bytes, uint32_t box);
