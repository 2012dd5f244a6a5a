/*
 * Recognises HEIF data, reads the size of its primary image and decodes that image into a box
 * through libheif. Both the size query and the decode first open a context and a handle on the
 * primary image, held by owners that free them on every return path. The decode then checks the
 * claimed size, asks for interleaved RGB and samples libheif's own buffer down.
 */
#include "media/heif_image.h"

#include <libheif/heif.h>

#include <memory>
#include <string>

namespace {

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The message is copied into a string at once, so it outlives the context that reported it.
Status check(heif_error error) {
  if (error.code == heif_error_Ok) return {};
  return fail(std::string(error.message && *error.message ? error.message : "HEIF decode failed"));
}

// Members are destroyed in reverse order, so the handle is released before its context. The
// caller's bytes must outlive this object.
struct Primary {
  std::unique_ptr<heif_context, ContextFree> context;
  std::unique_ptr<heif_image_handle, HandleRelease> handle;
};

// The bytes stay the caller's: libheif reads them in place.
Result<Primary> open_primary(std::span<const uint8_t> bytes) {
  Primary primary;
  primary.context.reset(heif_context_alloc());
  if (!primary.context) return fail(std::string("cannot start the HEIF decoder"));
  TRY_VOID(
      check(heif_context_read_from_memory_without_copy(primary.context.get(), bytes.data(), bytes.size(), nullptr)));
  heif_image_handle* handle = nullptr;
  TRY_VOID(check(heif_context_get_primary_image_handle(primary.context.get(), &handle)));
  primary.handle.reset(handle);
  return primary;
}

}  // namespace

bool is_heif(std::span<const uint8_t> bytes) {
  // Capping the length at 64 keeps the cast to int from overflowing on huge input; the file type
  // stands at the very start.
  return bytes.size() >= 12 &&
         heif_check_filetype(bytes.data(), int(std::min<size_t>(bytes.size(), 64))) == heif_filetype_yes_supported;
}

Result<ImageSize> heif_image_size(std::span<const uint8_t> bytes) {
  const Primary primary = TRY(open_primary(bytes));
  // The size as shown: after the file's rotation and cropping.
  return ImageSize{uint32_t(std::max(0, heif_image_handle_get_width(primary.handle.get()))),
                   uint32_t(std::max(0, heif_image_handle_get_height(primary.handle.get())))};
}

Result<Image> decode_heif_within(std::span<const uint8_t> bytes, uint32_t box) {
  const Primary primary = TRY(open_primary(bytes));
  // Runs before libheif decodes any pixels. A negative side becomes 0, which is refused as having
  // no pixels, rather than a huge unsigned number.
  TRY_VOID(check_decoded_size(std::max(0, heif_image_handle_get_width(primary.handle.get())),
                              std::max(0, heif_image_handle_get_height(primary.handle.get()))));
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return fail(std::string("cannot start the HEIF decoder"));
  // irot, imir and clap are applied (the default); deeper samples come down to 8 bits and
  // alpha is dropped by asking for interleaved RGB.
  options->ignore_transformations = 0;
  options->convert_hdr_to_8bit = 1;
  heif_image* decoded = nullptr;
  TRY_VOID(check(heif_decode_image(primary.handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                   options.get())));
  std::unique_ptr<heif_image, ImageRelease> image(decoded);
  int stride = 0;
  const uint8_t* rgb = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  // The stride counts bytes and may include padding: a row 100 pixels wide needs at least 300.
  if (!rgb || width <= 0 || height <= 0 || stride < width * 3) return fail(std::string("HEIF image has no pixels"));
  const ImageSize target = fit_within(uint32_t(width), uint32_t(height), box);
  // Samples straight from libheif's buffer, which image keeps alive until the result is built.
  return resize_rows(rgb, size_t(stride), uint32_t(width), uint32_t(height), target.width, target.height);
}
