// The three photo decoders behind decode_image, each over its own library, and what each one's
// header tells before a decode. Shared by the media/image*.cpp files only.
#pragma once

#include <cstdint>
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

// JPEG (TurboJPEG).
Result<Image> decode_jpeg(std::span<const uint8_t> bytes);
// Decoded at the smallest DCT scale that still covers fit_within(box), then box-sampled.
Result<Image> decode_jpeg_within(std::span<const uint8_t> bytes, uint32_t box);
DecodeEstimate estimate_jpeg(std::span<const uint8_t> bytes, uint32_t box);

// PNG (libpng).
Result<Image> decode_png(std::span<const uint8_t> bytes);
DecodeEstimate estimate_png(std::span<const uint8_t> bytes);

// TIFF (libtiff).
Result<Image> decode_tiff(std::span<const uint8_t> bytes);
DecodeEstimate estimate_tiff(std::span<const uint8_t> bytes);
