/*
 * Checks sizing, turning, scaling and coding of 8-bit RGB images, mostly on tiny pictures whose
 * results can be worked out by hand. Small builders make the source pixels, and results are
 * compared as text, as exact bytes, or within a tolerance where JPEG or rounding may shift a
 * value. Decoders get fixture files, truncated bytes and a forged header, and must answer bad
 * input with a message. The last test ties the pieces together: feeding rows one by one, scaling a
 * whole image and decoding straight to a box must agree to the byte.
 */
#include "media/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Built from the source directory given at compile time, so the tests do not depend on the
// directory they are run from.
const std::filesystem::path FIXTURES = std::filesystem::path(BRACKENFOLD_SOURCE_DIR) / "tests/media/fixtures";

// An image whose pixels are given as one letter each; the letter's code goes into all three
// channels, so layouts can be compared as text.
Image letters(uint32_t width, std::string_view rows) {
  // The height follows from the text, so its length must be a multiple of the width: "abcdef" at
  // width 3 makes two rows.
  Image image{width, uint32_t(rows.size() / width), {}};
  for (char c : rows) image.rgb.insert(image.rgb.end(), {uint8_t(c), uint8_t(c), uint8_t(c)});
  return image;
}

// Reads back the first channel only, which is enough because letters() puts the same code into all
// three. Rows are joined with a slash: two rows of three give "abc/def".
std::string layout(const Image& image) {
  std::string text;
  for (uint32_t y = 0; y < image.height; ++y) {
    if (y) text += '/';
    for (uint32_t x = 0; x < image.width; ++x) text += char(image.pixel(x, y)[0]);
  }
  return text;
}

Image uniform(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  Image image{width, height, {}};
  for (size_t i = 0; i < size_t(width) * height; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
  return image;
}

TEST(FitWithin, RoundsEachSideHalfAwayFromZeroAndAtLeastOne) {
  struct Case {
    uint64_t width, height;
    uint32_t box;
    ImageSize expected;
  };
  // The longer side becomes the box and the other is scaled and rounded, also when that enlarges.
  // 150x91 in 480 scales by 3.2, and 291.2 gives 291; 1000x3 in 500 has a short side of 1.5, which
  // gives 2. For 3000x1 in 480 the short side would be 0.16 and round to nothing, so it is raised
  // to 1.
  const Case cases[] = {
      {6000, 4000, 480, {480, 320}},    {4000, 6000, 480, {320, 480}}, {6000, 4000, 1800, {1800, 1200}},
      {100, 3000, 480, {16, 480}},      {1, 10000, 480, {1, 480}},     {160, 120, 480, {480, 360}},
      {1728, 1152, 1800, {1800, 1200}}, {150, 91, 480, {480, 291}},    {2448, 2448, 480, {480, 480}},
      {1000, 3, 500, {500, 2}},         {1000, 1, 500, {500, 1}},      {3000, 1, 480, {480, 1}},
      {282, 212, 480, {480, 361}},      {6000, 4000, 96, {96, 64}},    {480, 480, 480, {480, 480}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_within(c.width, c.height, c.box), c.expected) << c.width << "x" << c.height << " in " << c.box;
  }
}

TEST(ApplyOrientation, TurnsPixelsForEveryOrientationValue) {
  // a b c
  // d e f
  const Image source = letters(3, "abcdef");
  struct Case {
    int64_t orientation;
    const char* expected;
  };
  // Values outside 1 to 8 leave the picture as it is. 5 to 8 swap the sides: 6 is a quarter turn
  // clockwise, so the left column "ad", read from the bottom, becomes the top row "da".
  const Case cases[] = {
      {1, "abc/def"}, {0, "abc/def"},  {-1, "abc/def"}, {9, "abc/def"},  {2, "cba/fed"},  {3, "fed/cba"},
      {4, "def/abc"}, {5, "ad/be/cf"}, {6, "da/eb/fc"}, {7, "fc/eb/da"}, {8, "cf/be/ad"},
  };
  for (const auto& c : cases) {
    const Image turned = apply_orientation(source, c.orientation);
    EXPECT_EQ(layout(turned), c.expected) << "orientation " << c.orientation;
    // A turn may swap width and height but must neither lose nor add pixels: 2 x 3 x 3 bytes stay
    // 18.
    EXPECT_EQ(turned.rgb.size(), source.rgb.size());
  }
}

TEST(ResizeBox, TargetPixelsAreBlockMeans) {
  // 4x2 -> 2x1: each target pixel is the mean of a 2x2 block.
  Image source{4, 2, {}};
  // Values run row by row: 0, 10, 100, 200 on top and 20, 30, 50, 250 below, so the left block is
  // 0, 10, 20, 30.
  for (uint8_t v : {0, 10, 100, 200, 20, 30, 50, 250}) source.rgb.insert(source.rgb.end(), {v, v, v});
  const Image out = resize_box(source, 2, 1);
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 1u);
  EXPECT_EQ(out.pixel(0, 0)[0], 15);   // (0 + 10 + 20 + 30) / 4
  EXPECT_EQ(out.pixel(1, 0)[0], 150);  // (100 + 200 + 50 + 250) / 4

  // 3 -> 2 columns: the middle source column is shared half and half.
  Image row{3, 1, {}};
  // Each target pixel covers 1.5 source pixels, hence the division by 1.5 in the expected values.
  for (uint8_t v : {0, 90, 240}) row.rgb.insert(row.rgb.end(), {v, v, v});
  const Image two = resize_box(row, 2, 1);
  EXPECT_NEAR(two.pixel(0, 0)[0], 30, 1);   // (0 + 0.5 * 90) / 1.5
  EXPECT_NEAR(two.pixel(1, 0)[0], 190, 1);  // (0.5 * 90 + 240) / 1.5
}

// A flat colour shows weights that do not add up to one: 201 would drift to 200 or 202, and 255
// could wrap round. The sizes cover shrinking, enlarging a single pixel, and shrinking one side
// while the other grows.
TEST(ResizeBox, UniformImagesStayExactAtOddRatios) {
  for (auto [w, h, tw, th] :
       {std::array<uint32_t, 4>{7, 5, 3, 2}, {1000, 997, 480, 479}, {1, 1, 480, 360}, {3, 100, 1, 480}, {5, 5, 5, 1}}) {
    const Image out = resize_box(uniform(w, h, 201, 7, 255), tw, th);
    ASSERT_EQ(out.width, tw);
    ASSERT_EQ(out.height, th);
    for (size_t i = 0; i < out.rgb.size(); i += 3) {
      ASSERT_EQ(out.rgb[i], 201) << w << "x" << h << " -> " << tw << "x" << th;
      ASSERT_EQ(out.rgb[i + 1], 7);
      ASSERT_EQ(out.rgb[i + 2], 255);
    }
  }
}

TEST(ResizeBox, EnlargingInterpolatesBetweenNeighbours) {
  Image source{2, 1, {}};
  for (uint8_t v : {0, 255}) source.rgb.insert(source.rgb.end(), {v, v, v});
  // The centres of the four target pixels fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. The
  // outer two lie beyond the last centres and keep the edge values; the inner two mix to about
  // 63.75 and 191.25.
  const Image out = resize_box(source, 4, 1);
  std::vector<int> values;
  for (uint32_t x = 0; x < 4; ++x) values.push_back(out.pixel(x, 0)[0]);
  EXPECT_EQ(values[0], 0);
  EXPECT_NEAR(values[1], 64, 1);
  EXPECT_NEAR(values[2], 191, 1);
  EXPECT_EQ(values[3], 255);
}

TEST(ImageCodecs, PngRoundTripsExactly) {
  Image source{5, 3, {}};
  // The product wraps modulo 256, and since 37 is odd the 45 bytes are all different, so swapped
  // channels or shifted rows would show. A row is 15 bytes long, which also exposes a decoder that
  // pads rows.
  for (int i = 0; i < 15 * 3; ++i) source.rgb.push_back(uint8_t(i * 37));
  const auto png = encode_png(source);
  ASSERT_TRUE(png) << png.error();
  const auto back = decode_image(*png);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 5u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->rgb, source.rgb);
}

TEST(ImageCodecs, JpegHasNoExifAndDecodesBack) {
  const auto jpeg = encode_jpeg(uniform(40, 30, 200, 40, 40));
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_GE(jpeg->size(), 4u);
  // 0xFF 0xD8 is the marker that starts a JPEG stream.
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  // Scans the whole stream without parsing segments. Compressed scan data cannot raise a false
  // alarm, because JPEG puts a zero byte after a 0xFF that is data.
  for (size_t i = 0; i + 1 < jpeg->size(); ++i) {
    ASSERT_FALSE((*jpeg)[i] == 0xFF && (*jpeg)[i + 1] == 0xE1) << "APP1 (EXIF) segment at " << i;
  }
  const auto back = decode_image(*jpeg);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 40u);
  EXPECT_EQ(back->height, 30u);
  EXPECT_NEAR(back->pixel(20, 15)[0], 200, 3);
  EXPECT_NEAR(back->pixel(20, 15)[1], 40, 3);
}

TEST(ImageCodecs, AlphaIsDroppedAndDeepSamplesReducedTo8Bits) {
  // 16-bit RGBA at a quarter opacity: the colour must come through unblended.
  for (const char* name : {"rgba16.png", "rgba16.tif"}) {
    const auto bytes = read_file_bytes(FIXTURES / name);
    ASSERT_TRUE(bytes) << bytes.error();
    const auto image = decode_image(*bytes);
    ASSERT_TRUE(image) << name << ": " << image.error();
    EXPECT_EQ(image->width, 3u) << name;
    EXPECT_EQ(image->height, 2u) << name;
    // Blended over black at a quarter opacity, 255 would have dropped to about 64. The tolerance
    // on blue leaves room for either way of rounding 16 bits to 8.
    EXPECT_EQ(image->pixel(2, 1)[0], 255) << name;
    EXPECT_EQ(image->pixel(2, 1)[1], 0) << name;
    EXPECT_NEAR(image->pixel(2, 1)[2], 128, 1) << name;
  }
}

TEST(ImageCodecs, CmykJpegDecodesToRgb) {
  const auto bytes = read_file_bytes(FIXTURES / "cmyk.jpg");
  ASSERT_TRUE(bytes) << bytes.error();
  const auto image = decode_image(*bytes);
  ASSERT_TRUE(image) << image.error();
  // The wide bounds ask for a plainly red pixel, since both JPEG and the CMYK conversion shift
  // values a little. Inks mistaken for RGB or read inverted would not give red.
  EXPECT_GT(image->pixel(8, 8)[0], 200);
  EXPECT_LT(image->pixel(8, 8)[1], 60);
  EXPECT_LT(image->pixel(8, 8)[2], 60);
}

TEST(ImageCodecs, BadBytesGiveDecoderMessages) {
  // The lengths are given explicitly where the bytes contain zeros; a plain literal would end at
  // the first one.
  const std::string cases[] = {
      "",                                                  // nothing
      "GIF89a....",                                        // not a kind we decode
      std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10),     // JPEG cut short
      std::string("\x89PNG\r\n\x1A\n\x00\x00", 10),        // PNG cut short
      std::string("II*\x00\x08\x00\x00\x00\xFF\xFF", 10),  // TIFF with a bogus directory
  };
  for (const auto& bytes : cases) {
    const auto image = decode_image(as_bytes(bytes));
    ASSERT_FALSE(image) << "decoded " << bytes.size() << " bytes";
    EXPECT_FALSE(image.error().empty());
    // The decoder that scales while it reads must refuse the same bytes, not return a partly
    // filled picture.
    EXPECT_FALSE(decode_image_within(as_bytes(bytes), 480));
  }
}

TEST(ImageCodecs, HugeClaimedSizeIsRefusedNotAllocated) {
  // A PNG header claiming 100000 x 100000 pixels, and nothing behind it.
  Image tiny = uniform(1, 1, 0, 0, 0);
  auto png = encode_png(tiny);
  ASSERT_TRUE(png);
  // Writes a 32-bit number with its highest byte first, as PNG stores them: 100000 becomes 00 01
  // 86 A0.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*png)[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  // After the 8-byte signature come the header chunk's length and type, 4 bytes each, so the width
  // is at 16 and the height at 20.
  put32(16, 100000);
  put32(20, 100000);
  // The header's CRC no longer matches; libpng only warns for ancillary chunks, so fix it up.
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum covers the chunk's type and its 13 data bytes, offsets 12 to 28, and is stored
  // right after them at 29.
  for (size_t i = 12; i < 29; ++i) {
    crc ^= (*png)[i];
    // Bitwise CRC-32: 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise,
    // so the polynomial is mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(29, ~crc);
  const auto image = decode_image(*png);
  ASSERT_FALSE(image);
  // The message must name the size. Any other error could come from the missing picture data and
  // would not show that the header alone was enough to refuse it.
  EXPECT_NE(image.error().find("too large"), std::string::npos) << image.error();
}

TEST(ImageCodecs, ReadFileBytesReportsTheSystemError) {
  const auto missing = read_file_bytes("/nonexistent/brackenfold/file.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace

TEST(ResizeBox, RowByRowSamplingMatchesTheWholePicture) {
  // A picture with detail in every row and column, sampled down and up by odd ratios.
  Image source{997, 613, {}};
  for (uint32_t y = 0; y < source.height; ++y)
    for (uint32_t x = 0; x < source.width; ++x)
      source.rgb.insert(source.rgb.end(), {uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 13 + x / 3)});
  const auto png = encode_png(source);
  ASSERT_TRUE(png) << png.error();
  // The boxes reach from a single pixel over slight shrinking (612) and the unchanged size (997)
  // to enlarging (1800, which gives 1800x1107).
  for (uint32_t box : {1u, 17u, 480u, 612u, 997u, 1800u}) {
    const ImageSize size = fit_within(source.width, source.height, box);
    RowSampler sampler(source.width, source.height, size.width, size.height);
    // Rows go in from top to bottom, one call for each source row, before finish() consumes the
    // sampler.
    for (uint32_t y = 0; y < source.height; ++y) sampler.add_row(source.rgb.data() + size_t(y) * source.width * 3);
    const Image rows = std::move(sampler).finish();
    const Image whole = resize_box(source, size.width, size.height);
    EXPECT_EQ(rows.rgb, whole.rgb) << "box " << box;
    const auto decoded = decode_image_within(*png, box);
    ASSERT_TRUE(decoded) << decoded.error();
    // PNG loses nothing, so this decode starts from the same pixels and may be held to exact
    // equality.
    EXPECT_EQ(decoded->rgb, whole.rgb) << "box " << box;
  }
}
