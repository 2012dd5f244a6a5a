// HEIF/HEIC pictures (the format of most phone photos) decoded with libheif, for files whose
// embedded images ExifTool cannot extract.
//
// Thread-safe; every failure comes back as libheif's own message text.
#pragma once

#include <span>

#include "media/image.h"

// True when the bytes begin as a HEIF file that libheif can decode.
bool is_heif(std::span<const uint8_t> bytes);

// The width and height of the primary image as shown, without decoding its pixels.
Result<ImageSize> heif_image_size(std::span<const uint8_t> bytes);

// The primary image decoded to 8-bit RGB and scaled to fit_within(box) with the box sampler.
// The file's own rotation, mirroring and cropping are applied, so the picture comes out
// upright: the EXIF orientation that such files carry as well must not be applied again.
Result<Image> decode_heif_within(std::span<const uint8_t> bytes, uint32_t box);
