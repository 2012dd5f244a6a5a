/*
 * Decodes TIFF bytes from memory into a RowTarget and estimates the memory such a decode takes.
 * libtiff reads through callbacks over a TiffMemory, which must outlive the open TIFF. Decoding
 * and estimating share one plan, made from the tags, that chooses between reading scanline by
 * scanline and going through libtiff's RGBA reader in bands. Either way the target is begun once
 * with the size and then given 8-bit RGB rows from top to bottom. libtiff's error text is
 * collected per thread and becomes the message of a failed Result.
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

// libtiff's handlers are process-wide, so the text is kept per thread: decodes running at the same
// time don't see each other's errors.
thread_local std::string tiff_last_error;

void tiff_error_handler(const char* module, const char* format, va_list args) {
  char text[512];
  // vsnprintf cuts a longer message at 511 characters and still terminates it.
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
  // A seek may have gone past the end; that reads as zero bytes, and the test also keeps the
  // subtraction below from wrapping.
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
  // toff_t is unsigned, so a step backwards arrives as a huge number and the addition wraps to the
  // right place: from 100, a move of -10 gives 90.
  m->offset = base + offset;
  return m->offset;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t fd) { return static_cast<TiffMemory*>(fd)->bytes.size(); }

// Takes the stored text and clears it, so that a later failure on this thread doesn't repeat it.
std::string tiff_error(std::string_view fallback) {
  std::string message = tiff_last_error.empty() ? std::string(fallback) : tiff_last_error;
  tiff_last_error.clear();
  return message;
}

}  // namespace

namespace {

struct TiffCloser {
  TIFF* t;
  ~TiffCloser() { TIFFClose(t); }
};

TIFF* open_tiff(TiffMemory& memory) {
  // "r" opens for reading and "m" turns memory mapping off, which is why no map and unmap
  // callbacks are given.
  return TIFFClientOpen("image", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, nullptr,
                        nullptr);
}

// How a TIFF is read: the 8- and 16-bit RGB and grey ones stored in strips scanline by
// scanline, in order, so that even one compressed strip of the whole picture is never held; the
// others through libtiff's RGBA reader one band (a strip, or a row of tiles) at a time.
struct TiffPlan {
  uint32_t width = 0, height = 0;
  bool scanlines = false;
  uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  uint32_t band_rows = 0;
  uint64_t library_bytes = 0;  // libtiff's own: the raw strip or tile, and a band's decoded one
};

// The largest compressed strip or tile, which libtiff reads whole; never more than the file.
uint64_t largest_raw_chunk(TIFF* tif) {
  const bool tiled = TIFFIsTiled(tif);
  uint64_t* counts = nullptr;
  if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return 0;
  const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t largest = 0;
  for (uint32_t i = 0; i < n; ++i) largest = std::max(largest, counts[i]);
  // The counts come from the file and may claim anything, so the file's size caps them.
  return std::min<uint64_t>(largest, tiff_size(TIFFClientdata(tif)));
}

TiffPlan plan_tiff(TIFF* tif) {
  TiffPlan plan;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &plan.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &plan.height);
  uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &plan.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &plan.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // This tag has no default in libtiff, so a file without it is taken as min-is-white.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &plan.photometric)) plan.photometric = PHOTOMETRIC_MINISWHITE;
  const bool tiled = TIFFIsTiled(tif);
  const bool colour = plan.photometric == PHOTOMETRIC_RGB && plan.samples >= 3;
  const bool grey =
      (plan.photometric == PHOTOMETRIC_MINISBLACK || plan.photometric == PHOTOMETRIC_MINISWHITE) && plan.samples >= 1;
  // Scanlines need whole pixels side by side in strips, with samples of 8 or 16 bits. Tiles,
  // separate planes, palettes, other bit depths and both JPEG compressions go to the band reader.
  plan.scanlines = !tiled && (plan.bits == 8 || plan.bits == 16) && planar == PLANARCONFIG_CONTIG && (colour || grey) &&
                   compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG;
  if (plan.scanlines) {
    plan.library_bytes = largest_raw_chunk(tif);
    return plan;
  }
  if (tiled) {
    uint32_t tile_length = 0;
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_length);
    plan.band_rows = tile_length;
    plan.library_bytes = uint64_t(std::max<tmsize_t>(TIFFTileSize(tif), 0)) + largest_raw_chunk(tif);
  } else {
    uint32_t rows_per_strip = plan.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    plan.band_rows = rows_per_strip;
    plan.library_bytes = uint64_t(std::max<tmsize_t>(TIFFStripSize(tif), 0)) + largest_raw_chunk(tif);
  }
  // Without a rows-per-strip tag libtiff reports 4294967295, meaning one strip for everything; for
  // a height of 1000 this becomes 1000. The lower bound of 1 keeps the loop in read_bands
  // advancing, and the inner max keeps the clamp's bounds in order when the height is 0.
  plan.band_rows = std::clamp<uint32_t>(plan.band_rows, 1, std::max<uint32_t>(1, plan.height));
  return plan;
}

Status read_scanlines(TIFF* tif, const TiffPlan& plan, RowTarget& target) {
  const tmsize_t size = TIFFScanlineSize(tif);
  const uint64_t sample_bytes = plan.bits / 8;
  // The loops below index width * samples values in each line, so a shorter scanline is refused
  // first: 100 pixels of three 16-bit samples need 600 bytes.
  if (size <= 0 || uint64_t(size) < uint64_t(plan.width) * plan.samples * sample_bytes)
    return fail(tiff_error("cannot decode TIFF"));
  // 16-bit samples are in this machine's byte order once read; a uint16_t row keeps them aligned.
  std::vector<uint16_t> line((static_cast<size_t>(size) + 1) / 2);
  std::vector<uint8_t> rgb(size_t(plan.width) * 3);
  const bool grey = plan.photometric != PHOTOMETRIC_RGB;
  const uint8_t flip = plan.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(line.data());
  // Scales 16 bits to 8 with rounding: 65535 gives 255 and 32768 gives 128. The XOR with 255
  // equals 255 - v, which turns a min-is-white 0 into white.
  auto sample = [&](size_t i) -> uint8_t {
    return uint8_t((plan.bits == 16 ? (line[i] + 128u) / 257u : bytes[i]) ^ flip);
  };
  for (uint32_t y = 0; y < plan.height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return fail(tiff_error("cannot decode TIFF"));
    for (uint32_t x = 0; x < plan.width; ++x) {
      // Extra samples (alpha) are dropped, not blended.
      const size_t at = size_t(x) * plan.samples;
      rgb[x * 3 + 0] = sample(at);
      rgb[x * 3 + 1] = sample(grey ? at : at + 1);
      rgb[x * 3 + 2] = sample(grey ? at : at + 2);
    }
    target.add_row(rgb.data());
  }
  return {};
}

Status read_bands(TIFF* tif, const TiffPlan& plan, RowTarget& target) {
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) return fail(message[0] ? std::string(message) : tiff_error("unsupported TIFF"));
  TIFFRGBAImage reader;
  if (!TIFFRGBAImageBegin(&reader, tif, 0, message))
    return fail(message[0] ? std::string(message) : tiff_error("unsupported TIFF"));
  // Declared only after Begin has succeeded, so that each return from here on ends the reader.
  struct ReaderEnd {
    TIFFRGBAImage* r;
    ~ReaderEnd() { TIFFRGBAImageEnd(r); }
  } reader_end{&reader};
  TRY_VOID(target.begin(reader.width, reader.height));
  // Rows as stored: the orientation is the caller's to apply, as for every other format.
  reader.req_orientation = reader.orientation;
  const uint32_t width = reader.width, height = reader.height;
  // libtiff multiplies unassociated alpha into the colour; undo it, as alpha is dropped here,
  // not blended (exact for opaque pixels, to within rounding for the others).
  const bool unmultiply = reader.alpha == EXTRASAMPLE_UNASSALPHA;
  std::vector<uint32_t> band;
  std::vector<uint8_t> rgb(size_t(width) * 3);
  // Each band starts on a strip or tile-row boundary, and the last may be shorter: height 1000 in
  // bands of 256 starts at 0, 256, 512 and 768, with 232 rows left for the last.
  for (uint32_t top = 0; top < height; top += plan.band_rows) {
    const uint32_t rows = std::min(plan.band_rows, height - top);
    band.resize(size_t(width) * rows);
    reader.row_offset = int(top);
    reader.col_offset = 0;
    if (!TIFFRGBAImageGet(&reader, band.data(), width, rows)) return fail(tiff_error("cannot decode TIFF"));
    for (uint32_t y = 0; y < rows; ++y) {
      const uint32_t* row = band.data() + size_t(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t abgr = row[x];
        uint32_t r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr);
        const uint32_t a = TIFFGetA(abgr);
        // Divides by alpha with rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199. Alpha 0
        // would divide by zero and has no colour left to recover, while 255 changes nothing. The
        // min caps a component that is larger than its alpha.
        if (unmultiply && a != 0 && a != 255) {
          r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
          g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
          b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        }
        rgb[x * 3 + 0] = uint8_t(r);
        rgb[x * 3 + 1] = uint8_t(g);
        rgb[x * 3 + 2] = uint8_t(b);
      }
      target.add_row(rgb.data());
    }
  }
  return {};
}

}  // namespace

Result<Image> decode_tiff(std::span<const uint8_t> bytes, RowTarget target) {
  install_tiff_handlers();
  // Drops text left by earlier work on this thread, which a failure here could otherwise report as
  // its own.
  tiff_last_error.clear();
  TiffMemory memory{bytes};
  TIFF* tif = open_tiff(memory);
  if (!tif) return fail(tiff_error("cannot read TIFF header"));
  TiffCloser closer{tif};
  const TiffPlan plan = plan_tiff(tif);
  if (plan.scanlines) {
    // The band path begins the target itself, with the size the RGBA reader reports.
    TRY_VOID(target.begin(plan.width, plan.height));
    TRY_VOID(read_scanlines(tif, plan, target));
  } else {
    TRY_VOID(read_bands(tif, plan, target));
  }
  return std::move(target).finish();
}

DecodeEstimate estimate_tiff(std::span<const uint8_t> bytes, uint32_t box) {
  install_tiff_handlers();
  TiffMemory memory{bytes};
  TIFF* tif = open_tiff(memory);
  tiff_last_error.clear();
  if (!tif) return {};
  TiffCloser closer{tif};
  const TiffPlan plan = plan_tiff(tif);
  if (plan.width == 0 || plan.height == 0) return {};
  // A band holds 4 bytes a pixel plus one RGB row of 3: width 1000 with 16-row bands gives 1000 *
  // 67 = 67,000 bytes.
  const uint64_t rows =
      plan.scanlines ? uint64_t(plan.width) * 3 : uint64_t(plan.width) * (uint64_t(plan.band_rows) * 4 + 3);
  return {plan.width, plan.height, plan.library_bytes + rows + sampler_bytes(plan.width, plan.height, box)};
}
