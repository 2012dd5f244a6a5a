#include <turbojpeg.h>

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
  return {uint64_t(header->width), uint64_t(header->height), pixels * (cmyk ? 7 : 3)};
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
