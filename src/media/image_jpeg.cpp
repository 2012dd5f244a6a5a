#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <string>

#include "media/image_decoders.h"

namespace {

// One handle per thread and direction, made on first use. A handle that reported an error can
// stay unusable ("two SOI markers" on the next valid file), so it is thrown away and the next
// call makes a fresh one.
struct TjHandle {
  tjhandle handle = nullptr;
  const bool compress;
  explicit TjHandle(bool compress) : compress(compress) {}
  ~TjHandle() { discard(); }
  tjhandle get() {
    if (!handle) handle = compress ? tjInitCompress() : tjInitDecompress();
    return handle;
  }
  void discard() {
    if (handle) tjDestroy(handle);
    handle = nullptr;
  }
};

thread_local TjHandle decompress_handle(false);
thread_local TjHandle compress_handle(true);

tjhandle decompressor() { return decompress_handle.get(); }
tjhandle compressor() { return compress_handle.get(); }

// The handle's message, after which the handle is replaced.
std::string tj_error(tjhandle h) {
  std::string message = tjGetErrorStr2(h);
  if (h == decompress_handle.handle) decompress_handle.discard();
  if (h == compress_handle.handle) compress_handle.discard();
  return message;
}

struct JpegHeader {
  int width, height, colorspace;
};

Result<JpegHeader> read_jpeg_header(std::span<const uint8_t> bytes, tjhandle h) {
  if (!h) return fail(std::string("cannot start the JPEG decoder"));
  int w = 0, hgt = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &hgt, &subsamp, &colorspace) != 0)
    return fail(tj_error(h));
  return JpegHeader{w, hgt, colorspace};
}

// The smallest DCT scale whose output still covers fit_within(box) on both sides.
tjscalingfactor jpeg_scale_for(const JpegHeader& header, uint32_t box) {
  if (box == 0) return {1, 1};
  const ImageSize target = fit_within(header.width, header.height, box);
  for (int denom : {8, 4, 2}) {
    tjscalingfactor s{1, denom};
    if (uint32_t(TJSCALED(header.width, s)) >= target.width && uint32_t(TJSCALED(header.height, s)) >= target.height)
      return s;
  }
  return {1, 1};
}

// Decodes at `scale` into `rgb` (TJSCALED width x height x 3 bytes).
Status decode_jpeg_into(std::span<const uint8_t> bytes, tjhandle h, const JpegHeader& header, tjscalingfactor scale,
                        uint8_t* rgb) {
  const int w = TJSCALED(header.width, scale);
  const int hgt = TJSCALED(header.height, scale);
  const bool cmyk = header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK;
  std::vector<uint8_t> cmyk_buffer;
  uint8_t* target = rgb;
  if (cmyk) {
    cmyk_buffer.resize(size_t(w) * hgt * 4);
    target = cmyk_buffer.data();
  }
  if (tjDecompress2(h, bytes.data(), bytes.size(), target, w, 0, hgt, cmyk ? TJPF_CMYK : TJPF_RGB, 0) != 0) {
    // A warning (a truncated or slightly corrupt scan) still leaves a full picture.
    const bool warning = tjGetErrorCode(h) == TJERR_WARNING;
    std::string message = tj_error(h);
    if (!warning) return fail(std::move(message));
  }
  if (cmyk) {
    // Inverted (Adobe) CMYK, the form photo software writes.
    for (size_t i = 0, n = size_t(w) * hgt; i < n; ++i) {
      const uint8_t* p = &cmyk_buffer[i * 4];
      rgb[i * 3 + 0] = uint8_t((p[0] * p[3] + 127) / 255);
      rgb[i * 3 + 1] = uint8_t((p[1] * p[3] + 127) / 255);
      rgb[i * 3 + 2] = uint8_t((p[2] * p[3] + 127) / 255);
    }
  }
  return {};
}

// The bytes of coefficients that libjpeg keeps for the whole picture while it decodes: a
// progressive file, or one whose first scan leaves components for later scans, is read scan by
// scan into a coefficient array of the full stored size, whatever the output scale; 0 for a
// file decoded in one pass. Read from the frame and first scan headers.
uint64_t whole_coefficient_bytes(std::span<const uint8_t> b) {
  struct Component {
    uint32_t h, v;
  };
  std::vector<Component> components;
  uint64_t width = 0, height = 0;
  bool progressive = false;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return 0;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9) return 0;
    const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
    if (length < 2 || at + 2 + length > b.size()) return 0;
    const uint8_t* segment = b.data() + at + 4;
    const size_t size = length - 2;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && size >= 6) {
      height = uint64_t(segment[1]) << 8 | segment[2];
      width = uint64_t(segment[3]) << 8 | segment[4];
      const size_t count = segment[5];
      if (size < 6 + count * 3) return 0;
      components.clear();
      for (size_t i = 0; i < count; ++i) {
        const uint8_t factors = segment[6 + i * 3 + 1];
        components.push_back({std::max<uint32_t>(1, factors >> 4), std::max<uint32_t>(1, factors & 15)});
      }
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    } else if (marker == 0xDA) {
      if (components.empty() || size < 1) return 0;
      if (!progressive && segment[0] >= components.size()) return 0;
      uint32_t h_max = 1, v_max = 1;
      for (const auto& c : components) h_max = std::max(h_max, c.h), v_max = std::max(v_max, c.v);
      uint64_t bytes = 0;
      for (const auto& c : components) {
        const uint64_t across = (width * c.h + h_max * 8 - 1) / (h_max * 8);
        const uint64_t down = (height * c.v + v_max * 8 - 1) / (v_max * 8);
        // Rounded up to whole sampling units; 64 coefficients of 2 bytes a block.
        bytes += (across + c.h - 1) / c.h * c.h * ((down + c.v - 1) / c.v * c.v) * 128;
      }
      return bytes;
    }
    at += 2 + length;
  }
  return 0;
}

}  // namespace

Result<Image> decode_jpeg(std::span<const uint8_t> bytes) {
  tjhandle h = decompressor();
  const auto header = TRY(read_jpeg_header(bytes, h));
  TRY_VOID(check_decoded_size(header.width, header.height));
  Image image{uint32_t(header.width), uint32_t(header.height), {}};
  image.rgb.resize(size_t(image.width) * image.height * 3);
  TRY_VOID(decode_jpeg_into(bytes, h, header, {1, 1}, image.rgb.data()));
  return image;
}

Result<Image> decode_jpeg_within(std::span<const uint8_t> bytes, uint32_t box) {
  tjhandle h = decompressor();
  const auto header = TRY(read_jpeg_header(bytes, h));
  const ImageSize target = fit_within(header.width, header.height, box);
  const tjscalingfactor scale = jpeg_scale_for(header, box);
  const uint32_t w = TJSCALED(header.width, scale), hgt = TJSCALED(header.height, scale);
  TRY_VOID(check_decoded_size(w, hgt));
  if (w == target.width && hgt == target.height) {
    Image image{w, hgt, std::vector<uint8_t>(size_t(w) * hgt * 3)};
    TRY_VOID(decode_jpeg_into(bytes, h, header, scale, image.rgb.data()));
    return image;
  }
  // Freed as soon as it is sampled down: it is the biggest buffer of the decode.
  auto pixels = std::make_unique_for_overwrite<uint8_t[]>(size_t(w) * hgt * 3);
  TRY_VOID(decode_jpeg_into(bytes, h, header, scale, pixels.get()));
  return resize_rows(pixels.get(), size_t(w) * 3, w, hgt, target.width, target.height);
}

DecodeEstimate estimate_jpeg(std::span<const uint8_t> bytes, uint32_t box) {
  auto header = read_jpeg_header(bytes, decompressor());
  if (!header) return {};
  const tjscalingfactor scale = jpeg_scale_for(*header, box);
  const uint64_t pixels = uint64_t(TJSCALED(header->width, scale)) * uint64_t(TJSCALED(header->height, scale));
  const bool cmyk = header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK;
  return {uint64_t(header->width), uint64_t(header->height), pixels * (cmyk ? 7 : 3) + whole_coefficient_bytes(bytes)};
}

Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality) {
  tjhandle h = compressor();
  if (!h) return fail(std::string("cannot start the JPEG encoder"));
  if (image.width == 0 || image.height == 0 || image.rgb.size() < size_t(image.width) * image.height * 3)
    return fail(std::string("cannot encode an empty image"));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompress2(h, image.rgb.data(), int(image.width), 0, int(image.height), TJPF_RGB, &buffer, &size, TJSAMP_420,
                  quality, 0) != 0) {
    std::string message = tj_error(h);
    tjFree(buffer);
    return fail(message);
  }
  std::vector<uint8_t> bytes(buffer, buffer + size);
  tjFree(buffer);
  return bytes;
}
