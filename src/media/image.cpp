#include "media/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "media/image_decoders.h"
#include "util/format.h"

namespace {

// A decoded buffer beyond this many pixels is refused rather than allocated: a few bytes of
// header can claim any size, and a photo file must never take the process down.
constexpr uint64_t MAX_DECODED_PIXELS = uint64_t(1) << 28;

enum class Format { Jpeg, Png, Tiff, Unknown };

Format sniff(std::span<const uint8_t> b) {
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  static constexpr uint8_t png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), png_sig, 8) == 0) return Format::Png;
  if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
    return Format::Tiff;
  return Format::Unknown;
}

Result<Image> decode(std::span<const uint8_t> bytes) {
  switch (sniff(bytes)) {
    case Format::Jpeg:
      return decode_jpeg(bytes);
    case Format::Png:
      return decode_png(bytes);
    case Format::Tiff:
      return decode_tiff(bytes);
    case Format::Unknown:
      break;
  }
  return fail(std::string("unsupported image format (not JPEG, PNG or TIFF)"));
}

}  // namespace

ImageSize fit_within(uint64_t width, uint64_t height, uint32_t box) {
  if (width == 0 || height == 0) return {std::max<uint32_t>(1, box), std::max<uint32_t>(1, box)};
  const double r = std::min(double(box) / double(width), double(box) / double(height));
  auto side = [](double v) -> uint32_t {
    const double rounded = std::round(v);  // halves away from zero
    if (rounded >= 4294967295.0) return 4294967295u;
    return std::max<uint32_t>(1, uint32_t(rounded));
  };
  return {side(double(width) * r), side(double(height) * r)};
}

Result<Image> decode_image(std::span<const uint8_t> bytes) { return decode(bytes); }

bool is_image_format(std::span<const uint8_t> bytes) { return sniff(bytes) != Format::Unknown; }

Status check_decoded_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return fail(std::string("image has no pixels"));
  if (width * height > MAX_DECODED_PIXELS) return fail(fmt("image too large to decode ({}x{})", width, height));
  return {};
}

Result<Image> decode_image_within(std::span<const uint8_t> bytes, uint32_t box) {
  if (sniff(bytes) == Format::Jpeg) return decode_jpeg_within(bytes, box);
  Image image = TRY(decode(bytes));
  const ImageSize target = fit_within(image.width, image.height, box);
  if (image.width == target.width && image.height == target.height) return image;
  return resize_box(image, target.width, target.height);
}

size_t decode_peak_bytes(std::span<const uint8_t> bytes, uint32_t box) {
  DecodeEstimate estimate;
  switch (sniff(bytes)) {
    case Format::Jpeg: estimate = estimate_jpeg(bytes, box); break;
    case Format::Png: estimate = estimate_png(bytes); break;
    case Format::Tiff: estimate = estimate_tiff(bytes); break;
    case Format::Unknown: break;
  }
  const uint64_t decoded = estimate.decoded, width = estimate.width, height = estimate.height;
  // Past the pixel cap the decoder refuses it before allocating: nothing to reserve.
  if (decoded == 0 || !check_decoded_size(width, height)) return 0;
  // The decoded pixels go once sampled down; then the sample is turned into a copy and encoded.
  const ImageSize target = fit_within(width, height, box);
  const uint64_t sampled = uint64_t(target.width) * target.height * 3;
  return size_t(std::max(decoded + sampled, 2 * sampled + sampled / 2));
}

Image apply_orientation(Image image, int64_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const uint32_t W = image.width, H = image.height;
  const bool swap = orientation >= 5;
  Image out{swap ? H : W, swap ? W : H, std::vector<uint8_t>(image.rgb.size())};
  for (uint32_t y = 0; y < out.height; ++y) {
    uint8_t* dst = out.rgb.data() + size_t(y) * out.width * 3;
    for (uint32_t x = 0; x < out.width; ++x, dst += 3) {
      uint32_t sx = 0, sy = 0;
      switch (orientation) {
        case 2: sx = W - 1 - x; sy = y; break;          // mirror left to right
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;  // rotate 180
        case 4: sx = x; sy = H - 1 - y; break;          // mirror top to bottom
        case 5: sx = y; sy = x; break;                  // mirror, then rotate 270 clockwise
        case 6: sx = y; sy = H - 1 - x; break;          // rotate 90 clockwise
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;  // mirror, then rotate 90 clockwise
        case 8: sx = W - 1 - y; sy = x; break;          // rotate 270 clockwise
      }
      const uint8_t* src = image.pixel(sx, sy);
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return out;
}
