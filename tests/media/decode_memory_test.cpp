// What decoding takes from memory: a header claims a size, but buffers grow with what is
// decoded, and the budget counts what a decode really holds (the coefficients of a progressive
// JPEG too). Peaks are measured in a child process, so nothing else of the test run counts.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/decode_budget.h"
#include "media/image.h"
#include "media/thumbnails.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

constexpr size_t MiB = size_t(1) << 20;

// A sanitizer's shadow memory grows with every byte a decode touches: the peak resident size
// then says nothing of the decodes, and only what the decoders report is checked.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool RESIDENT_SIZE_SHOWS_DECODES = false;
#else
constexpr bool RESIDENT_SIZE_SHOWS_DECODES = true;
#endif

long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return -1;
}

// Runs `work` in a child process; how far its peak resident size grew meanwhile, in MB (-1
// when the child did not end well).
long peak_growth_mb(const std::function<void()>& work) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peak_resident_kb();
    work();
    const long grown = (peak_resident_kb() - before) / 1024;
    const bool written = ::write(report[1], &grown, sizeof grown) == sizeof grown;
    ::_exit(written ? 0 : 1);
  }
  ::close(report[1]);
  long grown = -1;
  if (::read(report[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grown : -1;
}

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

void put_chunk(std::string& out, const std::string& type, const std::string& data) {
  put_be32(out, uint32_t(data.size()));
  out += type + data;
  put_be32(out, crc32_of(type + data));
}

// A PNG of a header claiming 16384 x 16384 RGB, a few bytes of (empty) image data, and its end.
std::string claiming_png(bool interlaced) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_be32(header, 16384);
  put_be32(header, 16384);
  header += std::string("\x08\x02\x00\x00", 4) + char(interlaced ? 1 : 0);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  put_chunk(png, "IEND", "");
  return png;
}

void put_le16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
void put_le32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(char((v >> shift) & 0xFF));
}

// A little-endian TIFF whose one directory claims 16384 x 16384 pixels of `bits` per sample
// RGB in one strip, with a strip of a few bytes.
std::string claiming_tiff(uint16_t bits, uint16_t compression) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const uint32_t bits_at = 8 + 2 + 11 * 12 + 4, strip_at = bits_at + 6;
  const std::vector<Entry> entries = {
      {256, 4, 1, 16384}, {257, 4, 1, 16384},    {258, 3, 3, bits_at}, {259, 3, 1, compression},
      {262, 3, 1, 2},     {273, 4, 1, strip_at}, {277, 3, 1, 3},       {278, 4, 1, 16384},
      {279, 4, 1, 16},    {284, 3, 1, 1},        {339, 3, 1, 1},
  };
  std::string tiff("II*\0", 4);
  put_le32(tiff, 8);
  put_le16(tiff, uint16_t(entries.size()));
  for (const Entry& e : entries) {
    put_le16(tiff, e.tag);
    put_le16(tiff, e.type);
    put_le32(tiff, e.count);
    if (e.type == 3 && e.count == 1) {
      put_le16(tiff, uint16_t(e.value));
      put_le16(tiff, 0);
    } else {
      put_le32(tiff, e.value);
    }
  }
  put_le32(tiff, 0);
  for (int i = 0; i < 3; ++i) put_le16(tiff, bits);
  tiff += std::string(16, '\0');
  return tiff;
}

// A black RGB TIFF in one LZW strip: a few hundred kB that decode to width x height x 3 bytes.
void write_lzw_tiff(const fs::path& path, uint32_t width, uint32_t height) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<uint8_t> row(size_t(width) * 3, 0);
  for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  TIFFClose(tif);
}

// A black progressive greyscale JPEG, written by TurboJPEG.
void write_progressive_jpeg(const fs::path& path, int width, int height) {
  tjhandle h = tjInitCompress();
  ASSERT_TRUE(h);
  std::vector<uint8_t> pixels(size_t(width) * height, 0);
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(
      tjCompress2(h, pixels.data(), width, 0, height, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 75, TJFLAG_PROGRESSIVE), 0)
      << tjGetErrorStr2(h);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
  tjFree(jpeg);
  tjDestroy(h);
}

}  // namespace

TEST(DecodeMemory, AHeaderClaimingAHugePictureTakesOnlyWhatIsDecoded) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"PNG", claiming_png(false)},
      {"interlaced PNG", claiming_png(true)},
      {"8-bit TIFF", claiming_tiff(8, COMPRESSION_NONE)},
      {"8-bit LZW TIFF", claiming_tiff(8, COMPRESSION_LZW)},
      {"16-bit TIFF", claiming_tiff(16, COMPRESSION_NONE)},
      {"16-bit LZW TIFF", claiming_tiff(16, COMPRESSION_LZW)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 300u);
    bool failed_whole = false, failed_within = false;
    const long grown = peak_growth_mb([&] {
      failed_whole = !decode_image(as_bytes(c.bytes));
      failed_within = !decode_image_within(as_bytes(c.bytes), PREVIEW_SIZE);
      if (!failed_whole || !failed_within) ::_exit(2);
    });
    // 16384 x 16384 would be 768 MB as RGB.
    EXPECT_GE(grown, 0) << "a decode of the crafted file succeeded, or the child died";
    if (RESIDENT_SIZE_SHOWS_DECODES) {
      EXPECT_LT(grown, 48) << "the peak grew by " << grown << " MB";
    }
  }
}

TEST(DecodeMemory, ALargeLzwTiffInOneStripIsDecodedRowByRow) {
  TempDir dir;
  const fs::path file = dir.path() / "one-strip.tif";
  write_lzw_tiff(file, 8192, 8192);
  ASSERT_LT(fs::file_size(file), 2 * MiB);
  const auto bytes = *read_file_bytes(file);
  const long grown = peak_growth_mb([&] {
    const auto image = decode_image_within(bytes, PREVIEW_SIZE);
    if (!image || image->width != PREVIEW_SIZE || image->pixel(100, 100)[0] != 0) ::_exit(2);
  });
  ASSERT_GE(grown, 0) << "the preview decode failed";
  // The picture is 192 MB as RGB; its preview under 10 MB.
  if (RESIDENT_SIZE_SHOWS_DECODES) {
    EXPECT_LT(grown, 48) << "the peak grew by " << grown << " MB";
  }
  EXPECT_LT(decode_peak_bytes(bytes, PREVIEW_SIZE), 48 * MiB);
}

TEST(DecodeMemory, ProgressiveJpegsAreBudgetedWithTheirCoefficients) {
  TempDir dir;
  const fs::path file = dir.path() / "progressive.jpg";
  write_progressive_jpeg(file, 8192, 8192);
  ASSERT_LT(fs::file_size(file), 4 * MiB);
  const auto bytes = *read_file_bytes(file);
  // 1024 x 1024 blocks of 64 two-byte coefficients: 128 MB, whatever the output scale.
  const size_t coefficients = size_t(8192 / 8) * (8192 / 8) * 128;
  EXPECT_GE(decode_peak_bytes(bytes, PREVIEW_SIZE), coefficients);

  // Six previews at once under a budget with room for one: they take turns.
  const size_t budget = 192 * MiB;
  const long grown = peak_growth_mb([&] {
    decode_budget().set_limits(budget, 4096 * MiB);
    std::vector<std::thread> previews;
    std::atomic<int> failures{0};
    for (int i = 0; i < 6; ++i)
      previews.emplace_back([&] {
        if (!extract_preview(file, 1)) ++failures;
      });
    for (auto& t : previews) t.join();
    if (failures) ::_exit(2);
  });
  ASSERT_GE(grown, 0) << "a preview failed";
  if (RESIDENT_SIZE_SHOWS_DECODES) {
    EXPECT_LT(grown, long(budget / MiB) + 48) << "the peak grew by " << grown << " MB";
  }
}

TEST(DecodeMemory, ADecodeOverAQuarterOfTheMachineIsRefused) {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
  ASSERT_GT(pages, 0);
  const size_t quarter = size_t(pages) * size_t(page) / 4;
  // Only counted, never allocated: the budget refuses before any decode starts.
  auto refused = decode_budget().reserve(quarter + MiB);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("image too large to decode")) << refused.error();
  // Just within it, one decode alone is let in.
  auto alone = decode_budget().reserve(quarter - MiB);
  EXPECT_TRUE(alone) << alone.error();
}
