/*
 * Decodes PNG bytes from memory into a RowTarget, estimates what such a decode takes, and encodes
 * an RGB image back to PNG. In both directions libpng gets a state struct that serves as its
 * source or sink of bytes and as the place for its error text. The fail callbacks store that text
 * and jump back to the setjmp of the running decode or encode, which frees the libpng structs and
 * returns false. The public functions own the state and the buffers, so these outlive the jump and
 * are released normally.
 */
#include <png.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "media/image_decoders.h"

namespace {

struct PngReadState {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
  std::string error;
};

// libpng requires that its error callback does not return, hence the jump. The text is stored in
// the state first, because the state outlives the png struct.
void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  state->error = message ? message : "PNG decode failed";
  png_longjmp(png, 1);
}

// Swallows warnings for both reading and writing; libpng would otherwise print them to stderr.
void png_quiet(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  // The offset never passes the size, so the subtraction cannot wrap: with 100 bytes and offset
  // 90, a request for 10 succeeds and one for 11 fails. png_error does not return, so the copy is
  // not reached then.
  if (state->bytes.size() - state->offset < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, state->bytes.data() + state->offset, length);
  state->offset += length;
}

// Buffers of one decode, owned outside the libpng part.
struct PngBuffers {
  std::vector<uint8_t> row;            // one row, for a picture stored in rows
  std::unique_ptr<uint8_t[]> picture;  // the whole picture, for an interlaced one
  std::vector<png_bytep> rows;
};

// The libpng part is kept free of objects with destructors between setjmp and longjmp. Rows go
// to `target` as they are decoded; only an interlaced picture, whose passes each cover the
// whole of it, is held whole, in memory that is touched (and so taken) as the passes fill it.
bool png_decode_into(PngReadState& state, PngBuffers& buffers, RowTarget& target) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);  // does nothing without a struct
    state.error = "cannot start the PNG decoder";
    return false;
  }
  // A libpng error in the calls below lands here, with its text already in the state. Both
  // pointers are set before setjmp and not changed until they are destroyed, so they still hold
  // their values after a jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, png_read_memory);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  if (auto size = target.begin(width, height); !size) {
    state.error = size.error();
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The transforms bring palette, grey and 16-bit pictures to 8-bit RGB and drop alpha without
  // blending. They must be set before png_read_update_info, which makes the channel count and row
  // size checked below describe the converted rows.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (bit_depth == 16) png_set_scale_16(png);
  png_set_strip_alpha(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if (png_get_channels(png, info) != 3 || row_bytes != size_t(width) * 3) {
    state.error = "unsupported PNG pixel layout";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (passes == 1) {
    // One buffer serves all the rows: what add_row is given lasts only until the next read.
    buffers.row.resize(row_bytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, buffers.row.data(), nullptr);
      target.add_row(buffers.row.data());
    }
  } else {
    buffers.picture = std::make_unique_for_overwrite<uint8_t[]>(row_bytes * height);
    buffers.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) buffers.rows[y] = buffers.picture.get() + y * row_bytes;
    // Runs all the interlace passes over the row pointers; rows are handed on only afterwards, as
    // later passes still fill them in.
    png_read_image(png, buffers.rows.data());
    for (png_uint_32 y = 0; y < height; ++y) target.add_row(buffers.rows[y]);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<Image> decode_png(std::span<const uint8_t> bytes, RowTarget target) {
  PngReadState state{bytes};
  PngBuffers buffers;
  if (!png_decode_into(state, buffers, target)) return fail(state.error);
  return std::move(target).finish();
}

DecodeEstimate estimate_png(std::span<const uint8_t> b, uint32_t box) {
  // Width, height and interlacing from the IHDR, which always comes first.
  if (b.size() < 29 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return {};
  // PNG integers are big-endian: the bytes 0, 0, 1, 44 give 300.
  auto be32 = [&](size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  };
  const uint64_t width = be32(16), height = be32(20);
  const bool interlaced = b[28] != 0;
  // libpng's rows (up to 16-bit RGBA, the current and the previous one) and ours.
  const uint64_t rows = width * 8 * 2 + width * 3;
  // An interlaced 4000 x 3000 picture adds 36,000,000 bytes of pixels and, with 8-byte pointers,
  // 24,000 for the row table.
  const uint64_t picture = interlaced ? width * height * 3 + height * sizeof(void*) : 0;
  return {width, height, rows + picture + sampler_bytes(width, height, box)};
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
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);  // does nothing without a struct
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
  // The rows point straight into the image, which is packed without padding: at width 100, row 2
  // starts at byte 600. The const_cast only satisfies libpng's parameter type.
  for (uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.rgb.data() + size_t(y) * image.width * 3);
  PngWriteState state;
  if (!png_encode_into(state, image, rows)) return fail(state.error);
  return std::move(state.bytes);
}
