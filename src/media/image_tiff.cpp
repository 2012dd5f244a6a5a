/*
 * Decodes TIFF bytes to packed RGB through libtiff's RGBA reader, and estimates the memory that
 * takes. libtiff sees the bytes as a file through the callbacks here, which share a TiffMemory
 * holding the read position. Its error handler has no link to a particular call, so messages go
 * through a per-thread string that is cleared before a decode and emptied when reported.
 */
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "media/image_decoders.h"

namespace {

thread_local std::string tiff_last_error;

// A later message replaces an earlier one, and text beyond 511 characters is cut off.
void tiff_error_handler(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  tiff_last_error = module && *module ? std::string(module) + ": " + text : std::string(text);
}

// The handlers are global to the process, so they are set once, whichever thread comes first.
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
  // A seek may leave the offset past the end; testing that first keeps the subtraction below from
  // wrapping.
  if (size <= 0 || m->offset >= m->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(size), m->bytes.size() - m->offset);
  std::memcpy(out, m->bytes.data() + m->offset, n);
  m->offset += n;
  return tmsize_t(n);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }

// Offsets are unsigned, so a step back arrives wrapped and the addition wraps it back: from 100, a
// step of -10 gives 90.
toff_t tiff_seek(thandle_t fd, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(fd);
  uint64_t base = whence == SEEK_CUR ? m->offset : whence == SEEK_END ? m->bytes.size() : 0;
  m->offset = base + offset;
  return m->offset;
}

// Nothing to release: the caller owns the bytes, and TiffMemory lives on its stack.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t fd) { return static_cast<TiffMemory*>(fd)->bytes.size(); }

std::string tiff_error(std::string_view fallback) {
  std::string message = tiff_last_error.empty() ? std::string(fallback) : tiff_last_error;
  tiff_last_error.clear();
  return message;
}

}  // namespace

Result<Image> decode_tiff(std::span<const uint8_t> bytes) {
  install_tiff_handlers();
  tiff_last_error.clear();
  TiffMemory memory{bytes};
  // The "m" turns off memory mapping, so the two map callbacks can be null. The handle keeps a
  // pointer to memory, which must outlive it.
  TIFF* tif = TIFFClientOpen("image", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                             nullptr, nullptr);
  if (!tif) return fail(tiff_error("cannot read TIFF header"));
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};

  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) return fail(message[0] ? std::string(message) : tiff_error("unsupported TIFF"));
  TIFFRGBAImage reader;
  // The 0 tells libtiff not to stop at the first strip or tile it fails to read.
  if (!TIFFRGBAImageBegin(&reader, tif, 0, message))
    return fail(message[0] ? std::string(message) : tiff_error("unsupported TIFF"));
  // Declared after closer so that it is destroyed first: the reader has to end before its TIFF is
  // closed.
  struct ReaderEnd {
    TIFFRGBAImage* r;
    ~ReaderEnd() { TIFFRGBAImageEnd(r); }
  } reader_end{&reader};

  const uint32_t width = reader.width, height = reader.height;
  // Has to pass before the raster and the RGB copy are allocated.
  TRY_VOID(check_decoded_size(width, height));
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
    // Alpha 0 has no colour to recover and would divide by zero; 255 changes nothing. Otherwise, a
    // stored 100 at alpha 128 becomes (25500 + 64) / 128 = 199, and the cap catches rounding above
    // 255.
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

DecodeEstimate estimate_tiff(std::span<const uint8_t> bytes) {
  install_tiff_handlers();
  TiffMemory memory{bytes};
  TIFF* tif = TIFFClientOpen("image", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                             nullptr, nullptr);
  // A failed open may have left a message that nobody reports here.
  tiff_last_error.clear();
  if (!tif) return {};
  uint32_t width = 0, height = 0;
  // Only the directory is read, no pixels; if either size is missing, the estimate is empty.
  const bool known = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tif);
  if (!known) return {};
  return {width, height, uint64_t(width) * height * 7};  // the RGBA raster and the RGB copy
}
