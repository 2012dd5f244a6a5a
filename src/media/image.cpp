/*
 * Chooses a decoder by the first bytes of a picture, collects or samples the rows it yields, and
 * turns decoded pixels upright. A box of 0 means the whole picture inside this code, and RowTarget
 * hides that choice from the row-by-row decoders: begin comes first, then the rows from the top,
 * then finish. The size arithmetic here also serves the memory estimate made before a decode.
 */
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

// Each signature is guarded by its own length check, so short or empty input ends as Unknown. TIFF
// is accepted in both byte orders, with 43 marking BigTIFF.
Format sniff(std::span<const uint8_t> b) {
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  static constexpr uint8_t png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), png_sig, 8) == 0) return Format::Png;
  if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
    return Format::Tiff;
  return Format::Unknown;
}

// JPEG, PNG or TIFF; `box` 0 for the whole picture.
Result<Image> decode(std::span<const uint8_t> bytes, uint32_t box) {
  auto target = [&] { return box == 0 ? RowTarget::whole() : RowTarget::within(box); };
  switch (sniff(bytes)) {
    // JPEG does not go through RowTarget, because its boxed decode can shrink the picture inside
    // the decoder first.
    case Format::Jpeg: return box == 0 ? decode_jpeg(bytes) : decode_jpeg_within(bytes, box);
    case Format::Png: return decode_png(bytes, target());
    case Format::Tiff: return decode_tiff(bytes, target());
    case Format::Unknown: break;
  }
  return fail(std::string("unsupported image format (not JPEG, PNG or TIFF)"));
}

}  // namespace

// Must succeed before rows are added: it sets the row length, and whether sampler_ exists decides
// where add_row and finish go.
Status RowTarget::begin(uint32_t width, uint32_t height) {
  TRY_VOID(check_decoded_size(width, height));
  if (box_ == 0) {
    whole_ = Image{width, height, {}};
  } else {
    const ImageSize target = fit_within(width, height, box_);
    sampler_.emplace(width, height, target.width, target.height);
  }
  return {};
}

void RowTarget::add_row(const uint8_t* rgb) {
  if (sampler_) {
    // Rows past the claimed height are dropped: a 2 x 2 picture is full at 12 bytes, so a third
    // row adds nothing.
    sampler_->add_row(rgb);
  } else if (whole_.rgb.size() < size_t(whole_.width) * whole_.height * 3) {
    whole_.rgb.insert(whole_.rgb.end(), rgb, rgb + size_t(whole_.width) * 3);
  }
}

Image RowTarget::finish() && {
  if (sampler_) return std::move(*sampler_).finish();
  // Rows that never came are filled with zeros, so a truncated picture ends in black and still has
  // its full size.
  whole_.rgb.resize(size_t(whole_.width) * whole_.height * 3);
  return std::move(whole_);
}

uint64_t sampler_bytes(uint64_t width, uint64_t height, uint32_t box) {
  const ImageSize target = fit_within(width, height, box);
  // Clamped, since a plain cast would wrap: a width of 2^32 would become 0.
  return RowSampler::held_bytes(uint32_t(std::min<uint64_t>(width, UINT32_MAX)),
                                uint32_t(std::min<uint64_t>(height, UINT32_MAX)), target.width, target.height);
}

ImageSize fit_within(uint64_t width, uint64_t height, uint32_t box) {
  if (width == 0 || height == 0) return {std::max<uint32_t>(1, box), std::max<uint32_t>(1, box)};
  // The tighter side sets the ratio: 4000 x 3000 in a box of 96 gives min(0.024, 0.032), so 96 x
  // 72. A 10000 x 10 strip gives a height of 0.096, which rounds to 0 and is raised to 1.
  const double r = std::min(double(box) / double(width), double(box) / double(height));
  auto side = [](double v) -> uint32_t {
    const double rounded = std::round(v);  // halves away from zero
    // Converting a double beyond the range of uint32_t is undefined, so it is capped first.
    if (rounded >= 4294967295.0) return 4294967295u;
    return std::max<uint32_t>(1, uint32_t(rounded));
  };
  return {side(double(width) * r), side(double(height) * r)};
}

Result<Image> decode_image(std::span<const uint8_t> bytes) { return decode(bytes, 0); }

bool is_image_format(std::span<const uint8_t> bytes) { return sniff(bytes) != Format::Unknown; }

Status check_decoded_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return fail(std::string("image has no pixels"));
  // The cap is inclusive: 16384 x 16384 is exactly 2^28 and passes. Two 32-bit sides cannot
  // overflow the 64-bit product.
  if (width * height > MAX_DECODED_PIXELS) return fail(fmt("image too large to decode ({}x{})", width, height));
  return {};
}

Result<Image> decode_image_within(std::span<const uint8_t> bytes, uint32_t box) {
  // A box of 0 is raised to 1, as decode would otherwise return the whole picture.
  return decode(bytes, std::max<uint32_t>(1, box));
}

size_t decode_peak_bytes(std::span<const uint8_t> bytes, uint32_t box) {
  DecodeEstimate estimate;
  switch (sniff(bytes)) {
    case Format::Jpeg: estimate = estimate_jpeg(bytes, box); break;
    case Format::Png: estimate = estimate_png(bytes, box); break;
    case Format::Tiff: estimate = estimate_tiff(bytes, box); break;
    case Format::Unknown: break;
  }
  const uint64_t decoded = estimate.decoded, width = estimate.width, height = estimate.height;
  // Past the pixel cap the decoder refuses it before allocating: nothing to reserve.
  if (decoded == 0 || !check_decoded_size(width, height)) return 0;
  // The decoded pixels go once sampled down; then the sample is turned into a copy and encoded.
  const ImageSize target = fit_within(width, height, box);
  const uint64_t sampled = uint64_t(target.width) * target.height * 3;
  // The two stages do not overlap, so the larger one counts. A 96 x 72 sample takes 20736 bytes
  // and its second stage 51840, which wins while decoded is below 31104.
  return size_t(std::max(decoded + sampled, 2 * sampled + sampled / 2));
}

Image apply_orientation(Image image, int64_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const uint32_t W = image.width, H = image.height;
  const bool swap = orientation >= 5;
  // Orientations 5 to 8 exchange the sides, so x then runs over the source height and y over its
  // width.
  Image out{swap ? H : W, swap ? W : H, std::vector<uint8_t>(image.rgb.size())};
  for (uint32_t y = 0; y < out.height; ++y) {
    uint8_t* dst = out.rgb.data() + size_t(y) * out.width * 3;
    for (uint32_t x = 0; x < out.width; ++x, dst += 3) {
      // Works backwards, finding the source pixel for each output pixel, so none is left unset.
      // With orientation 6 a 3 x 2 image becomes 2 x 3, and output (0, 0) reads source (0, 1), the
      // bottom left corner.
      uint32_t sx = 0, sy = 0;
      switch (orientation) {
        case 2:
          sx = W - 1 - x;
          sy = y;
          break;  // mirror left to right
        case 3:
          sx = W - 1 - x;
          sy = H - 1 - y;
          break;  // rotate 180
        case 4:
          sx = x;
          sy = H - 1 - y;
          break;  // mirror top to bottom
        case 5:
          sx = y;
          sy = x;
          break;  // mirror, then rotate 270 clockwise
        case 6:
          sx = y;
          sy = H - 1 - x;
          break;  // rotate 90 clockwise
        case 7:
          sx = W - 1 - y;
          sy = H - 1 - x;
          break;  // mirror, then rotate 90 clockwise
        case 8:
          sx = W - 1 - y;
          sy = x;
          break;  // rotate 270 clockwise
      }
      const uint8_t* src = image.pixel(sx, sy);
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return out;
}
