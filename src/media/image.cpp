#include "media/image.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "util/format.h"

namespace {

// A decoded buffer beyond this many pixels is refused rather than allocated: a few bytes of
// header can claim any size, and a photo file must never take the process down.
constexpr uint64_t MAX_DECODED_PIXELS = uint64_t(1) << 28;

Status check_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return fail(std::string("image has no pixels"));
  if (width * height > MAX_DECODED_PIXELS) return fail(fmt("image too large to decode ({}x{})", width, height));
  return {};
}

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

// ---- JPEG (TurboJPEG) ----------------------------------------------------------------------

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

Result<Image> decode_jpeg(std::span<const uint8_t> bytes) {
  tjhandle h = decompressor();
  const auto header = TRY(read_jpeg_header(bytes, h));
  TRY_VOID(check_size(header.width, header.height));
  Image image{uint32_t(header.width), uint32_t(header.height), {}};
  image.rgb.resize(size_t(image.width) * image.height * 3);
  TRY_VOID(decode_jpeg_into(bytes, h, header, {1, 1}, image.rgb.data()));
  return image;
}

// ---- PNG (libpng) --------------------------------------------------------------------------

struct PngReadState {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
  std::string error;
};

void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  state->error = message ? message : "PNG decode failed";
  png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (state->bytes.size() - state->offset < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, state->bytes.data() + state->offset, length);
  state->offset += length;
}

// The libpng part is kept free of objects with destructors between setjmp and longjmp.
bool png_decode_into(PngReadState& state, std::vector<uint8_t>& pixels, std::vector<png_bytep>& rows,
                     png_uint_32& width, png_uint_32& height, int& channels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_quiet);
  if (!png) {
    state.error = "cannot start the PNG decoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    state.error = "cannot start the PNG decoder";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, png_read_memory);
  png_read_info(png, info);
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  if (auto size = check_size(width, height); !size) {
    state.error = size.error();
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (bit_depth == 16) png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if (channels < 3 || channels > 4 || row_bytes != size_t(width) * channels) {
    state.error = "unsupported PNG pixel layout";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  pixels.resize(row_bytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Result<Image> decode_png(std::span<const uint8_t> bytes) {
  PngReadState state{bytes};
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  if (!png_decode_into(state, pixels, rows, width, height, channels)) return fail(state.error);
  if (channels == 4) {
    // Drop alpha in place: the write position never passes the read position.
    const size_t n = size_t(width) * height;
    for (size_t i = 0; i < n; ++i) {
      pixels[i * 3 + 0] = pixels[i * 4 + 0];
      pixels[i * 3 + 1] = pixels[i * 4 + 1];
      pixels[i * 3 + 2] = pixels[i * 4 + 2];
    }
    // Not shrunk: a copy would hold both buffers at once.
    pixels.resize(n * 3);
  }
  return Image{width, height, std::move(pixels)};
}

// ---- TIFF (libtiff) ------------------------------------------------------------------------

thread_local std::string tiff_last_error;

void tiff_error_handler(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  tiff_last_error = module && *module ? std::string(module) + ": " + text : std::string(text);
}

void install_tiff_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(tiff_error_handler);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffMemory {
  std::span<const uint8_t> bytes;
  uint64_t offset = 0;
};

tmsize_t tiff_read(thandle_t fd, void* out, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(fd);
  if (size <= 0 || m->offset >= m->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(size), m->bytes.size() - m->offset);
  std::memcpy(out, m->bytes.data() + m->offset, n);
  m->offset += n;
  return tmsize_t(n);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiff_seek(thandle_t fd, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(fd);
  uint64_t base = whence == SEEK_CUR ? m->offset : whence == SEEK_END ? m->bytes.size() : 0;
  m->offset = base + offset;
  return m->offset;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t fd) { return static_cast<TiffMemory*>(fd)->bytes.size(); }
int tiff_map(thandle_t fd, void** base, toff_t* size) {
  auto* m = static_cast<TiffMemory*>(fd);
  *base = const_cast<uint8_t*>(m->bytes.data());
  *size = m->bytes.size();
  return 1;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

std::string tiff_error(std::string_view fallback) {
  std::string message = tiff_last_error.empty() ? std::string(fallback) : tiff_last_error;
  tiff_last_error.clear();
  return message;
}

Result<Image> decode_tiff(std::span<const uint8_t> bytes) {
  install_tiff_handlers();
  tiff_last_error.clear();
  TiffMemory memory{bytes};
  TIFF* tif = TIFFClientOpen("image", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                             tiff_map, tiff_unmap);
  if (!tif) return fail(tiff_error("cannot read TIFF header"));
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};

  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) return fail(message[0] ? std::string(message) : tiff_error("unsupported TIFF"));
  TIFFRGBAImage reader;
  if (!TIFFRGBAImageBegin(&reader, tif, 0, message))
    return fail(message[0] ? std::string(message) : tiff_error("unsupported TIFF"));
  struct ReaderEnd {
    TIFFRGBAImage* r;
    ~ReaderEnd() { TIFFRGBAImageEnd(r); }
  } reader_end{&reader};

  const uint32_t width = reader.width, height = reader.height;
  TRY_VOID(check_size(width, height));
  // Rows as stored: the orientation is the caller's to apply, as for every other format.
  reader.req_orientation = reader.orientation;
  std::vector<uint32_t> raster(size_t(width) * height);
  if (!TIFFRGBAImageGet(&reader, raster.data(), width, height)) return fail(tiff_error("cannot decode TIFF"));

  // libtiff multiplies unassociated alpha into the colour; undo it, as alpha is dropped here,
  // not blended (exact for opaque pixels, to within rounding for the others).
  const bool unmultiply = reader.alpha == EXTRASAMPLE_UNASSALPHA;
  Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (size_t i = 0, n = raster.size(); i < n; ++i) {
    const uint32_t abgr = raster[i];
    uint32_t r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr);
    const uint32_t a = TIFFGetA(abgr);
    if (unmultiply && a != 0 && a != 255) {
      r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    image.rgb[i * 3 + 0] = uint8_t(r);
    image.rgb[i * 3 + 1] = uint8_t(g);
    image.rgb[i * 3 + 2] = uint8_t(b);
  }
  return image;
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

// ---- box sampler -----------------------------------------------------------------------------

constexpr int WEIGHT_BITS = 14;
constexpr int32_t WEIGHT_ONE = 1 << WEIGHT_BITS;

// Per target index along one side: the first source index and fixed-point weights summing to
// WEIGHT_ONE, `stride` weights a target (unused ones are 0).
struct Taps {
  std::vector<uint32_t> first;
  std::vector<int32_t> weights;
  uint32_t stride = 1;
};

Taps make_taps(uint32_t source, uint32_t target) {
  Taps taps;
  taps.first.resize(target);
  if (target <= source) {
    const double scale = double(source) / target;
    taps.stride = uint32_t(std::ceil(scale)) + 1;
    taps.weights.assign(size_t(target) * taps.stride, 0);
    for (uint32_t i = 0; i < target; ++i) {
      const double lo = i * scale, hi = std::min(double(source), (i + 1) * scale);
      const uint32_t first = std::min(uint32_t(lo), source - 1);
      taps.first[i] = first;
      int32_t* w = &taps.weights[size_t(i) * taps.stride];
      int32_t sum = 0, largest = 0;
      for (uint32_t j = first, k = 0; j < source && double(j) < hi && k < taps.stride; ++j, ++k) {
        const double cover = std::min(hi, double(j) + 1) - std::max(lo, double(j));
        w[k] = int32_t(std::lround(cover / scale * WEIGHT_ONE));
        sum += w[k];
        if (w[k] > w[largest]) largest = int32_t(k);
      }
      w[largest] += WEIGHT_ONE - sum;
    }
  } else {
    taps.stride = 2;
    taps.weights.assign(size_t(target) * 2, 0);
    const double scale = double(source) / target;
    for (uint32_t i = 0; i < target; ++i) {
      double x = (i + 0.5) * scale - 0.5;
      x = std::clamp(x, 0.0, double(source - 1));
      uint32_t first = uint32_t(x);
      if (first >= source - 1) first = source > 1 ? source - 2 : 0;
      const double frac = source > 1 ? x - first : 0.0;
      taps.first[i] = first;
      const int32_t right = int32_t(std::lround(frac * WEIGHT_ONE));
      taps.weights[size_t(i) * 2] = WEIGHT_ONE - right;
      taps.weights[size_t(i) * 2 + 1] = source > 1 ? right : 0;
    }
  }
  // Trim the stride to the widest tap actually used.
  uint32_t used = 1;
  for (uint32_t i = 0; i < target; ++i)
    for (uint32_t k = 0; k < taps.stride; ++k)
      if (taps.weights[size_t(i) * taps.stride + k] != 0) used = std::max(used, k + 1);
  if (used < taps.stride) {
    std::vector<int32_t> trimmed(size_t(target) * used);
    for (uint32_t i = 0; i < target; ++i)
      std::copy_n(&taps.weights[size_t(i) * taps.stride], used, &trimmed[size_t(i) * used]);
    taps.weights = std::move(trimmed);
    taps.stride = used;
  }
  // Keep every tap inside the source: near the end, move the start back and the weights along.
  for (uint32_t i = 0; i < target; ++i) {
    const uint32_t end = taps.first[i] + taps.stride;
    if (end <= source) continue;
    const uint32_t shift = end - source;
    int32_t* w = &taps.weights[size_t(i) * taps.stride];
    for (uint32_t k = taps.stride; k-- > shift;) w[k] = w[k - shift];
    for (uint32_t k = 0; k < shift; ++k) w[k] = 0;
    taps.first[i] -= shift;
  }
  return taps;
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

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::system_category().message(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::system_category().message(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory).message());
  // One byte beyond the reported size, so the end shows without growing the buffer.
  std::vector<uint8_t> bytes(std::max<size_t>(st.st_size > 0 ? size_t(st.st_size) + 1 : 0, 65536));
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::system_category().message(errno));
    }
    if (n == 0) break;
    filled += size_t(n);
  }
  bytes.resize(filled);
  return bytes;
}

namespace {

// The two inner loops of the box sampler, where nearly all of its time goes; written so the
// compiler can vectorise them.
#define HOT_LOOP __attribute__((optimize("O3")))

// One row of 16-bit samples (8 extra bits) from `taps` source rows weighted by `w`.
HOT_LOOP void blend_rows(const uint8_t* const* rows, const int32_t* w, uint32_t taps, size_t n, uint16_t* out) {
  constexpr int DOWN = WEIGHT_BITS - 8;
  constexpr uint32_t HALF = 1u << (DOWN - 1);
  switch (taps) {
    case 1:
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t(rows[0][i] << 8);
      return;
    case 2: {
      const uint32_t w0 = w[0], w1 = w[1];
      const uint8_t *r0 = rows[0], *r1 = rows[1];
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t((r0[i] * w0 + r1[i] * w1 + HALF) >> DOWN);
      return;
    }
    case 3: {
      const uint32_t w0 = w[0], w1 = w[1], w2 = w[2];
      const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2];
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t((r0[i] * w0 + r1[i] * w1 + r2[i] * w2 + HALF) >> DOWN);
      return;
    }
    default: {
      thread_local std::vector<uint32_t> acc;
      acc.assign(n, HALF);
      for (uint32_t k = 0; k < taps; ++k) {
        const uint32_t wk = uint32_t(w[k]);
        const uint8_t* r = rows[k];
        uint32_t* a = acc.data();
        for (size_t i = 0; i < n; ++i) a[i] += r[i] * wk;
      }
      for (size_t i = 0; i < n; ++i) out[i] = uint16_t(acc[i] >> DOWN);
    }
  }
}

// One target row from a row of 16-bit samples.
template <uint32_t TAPS>
HOT_LOOP void blend_columns_fixed(const uint16_t* mid, const Taps& tx, uint32_t width, uint8_t* out) {
  constexpr int SHIFT = WEIGHT_BITS + 8;
  for (uint32_t x = 0; x < width; ++x) {
    const uint16_t* p = mid + size_t(tx.first[x]) * 3;
    const int32_t* w = &tx.weights[size_t(x) * TAPS];
    uint32_t r = 1u << (SHIFT - 1), g = r, b = r;
    for (uint32_t k = 0; k < TAPS; ++k) {
      const uint32_t wk = uint32_t(w[k]);
      r += p[k * 3 + 0] * wk;
      g += p[k * 3 + 1] * wk;
      b += p[k * 3 + 2] * wk;
    }
    out[x * 3 + 0] = uint8_t(std::min<uint32_t>(255, r >> SHIFT));
    out[x * 3 + 1] = uint8_t(std::min<uint32_t>(255, g >> SHIFT));
    out[x * 3 + 2] = uint8_t(std::min<uint32_t>(255, b >> SHIFT));
  }
}

void blend_columns(const uint16_t* mid, const Taps& tx, uint32_t width, uint8_t* out) {
  switch (tx.stride) {
    case 1: return blend_columns_fixed<1>(mid, tx, width, out);
    case 2: return blend_columns_fixed<2>(mid, tx, width, out);
    case 3: return blend_columns_fixed<3>(mid, tx, width, out);
    case 4: return blend_columns_fixed<4>(mid, tx, width, out);
  }
  constexpr int SHIFT = WEIGHT_BITS + 8;
  for (uint32_t x = 0; x < width; ++x) {
    const uint16_t* p = mid + size_t(tx.first[x]) * 3;
    const int32_t* w = &tx.weights[size_t(x) * tx.stride];
    uint64_t r = 1u << (SHIFT - 1), g = r, b = r;
    for (uint32_t k = 0; k < tx.stride; ++k) {
      r += uint64_t(p[k * 3 + 0]) * uint32_t(w[k]);
      g += uint64_t(p[k * 3 + 1]) * uint32_t(w[k]);
      b += uint64_t(p[k * 3 + 2]) * uint32_t(w[k]);
    }
    out[x * 3 + 0] = uint8_t(std::min<uint64_t>(255, r >> SHIFT));
    out[x * 3 + 1] = uint8_t(std::min<uint64_t>(255, g >> SHIFT));
    out[x * 3 + 2] = uint8_t(std::min<uint64_t>(255, b >> SHIFT));
  }
}

// Vertical pass first, one target row at a time: only one intermediate row is ever held.
// Source rows lie `stride` bytes apart (0: packed).
Image resize_rgb(const uint8_t* source, uint32_t source_width, uint32_t source_height, uint32_t width,
                 uint32_t height, size_t stride = 0) {
  width = std::max<uint32_t>(1, width);
  height = std::max<uint32_t>(1, height);
  Image out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  if (source_width == 0 || source_height == 0) return out;
  const size_t source_row = size_t(source_width) * 3;
  if (stride == 0) stride = source_row;
  if (source_width == width && source_height == height) {
    for (uint32_t y = 0; y < height; ++y) std::copy_n(source + y * stride, source_row, out.rgb.data() + y * source_row);
    return out;
  }
  const Taps tx = make_taps(source_width, width);
  const Taps ty = make_taps(source_height, height);
  std::vector<uint16_t> mid(source_row);
  std::vector<const uint8_t*> rows(ty.stride);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t k = 0; k < ty.stride; ++k) rows[k] = source + size_t(ty.first[y] + k) * stride;
    blend_rows(rows.data(), &ty.weights[size_t(y) * ty.stride], ty.stride, source_row, mid.data());
    blend_columns(mid.data(), tx, width, out.rgb.data() + size_t(y) * width * 3);
  }
  return out;
}

}  // namespace

Image resize_box(const Image& source, uint32_t width, uint32_t height) {
  return resize_rgb(source.rgb.data(), source.width, source.height, width, height);
}

Image resize_rows(const uint8_t* rgb, size_t stride, uint32_t source_width, uint32_t source_height, uint32_t width,
                  uint32_t height) {
  return resize_rgb(rgb, source_width, source_height, width, height, stride);
}

Status check_decoded_size(uint64_t width, uint64_t height) { return check_size(width, height); }

Result<Image> decode_image_within(std::span<const uint8_t> bytes, uint32_t box) {
  if (sniff(bytes) == Format::Jpeg) {
    tjhandle h = decompressor();
    const auto header = TRY(read_jpeg_header(bytes, h));
    const ImageSize target = fit_within(header.width, header.height, box);
    const tjscalingfactor scale = jpeg_scale_for(header, box);
    const uint32_t w = TJSCALED(header.width, scale), hgt = TJSCALED(header.height, scale);
    TRY_VOID(check_size(w, hgt));
    if (w == target.width && hgt == target.height) {
      Image image{w, hgt, std::vector<uint8_t>(size_t(w) * hgt * 3)};
      TRY_VOID(decode_jpeg_into(bytes, h, header, scale, image.rgb.data()));
      return image;
    }
    // Freed as soon as it is sampled down: it is the biggest buffer of the decode.
    auto pixels = std::make_unique_for_overwrite<uint8_t[]>(size_t(w) * hgt * 3);
    TRY_VOID(decode_jpeg_into(bytes, h, header, scale, pixels.get()));
    return resize_rgb(pixels.get(), w, hgt, target.width, target.height);
  }
  Image image = TRY(decode(bytes));
  const ImageSize target = fit_within(image.width, image.height, box);
  if (image.width == target.width && image.height == target.height) return image;
  return resize_box(image, target.width, target.height);
}

namespace {

// Width and height from a PNG's IHDR, which always comes first.
std::optional<ImageSize> png_size(std::span<const uint8_t> b) {
  if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  auto be32 = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; };
  return ImageSize{be32(16), be32(20)};
}

std::optional<ImageSize> tiff_size(std::span<const uint8_t> bytes) {
  install_tiff_handlers();
  TiffMemory memory{bytes};
  TIFF* tif = TIFFClientOpen("image", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                             tiff_map, tiff_unmap);
  tiff_last_error.clear();
  if (!tif) return std::nullopt;
  uint32_t width = 0, height = 0;
  const bool known = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tif);
  if (!known) return std::nullopt;
  return ImageSize{width, height};
}

}  // namespace

size_t decode_peak_bytes(std::span<const uint8_t> bytes, uint32_t box) {
  uint64_t decoded = 0, width = 0, height = 0;
  switch (sniff(bytes)) {
    case Format::Jpeg: {
      auto header = read_jpeg_header(bytes, decompressor());
      if (!header) return 0;
      const tjscalingfactor scale = jpeg_scale_for(*header, box);
      width = uint64_t(header->width);
      height = uint64_t(header->height);
      const uint64_t pixels = uint64_t(TJSCALED(header->width, scale)) * uint64_t(TJSCALED(header->height, scale));
      const bool cmyk = header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK;
      decoded = pixels * (cmyk ? 7 : 3);
      break;
    }
    case Format::Png:
      if (auto size = png_size(bytes)) {
        width = size->width;
        height = size->height;
        decoded = width * height * 4 + height * sizeof(void*);  // RGBA rows, alpha dropped in place
      }
      break;
    case Format::Tiff:
      if (auto size = tiff_size(bytes)) {
        width = size->width;
        height = size->height;
        decoded = width * height * 7;  // the RGBA raster and the RGB copy
      }
      break;
    case Format::Unknown:
      break;
  }
  // Past the pixel cap the decoder refuses it before allocating: nothing to reserve.
  if (decoded == 0 || !check_size(width, height)) return 0;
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

namespace {

struct PngWriteState {
  std::vector<uint8_t> bytes;
  std::string error;
};

void png_write_fail(png_structp png, png_const_charp message) {
  static_cast<PngWriteState*>(png_get_error_ptr(png))->error = message ? message : "PNG encode failed";
  png_longjmp(png, 1);
}

void png_write_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->bytes.insert(state->bytes.end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

bool png_encode_into(PngWriteState& state, const Image& image, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_write_fail, png_quiet);
  if (!png) {
    state.error = "cannot start the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    state.error = "cannot start the PNG encoder";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, png_write_memory, png_flush_nothing);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::vector<uint8_t>> encode_png(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgb.size() < size_t(image.width) * image.height * 3)
    return fail(std::string("cannot encode an empty image"));
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.rgb.data() + size_t(y) * image.width * 3);
  PngWriteState state;
  if (!png_encode_into(state, image, rows)) return fail(state.error);
  return std::move(state.bytes);
}
