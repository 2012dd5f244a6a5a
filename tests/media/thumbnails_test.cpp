/*
 * Tests how thumbnails and previews are made from photo files, first through the functions and
 * then through the get_thumbnail and get_preview commands. A render waits for a permit from a
 * shared gate, finds a picture by the kind of file, turns it by the orientation the caller gives
 * and leaves a JPEG at its destination; a preview comes back as bytes. Direct kinds are decoded
 * themselves, while other files such as raw ones go through ExifTool. Tests on real photos are
 * skipped without the sample corpus, and those that fill the gate or change the memory budget put
 * it back, since the process shares both.
 */
#include "media/thumbnails.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/media_commands.h"
#include "exiftool/runner.h"
#include "media/decode_budget.h"
#include "media/image.h"
#include "media/thumbnail_cache.h"
#include "support/test_support.h"
#include "util/fnv.h"

namespace fs = std::filesystem;
using testing_support::corpus_dir;
using testing_support::TempDir;

namespace {

// Reports a failure and returns an empty image instead of stopping, so a caller's size comparison
// against 0x0 fails too.
Image decode_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  EXPECT_TRUE(bytes) << path << ": " << bytes.error();
  if (!bytes) return {};
  auto image = decode_image(*bytes);
  EXPECT_TRUE(image) << path << ": " << image.error();
  return image ? std::move(*image) : Image{};
}

// Colour name of the pixel at a fraction of the image's width and height.
std::string colour_at(const Image& image, double fx, double fy) {
  // The fractions must stay below 1, or the position would lie outside the picture. At 480 pixels,
  // 0.25 reads column 120 and 0.75 column 360.
  const uint8_t* p = image.pixel(uint32_t(fx * image.width), uint32_t(fy * image.height));
  auto hi = [](uint8_t v) { return v > 180; };
  auto lo = [](uint8_t v) { return v < 80; };
  if (hi(p[0]) && hi(p[1]) && hi(p[2])) return "white";
  if (hi(p[0]) && lo(p[1]) && lo(p[2])) return "red";
  if (lo(p[0]) && hi(p[1]) && lo(p[2])) return "green";
  if (lo(p[0]) && lo(p[1]) && hi(p[2])) return "blue";
  // Channels between 80 and 180 count as neither high nor low, so a blurred or mixed pixel is
  // reported with its numbers instead of being taken for the nearest colour.
  return "other(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + ")";
}

bool has_exif_segment(std::span<const uint8_t> jpeg) {
  // Comparing i + 1 with the size keeps an empty span from wrapping round, as size() - 1 would.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xE1) return true;
  return false;
}

// Matches the ".jpg.tmp-" part that thumbnail_temp_path puts into a name. Only the directory
// itself is searched, not its subfolders.
std::vector<std::string> temp_leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (name.find(".jpg.tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The stream is closed on return. When the path is a named pipe, that close is what gives the
// reader its end of file.
void write_bytes(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A copy of a camera JPEG without its picture: the EXIF block with its embedded thumbnail is
// still there, so only a fallback to ExifTool could make a thumbnail of it.
std::vector<uint8_t> jpeg_without_picture(const fs::path& source) {
  auto bytes = *read_file_bytes(source);
  size_t at = 2;
  // Walks over the application segments after the two-byte start marker. A segment's length counts
  // its own two bytes but not the two of the marker: a length of 16 moves on by 18.
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] >= 0xE0 && bytes[at + 1] <= 0xEF)
    at += 2 + (size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
  // Cuts at the first segment that is not an application segment, which drops the tables and the
  // scan, and then closes the stream with an end marker.
  bytes.resize(at);
  bytes.insert(bytes.end(), {0xFF, 0xD9});
  return bytes;
}

TEST(ThumbnailNames, ExtensionRule) {
  struct Case {
    const char* path;
    const char* extension;
    bool direct;
  };
  // The extension is lowercased and taken from the last path component only, so the dot in
  // "/p.d/file" does not count. A leading dot, a trailing dot or bytes that are not UTF-8 give no
  // extension, and without one a file is not a direct kind.
  const Case cases[] = {
      {"/p/IMG_1.JPG", "jpg", true}, {"/p/scan.TIFF", "tiff", true}, {"/p/a.jpeg", "jpeg", true},
      {"/p/x.Png", "png", true},     {"/p/x.tif", "tif", true},      {"/p/IMG_1.CR2", "cr2", false},
      {"/p/.jpg", "", false},        {"/p/noext", "", false},        {"/p/..", "", false},
      {"/p.d/file", "", false},      {"/p/a.b.NEF", "nef", false},   {"/p/x.\xFF\xFE", "", false},
      {"/p/trailing.", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_extension(c.path), c.extension) << c.path;
    EXPECT_EQ(is_direct_kind(source_extension(c.path)), c.direct) << c.path;
  }
}

TEST(ThumbnailNames, FnvNameAndTemporaryName) {
  // Reference values of 64-bit FNV-1a.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);

  // The name is the id, a dash and the hash of the photo's path in hex, so the same photo at
  // another path gets another thumbnail file.
  EXPECT_EQ(thumbnail_path("/t", 42, "foobar"), fs::path("/t/42-85944171f73967e8.jpg"));
  EXPECT_EQ(thumbnail_path("/t", -7, "a"), fs::path("/t/-7-af63dc4c8601ec8c.jpg"));

  // A path whose hash is below 2^60 still gives 16 digits.
  std::string small;
  // Tries made-up paths until one hashes to a value whose top hex digit is zero. About one in
  // sixteen does, so the search ends quickly.
  for (int i = 0; small.empty(); ++i) {
    std::string candidate = "/photos/IMG_" + std::to_string(i) + ".JPG";
    if (fnv1a_64(candidate) < (uint64_t(1) << 60)) small = candidate;
  }
  const std::string name = thumbnail_path("/t", 42, small).filename().string();
  // 3 characters for "42-", 16 digits and 4 for ".jpg" make 23; without zero padding the name
  // would be shorter.
  ASSERT_EQ(name.size(), 3 + 16 + 4) << name;
  EXPECT_EQ(name.substr(0, 4), "42-0");
  EXPECT_EQ(std::stoull(name.substr(3, 16), nullptr, 16), fnv1a_64(small));

  // The process id and a number are part of the name, so two processes or two renders working on
  // the same thumbnail write to different temporary files.
  const auto temp = thumbnail_temp_path("/t/42-85944171f73967e8.jpg", 17).filename().string();
  EXPECT_EQ(temp, "42-85944171f73967e8.jpg.tmp-" + std::to_string(getpid()) + "-17");
}

TEST(ThumbnailGateOrder, NewestWaitingRequestStartsFirst) {
  ThumbnailGate gate(6);
  std::vector<std::unique_ptr<ThumbnailGate::Permit>> running;
  // Fills the gate so that later requests have to wait. The permits sit behind pointers so that
  // they can be given back one at a time.
  for (int i = 0; i < 6; ++i) running.push_back(std::make_unique<ThumbnailGate::Permit>(gate));
  ASSERT_EQ(gate.active(), 6u);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> started;
  std::vector<std::thread> threads;
  // Started threads block on this future and keep their permits, so a slot becomes free only when
  // the test gives up one of its own.
  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();

  // Returns once the gate counts one more waiter. Without that, the threads could reach the gate
  // in any order and the expected sequence would mean nothing. The name is captured by copy
  // because the parameter is gone when the lambda returns.
  auto queue = [&](char name) {
    const size_t before = gate.waiting();
    threads.emplace_back([&, name] {
      ThumbnailGate::Permit permit(gate);
      {
        std::lock_guard lock(mutex);
        started.push_back(name);
      }
      changed.notify_all();
      finished.wait();
    });
    while (gate.waiting() != before + 1) std::this_thread::yield();
  };
  // Counts the started threads before freeing the slot, so a thread that starts at once is not
  // missed. The mutex is released in between, since the woken thread needs it to record its name.
  auto free_one_slot_and_wait = [&] {
    std::unique_lock lock(mutex);
    const size_t before = started.size();
    lock.unlock();
    running.pop_back();
    lock.lock();
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() == before + 1; }));
  };

  queue('A');
  queue('B');
  queue('C');
  EXPECT_EQ(gate.active(), 6u);
  free_one_slot_and_wait();  // C, the newest
  queue('D');
  free_one_slot_and_wait();  // D arrived after A and B
  free_one_slot_and_wait();  // B
  free_one_slot_and_wait();  // A
  // With A, B and C waiting, C goes first; D then arrives and overtakes B and A, which follow
  // newest first.
  EXPECT_EQ(std::string(started.begin(), started.end()), "CDBA");
  EXPECT_EQ(gate.waiting(), 0u);

  // The threads must be let go before they are joined, or the join would wait for ever. Two of the
  // test's own permits are still held until running is cleared.
  finish.set_value();
  for (auto& t : threads) t.join();
  running.clear();
  EXPECT_EQ(gate.active(), 0u);
}

class ThumbnailRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the tests can rely on the corpus
    // being there.
    if (corpus_dir().empty()) GTEST_SKIP() << "sample photo corpus missing: run scripts/fetch-corpus";
    corpus = corpus_dir();
  }
  fs::path out(const std::string& name) const { return dir.path() / name; }

  fs::path corpus;
  // GoogleTest builds a new fixture object for each test, so file names such as t.jpg can be used
  // again without meeting another test's output.
  TempDir dir;
};

TEST_F(ThumbnailRender, DirectKindsComeOutUprightAtTheirSizes) {
  struct Case {
    const char* file;
    int64_t orientation;
    ImageSize thumbnail, preview;
  };
  // The orientation comes from the case, not from the file: one landscape photo comes out as
  // 480x320 for 1 and 320x480 for 6 and 8. Values without a meaning, 9 and -1, leave it unturned.
  // Damage that does not touch the picture must not stop the render.
  const Case cases[] = {
      {"jpeg/sony-ilce-6000_mpf-preview.jpg", 1, {480, 320}, {1800, 1200}},
      {"jpeg/sony-ilce-6000_mpf-preview.jpg", 6, {320, 480}, {1200, 1800}},
      {"jpeg/sony-ilce-6000_mpf-preview.jpg", 8, {320, 480}, {1200, 1800}},
      {"jpeg/sony-ilce-6000_mpf-preview.jpg", 9, {480, 320}, {1800, 1200}},
      {"jpeg/sony-ilce-6000_mpf-preview.jpg", -1, {480, 320}, {1800, 1200}},
      {"jpeg/nikon-d70_orient6.jpg", 6, {291, 480}, {1092, 1800}},
      {"jpeg/apple-iphone6plus_orient6_gps.jpg", 6, {480, 480}, {1800, 1800}},
      {"jpeg/canon-eos-6d_ef35mm.jpg", 1, {480, 320}, {1800, 1200}},
      {"png/exif-chunk.png", 1, {480, 240}, {1800, 900}},
      {"tiff/sony-dsc-s600.tif", 1, {480, 361}, {1800, 1353}},
      {"damaged/ifd-loop.jpg", 1, {480, 480}, {1800, 1800}},
      {"damaged/tiff-ifd-endless-loop.tif", 1, {480, 240}, {1800, 900}},  // the loop is after the picture
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " orientation " + std::to_string(c.orientation));
    // The number keeps destinations apart, because the same photo appears in several cases.
    const fs::path destination = out(std::to_string(n++) + "-thumb.jpg");
    const Status status = render_thumbnail(corpus / c.file, destination, c.orientation);
    ASSERT_TRUE(status) << status.error();
    const auto bytes = *read_file_bytes(destination);
    EXPECT_FALSE(has_exif_segment(bytes));
    const Image thumb = decode_file(destination);
    EXPECT_EQ((ImageSize{thumb.width, thumb.height}), c.thumbnail);

    const auto preview = extract_preview(corpus / c.file, c.orientation);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_FALSE(has_exif_segment(*preview));
    const auto decoded = decode_image(*preview);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ((ImageSize{decoded->width, decoded->height}), c.preview);
  }
  EXPECT_TRUE(temp_leftovers(dir.path()).empty());
}

TEST_F(ThumbnailRender, OrientationTestFilesComeOutUpright) {
  // As stored, each of these shows red, blue / green, white quadrants; turned upright (as an
  // independent viewer shows them) they differ. Their embedded thumbnails show something else,
  // so a thumbnail taken from them would be caught too.
  struct Case {
    int orientation;
    const char* quadrants[4];  // top left, top right, bottom left, bottom right
  };
  // Orientation 2 mirrors left and right, 3 is a half turn and 4 mirrors top and bottom. For 2,
  // the stored top row red, blue becomes blue, red.
  const Case cases[] = {
      {2, {"blue", "red", "white", "green"}},
      {3, {"white", "green", "blue", "red"}},
      {4, {"green", "white", "red", "blue"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const fs::path source = corpus / ("jpeg/orientation/orient-" + std::to_string(c.orientation) + ".jpg");
    const fs::path destination = out("o" + std::to_string(c.orientation) + ".jpg");
    ASSERT_TRUE(render_thumbnail(source, destination, c.orientation));
    auto preview = extract_preview(source, c.orientation);
    ASSERT_TRUE(preview) << preview.error();
    for (const Image& image : {decode_file(destination), *decode_image(*preview)}) {
      EXPECT_EQ(image.width, image.height);
      // Samples the middle of each quadrant, away from the borders where scaling and JPEG mix the
      // colours.
      EXPECT_EQ(colour_at(image, 0.25, 0.25), c.quadrants[0]);
      EXPECT_EQ(colour_at(image, 0.75, 0.25), c.quadrants[1]);
      EXPECT_EQ(colour_at(image, 0.25, 0.75), c.quadrants[2]);
      EXPECT_EQ(colour_at(image, 0.75, 0.75), c.quadrants[3]);
    }
  }
}

TEST_F(ThumbnailRender, RotatedThumbnailMatchesAnIndependentRendering) {
  // ImageMagick turns the photo by its own EXIF orientation (6); ours takes 6 from the caller.
  const fs::path source = corpus / "jpeg/apple-iphone6plus_orient6_gps.jpg";
  const fs::path reference = out("reference.png");
  const std::string command =
      "convert '" + source.string() + "' -auto-orient -resize 480x480 '" + reference.string() + "' 2>/dev/null";
  // A failing command may simply mean that the tool is not installed, so the test is skipped
  // rather than failed.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ImageMagick's convert is not available";
  ASSERT_TRUE(render_thumbnail(source, out("ours.jpg"), 6));
  const Image ours = decode_file(out("ours.jpg"));
  const Image theirs = decode_file(reference);
  ASSERT_EQ(ours.width, theirs.width);
  ASSERT_EQ(ours.height, theirs.height);
  double total = 0;
  // Sums the difference of every channel value. The average must stay small, though two scalers
  // and a JPEG pass never agree exactly.
  for (size_t i = 0; i < ours.rgb.size(); ++i) total += std::abs(int(ours.rgb[i]) - int(theirs.rgb[i]));
  EXPECT_LT(total / ours.rgb.size(), 6.0);
  // The same photo left unturned differs a lot: the comparison can tell.
  const Image unturned = apply_orientation(ours, 8);
  double unturned_total = 0;
  for (size_t i = 0; i < ours.rgb.size(); ++i) unturned_total += std::abs(int(unturned.rgb[i]) - int(theirs.rgb[i]));
  EXPECT_GT(unturned_total / ours.rgb.size(), 15.0);
}

TEST_F(ThumbnailRender, EmbeddedPreviewsOfRawFiles) {
  struct Case {
    const char* file;
    ImageSize thumbnail, preview;
  };
  const Case cases[] = {
      {"raw/canon-eos-30d.cr2", {480, 320}, {1800, 1200}},  // PreviewImage 1728x1152, enlarged for the preview
      {"raw/panasonic-dmc-lx3_stripped.rw2", {}, {}},       // tiny JpgFromRaw
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path destination = out(fs::path(c.file).filename().string() + ".jpg");
    const Status status = render_thumbnail(corpus / c.file, destination, 6);
    ASSERT_TRUE(status) << status.error();
    const Image thumb = decode_file(destination);
    const auto preview = extract_preview(corpus / c.file, 6);
    ASSERT_TRUE(preview) << preview.error();
    const auto decoded = decode_image(*preview);
    ASSERT_TRUE(decoded);
    if (c.thumbnail.width) {
      // Orientation 6 turns both.
      EXPECT_EQ((ImageSize{thumb.width, thumb.height}), (ImageSize{c.thumbnail.height, c.thumbnail.width}));
      EXPECT_EQ((ImageSize{decoded->width, decoded->height}), (ImageSize{c.preview.height, c.preview.width}));
    } else {
      EXPECT_TRUE(thumb.width == 480 || thumb.height == 480) << thumb.width << "x" << thumb.height;
      EXPECT_TRUE(decoded->width == 1800 || decoded->height == 1800);
    }
  }
}

TEST_F(ThumbnailRender, DamagedDirectFilesFailWithNoPreviewAndNoFallback) {
  const fs::path no_picture = out("IMG_7.JPG");
  write_bytes(no_picture, jpeg_without_picture(corpus / "jpeg/canon-eos-6d_ef35mm.jpg"));
  // Only a fallback could use its embedded thumbnail.
  ASSERT_FALSE(read_exiftool_output({"-b", "-ThumbnailImage", no_picture.string()}).value_or("").empty());

  const fs::path not_a_tiff = out("scan.TIFF");
  write_bytes(not_a_tiff, as_bytes("II*\x00 this is no TIFF directory"));
  for (const fs::path& source : {no_picture, corpus / "damaged/truncated-inside-app1.jpg", not_a_tiff}) {
    SCOPED_TRACE(source.string());
    const fs::path destination = out("damaged.jpg");
    const Status status = render_thumbnail(source, destination, 1);
    ASSERT_FALSE(status);
    // A render marks a photo without a usable picture with the prefix "no preview: "; a preview
    // request for the same file gives the error without it.
    EXPECT_TRUE(status.error().starts_with("no preview: ")) << status.error();
    // The destination is shared by the three sources, so a file left by any of them would be seen.
    EXPECT_FALSE(fs::exists(destination));
    const auto preview = extract_preview(source, 1);
    ASSERT_FALSE(preview);
    EXPECT_FALSE(preview.error().starts_with("no preview:")) << preview.error();
  }
  EXPECT_TRUE(temp_leftovers(dir.path()).empty());
}

TEST_F(ThumbnailRender, MissingDirectFileGivesTheFileError) {
  const Status status = render_thumbnail(out("gone.jpg"), out("t.jpg"), 1);
  ASSERT_FALSE(status);
  // A file that cannot be opened is not a photo without a preview, so its error carries no such
  // prefix.
  EXPECT_EQ(status.error(), "No such file or directory");
  EXPECT_EQ(extract_preview(out("gone.png"), 1).error(), "No such file or directory");
}

// In a fresh process, where no bundled ExifTool script was set up and the search path finds none.
TEST_F(ThumbnailRender, MissingExiftoolIsReportedAndNotMarkedAsNoPreview) {
  // In this style GoogleTest starts the test program anew for the child instead of only forking,
  // which gives it a process where no earlier test has set anything up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path source = corpus / "raw/canon-eos-30d.cr2";
  const fs::path empty_dir = out("empty-path");
  fs::create_directory(empty_dir);
  EXPECT_EXIT(
      {
        setenv("PATH", empty_dir.c_str(), 1);
        const Status thumb = render_thumbnail(source, out("x.jpg"), 1);
        const auto preview = extract_preview(source, 1);
        const bool ok = exiftool_script_path() == std::nullopt && !thumb &&
                        thumb.error() == "failed to run exiftool: No such file or directory" && !preview &&
                        preview.error() == thumb.error() && temp_leftovers(dir.path()).empty();
        if (!ok) std::fprintf(stderr, "thumbnail: %s\n", thumb ? "ok" : thumb.error().c_str());
        std::error_code ignored;
        fs::remove_all(dir.path(), ignored);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ThumbnailRender, FilesWithoutEmbeddedImagesFailAfterEveryTag) {
  // The Canon's preview tags hold 26-29 byte placeholders ("<Dummy thumbnail image data>"):
  // text is no picture and never becomes a thumbnail file.
  for (const fs::path& source : {corpus / "raw/nikon-d70_stripped.nef", corpus / "raw/canon-eos-m50_stripped.cr3"}) {
    SCOPED_TRACE(source.string());
    const Status status = render_thumbnail(source, out("none.jpg"), 1);
    ASSERT_FALSE(status);
    // The thumbnail looks for an embedded image and the preview for one that can be decoded, hence
    // two different messages for the same file.
    EXPECT_EQ(status.error(), "no preview: no embedded preview found in " + source.string());
    const auto preview = extract_preview(source, 1);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error(), "no decodable embedded preview found in " + source.string());
    EXPECT_FALSE(fs::exists(out("none.jpg")));
  }
  // A file without an extension goes through ExifTool as well.
  const fs::path bare = out("picture");
  fs::copy_file(corpus / "raw/nikon-d70_stripped.nef", bare);
  EXPECT_EQ(render_thumbnail(bare, out("bare.jpg"), 1).error(),
            "no preview: no embedded preview found in " + bare.string());
  EXPECT_TRUE(temp_leftovers(dir.path()).empty());
}

TEST_F(ThumbnailRender, UndecodableEmbeddedImageIsKeptByteForByteButSkippedForPreviews) {
  // ExifTool writes by the extension, so the broken thumbnail goes in before the rename.
  const fs::path written = out("camera.jpg");
  fs::copy_file(corpus / "jpeg/orientation/orient-2.jpg", written);
  const fs::path garbage = out("garbage.bin");
  // Starts like a JPEG and goes on with 296 equal filler bytes, so it passes for one by its
  // opening marker but cannot be decoded.
  std::vector<uint8_t> junk = {0xFF, 0xD8, 0xFF, 0xE0};
  junk.resize(300, 0x5A);
  write_bytes(garbage, junk);
  const Status set =
      run_exiftool_owned({"-q", "-m", "-overwrite_original", "-ThumbnailImage<=" + garbage.string(), written.string()});
  ASSERT_TRUE(set) << set.error();
  // Under an extension that is not a direct kind the file goes through ExifTool, although its
  // content is still a JPEG.
  const fs::path source = out("camera.raw");
  fs::rename(written, source);

  const fs::path destination = out("kept.jpg");
  const Status status = render_thumbnail(source, destination, 3);
  ASSERT_TRUE(status) << status.error();
  // Orientation 3 was asked for, yet the bytes are unchanged: an embedded image that cannot be
  // decoded is stored without being turned or encoded again.
  EXPECT_EQ(*read_file_bytes(destination), junk);

  const auto preview = extract_preview(source, 3);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), "no decodable embedded preview found in " + source.string());
}

TEST_F(ThumbnailRender, DamagedJpegsDoNotSpoilLaterDecodesOnTheirThread) {
  // One thread for everything, as one worker of the blocking pool would run it: each failure
  // of the JPEG decoder comes before good photos, raw previews and encodes.
  const char* damaged[] = {"damaged/olympus-e-pl2_exif-only-no-scan.jpg", "damaged/truncated-inside-app1.jpg"};
  const char* good[] = {"jpeg/canon-eos-6d_ef35mm.jpg", "jpeg/nikon-d70_orient6.jpg", "jpeg/olympus-e-p3.jpg"};
  // The thread is joined before the test ends, since the lambda uses the test's locals by
  // reference. Running in one thread, anything a failed decode leaves behind there would meet the
  // decodes after it.
  std::thread([&] {
    int n = 0;
    for (int round = 0; round < 3; ++round) {
      for (const char* file : damaged) {
        SCOPED_TRACE(file);
        const Status status = render_thumbnail(corpus / file, out("bad.jpg"), 1);
        ASSERT_FALSE(status);
        EXPECT_TRUE(status.error().starts_with("no preview: ")) << status.error();
        EXPECT_FALSE(extract_preview(corpus / file, 1));
        EXPECT_FALSE(decode_image(*read_file_bytes(corpus / file)));
        for (const char* photo : good) {
          SCOPED_TRACE(photo);
          // Every good render gets its own file, 18 in all from 3 rounds, 2 damaged files and 3
          // photos, so an earlier result cannot stand in for a failed one.
          const fs::path destination = out(std::to_string(n++) + ".jpg");
          const Status thumb = render_thumbnail(corpus / photo, destination, 1);
          ASSERT_TRUE(thumb) << thumb.error();
          EXPECT_GT(decode_file(destination).width, 0u);
          const auto preview = extract_preview(corpus / photo, 1);
          EXPECT_TRUE(preview) << preview.error();
        }
        const auto raw = extract_preview(corpus / "raw/canon-eos-30d.cr2", 1);
        ASSERT_TRUE(raw) << raw.error();
        EXPECT_EQ(decode_image(*raw)->width, 1800u);
      }
    }
  }).join();
}

TEST_F(ThumbnailRender, HeicPhotosAreDecodedUpright) {
  // The iPhone's picture is stored 4032x3024 with a HEIF rotation to portrait and EXIF
  // orientation 6 saying the same; the catalog holds the 6. Turned once, it is 3024x4032.
  const fs::path iphone = corpus / "heif/apple-iphone-xr_orient6_gps.heic";
  const fs::path destination = out("iphone.jpg");
  const Status status = render_thumbnail(iphone, destination, 6);
  ASSERT_TRUE(status) << status.error();
  const Image thumb = decode_file(destination);
  // 3024x4032 in a box of 480 gives 3024 * 480 / 4032 = 360 by 480. If both the HEIF rotation and
  // the orientation were applied, the picture would be landscape again, 480x360.
  EXPECT_EQ((ImageSize{thumb.width, thumb.height}), (ImageSize{360, 480}));
  const auto preview = extract_preview(iphone, 6);
  ASSERT_TRUE(preview) << preview.error();
  const Image shown = *decode_image(*preview);
  EXPECT_EQ((ImageSize{shown.width, shown.height}), (ImageSize{1350, 1800}));

  // Against the stored pixels turned by the EXIF orientation alone (ImageMagick, when it reads
  // HEIC, else nothing to compare with).
  const fs::path reference = out("reference.png");
  const std::string command =
      "convert '" + iphone.string() + "' -auto-orient -resize 360x480! '" + reference.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) == 0) {
    const Image theirs = decode_file(reference);
    ASSERT_EQ(theirs.width, thumb.width);
    double total = 0;
    for (size_t i = 0; i < thumb.rgb.size(); ++i) total += std::abs(int(thumb.rgb[i]) - int(theirs.rgb[i]));
    EXPECT_LT(total / thumb.rgb.size(), 8.0);
  }

  const fs::path nikon = corpus / "heif/nikon-d5300-metadata_gps.heic";
  ASSERT_TRUE(render_thumbnail(nikon, out("nikon.jpg"), 1));
  const Image small = decode_file(out("nikon.jpg"));
  EXPECT_EQ((ImageSize{small.width, small.height}), (ImageSize{480, 320}));
  EXPECT_TRUE(temp_leftovers(dir.path()).empty());
}

TEST_F(ThumbnailRender, UnreadableSourcesGiveTheirFileErrorForEveryKind) {
  // A directory with a raw file's extension: the name alone sends it down the raw path, where the
  // error must still be that of the file system. The photo inside also serves as a plain file that
  // a later case treats as a folder.
  const fs::path folder = out("folder.cr2");
  fs::create_directory(folder);
  fs::copy_file(corpus / "raw/canon-eos-30d.cr2", folder / "inside.cr2");
  struct Case {
    fs::path source;
    const char* error;
  };
  const Case cases[] = {
      {out("gone.cr2"), "No such file or directory"},
      {out("gone.heic"), "No such file or directory"},
      {out("gone"), "No such file or directory"},
      {out("gone.tif"), "No such file or directory"},
      {folder, "Is a directory"},
      {out("folder.cr2/inside.cr2/x.nef"), "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string());
    // The same text is expected from both functions for direct kinds, raw files, HEIC and files
    // without an extension, so the source is checked alike whatever its kind.
    const Status status = render_thumbnail(c.source, out("t.jpg"), 1);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
    const auto preview = extract_preview(c.source, 1);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(out("t.jpg")));
}

// A PNG of a few hundred kB that declares width x height RGB pixels, all black. Interlaced: its
// passes each cover the whole picture, so a decode holds all of it at once.
void write_huge_png(const fs::path& path, uint32_t width, uint32_t height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Adam7 has seven passes, and with this handling libpng wants all rows of the picture in each of
  // them and picks the pixels it needs.
  const int passes = png_set_interlace_handling(png);
  // One black row serves for the whole picture, so writing the file does not itself take the
  // memory that the test measures.
  std::vector<uint8_t> row(size_t(width) * 3, 0);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Returns the process's peak resident size in kB, or -1 where /proc does not offer it. The 6 skips
// "VmHWM:", and atol passes over the blanks that follow.
long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return -1;
}

TEST_F(ThumbnailRender, DecodesInFlightShareTheMemoryBudget) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory makes the process's peak size say nothing of the decodes";
#endif
  // At the pixel cap: 16384 x 16384 takes 768 MB decoded, from a file below 1 MB.
  const fs::path huge = out("huge.png");
  write_huge_png(huge, 16384, 16384);
  ASSERT_LT(fs::file_size(huge), 1u << 20);

  DecodeBudget& budget = decode_budget();
  // The budget belongs to the whole process, so the old limit is kept to be restored for the tests
  // that follow.
  const size_t limit = budget.limit();
  // Room for one such decode at a time, as on a machine with a few GB.
  constexpr size_t GiB = size_t(1) << 30;
  // One decode needs 768 MiB and fits into 1280 MiB, while two would need 1536 MiB, so the second
  // has to wait.
  budget.set_limits(GiB + GiB / 4, 4 * GiB);
  budget.reset_peak();
  // The temporary stream is closed at the end of the statement, so the reset has reached the
  // kernel before the starting value is read.
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts afresh
  const long before_kb = peak_resident_kb();

  std::vector<std::future<bool>> renders;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by copy because the loop changes it while the task is running.
    renders.push_back(std::async(std::launch::async, [&, i] {
      const Status thumb = render_thumbnail(huge, out("huge-" + std::to_string(i) + ".jpg"), 1);
      EXPECT_TRUE(thumb) << thumb.error();
      return thumb.has_value();
    }));
    renders.push_back(std::async(std::launch::async, [&] {
      const auto preview = extract_preview(huge, 1);
      EXPECT_TRUE(preview) << preview.error();
      return preview.has_value();
    }));
  }
  // Waits for the four tasks before the peak is read, so the figures cover them all.
  for (auto& r : renders) EXPECT_TRUE(r.get());
  const size_t held = budget.peak();
  const long grown_mb = (peak_resident_kb() - before_kb) / 1024;
  budget.set_limits(limit, 4 * GiB);
  // The peak must exceed the bare pixels of one decode, 805306368 bytes. A lower one would mean
  // that the decodes had not been counted.
  EXPECT_GT(held, size_t(16384) * 16384 * 3);
  EXPECT_LE(held, GiB + GiB / 4);
  EXPECT_EQ(budget.in_use(), 0u);
  // Four decodes at once would take over 3 GB; one at a time stays near one.
  if (before_kb > 0) {
    EXPECT_LT(grown_mb, 2048) << "the peak grew by " << grown_mb << " MB";
  }
  EXPECT_EQ(decode_file(out("huge-0.jpg")).width, 480u);

  // A decode larger than the machine allows is refused before it allocates anything.
  budget.set_limits(limit, 512 << 20);
  const Status refused = render_thumbnail(huge, out("refused.jpg"), 1);
  // Restored before the assertions, since a failing ASSERT leaves the test at once and would pass
  // the small limit on to later tests.
  budget.set_limits(limit, 4 * GiB);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("no preview: image too large to decode")) << refused.error();
}

TEST(DecodeBudgetOrder, WaitsForRoomAndNeverDeadlocksOnGrowth) {
  DecodeBudget budget(100, 1000);
  // The first number is the budget shared by all, 100, and the second the largest single decode,
  // 1000. With 60 taken, another 60 does not fit and has to wait.
  auto a = *budget.reserve(60);
  auto waiting = std::async(std::launch::async, [&] { return budget.reserve(60).has_value(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  { auto gone = std::move(a); }
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(budget.in_use(), 0u);

  // Two holders that both need more than is left: one goes over the budget, then the other.
  auto b = *budget.reserve(40);
  auto c = *budget.reserve(40);
  auto grow_b = std::async(std::launch::async, [&] {
    Status s = b.grow(50);
    // Moving the reservation into a local gives it back when the lambda returns, which makes room
    // for the other holder.
    auto done = std::move(b);
    return s.has_value();
  });
  auto grow_c = std::async(std::launch::async, [&] {
    Status s = c.grow(50);
    auto done = std::move(c);
    return s.has_value();
  });
  EXPECT_TRUE(grow_b.get());
  EXPECT_TRUE(grow_c.get());
  // One grows past the budget to 40 + 40 + 50 = 130 while the other waits. If both went over at
  // once, the peak would be 180.
  EXPECT_LE(budget.peak(), 40u + 40u + 50u);
  EXPECT_EQ(budget.in_use(), 0u);
  // One decode bigger than the budget runs alone; bigger than the largest allowed is refused.
  EXPECT_TRUE(budget.reserve(500));
  EXPECT_FALSE(budget.reserve(2000));
}

TEST_F(ThumbnailRender, RendersWaitInTheSharedGate) {
  std::vector<std::unique_ptr<ThumbnailGate::Permit>> held;
  // Takes all slots of the gate that real renders use, so the render below must queue. A render
  // that went past the gate would never show up as waiting.
  for (unsigned i = 0; i < THUMBNAIL_RENDER_LIMIT; ++i)
    held.push_back(std::make_unique<ThumbnailGate::Permit>(thumbnail_gate()));
  const fs::path destination = out("gated.jpg");
  auto render = std::async(std::launch::async,
                           [&] { return render_thumbnail(corpus / "jpeg/canon-eos-6d_ef35mm.jpg", destination, 1); });
  while (thumbnail_gate().waiting() == 0) std::this_thread::yield();
  // The short wait gives a render that ignores its place in the queue time to finish and be
  // noticed.
  EXPECT_EQ(render.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(destination));
  held.pop_back();
  ASSERT_TRUE(render.get());
  EXPECT_TRUE(fs::exists(destination));
  held.clear();
  EXPECT_EQ(thumbnail_gate().active(), 0u);
}

TEST_F(ThumbnailRender, ConcurrentRendersOfOnePhotoAllSucceed) {
  const fs::path destination = out("same.jpg");
  std::vector<std::future<Status>> renders;
  for (int i = 0; i < 10; ++i)
    renders.push_back(std::async(
        std::launch::async, [&] { return render_thumbnail(corpus / "jpeg/canon-eos-6d_ef35mm.jpg", destination, 1); }));
  // The renders share one destination, so each has to succeed even when another has already put
  // its file there. The checks after the loop show that a whole JPEG is left and no temporary
  // file.
  for (auto& r : renders) EXPECT_TRUE(r.get());
  const Image thumb = decode_file(destination);
  EXPECT_EQ((ImageSize{thumb.width, thumb.height}), (ImageSize{480, 320}));
  EXPECT_TRUE(temp_leftovers(dir.path()).empty());
}

// ---- the commands ------------------------------------------------------------------------------

class MediaCommands : public testing_support::AppFixture {
 protected:
  // Adds a catalog row and returns its id. The lock is held up to last_insert_rowid(), so no other
  // insert through it can come in between and change the answer. The file itself need not exist.
  int64_t add_photo(const fs::path& path, int64_t orientation) {
    auto guard = state->db.lock();
    Db& db = guard->db();
    // IGNORE lets repeated calls share folder 1 instead of failing on the second photo.
    EXPECT_TRUE(db.exec("INSERT OR IGNORE INTO folders (id, path, name) VALUES (1, '/photos', 'photos')"));
    auto stmt = db.prepare(
        "INSERT INTO photos (folder_id, path, filename, extension, imported_at, orientation) "
        "VALUES (1, ?1, ?2, ?3, 0, ?4)");
    EXPECT_TRUE(stmt);
    stmt->bind(1, path.string()).bind(2, path.filename().string()).bind(3, source_extension(path)).bind(4, orientation);
    EXPECT_TRUE(stmt->run());
    return db.last_insert_rowid();
  }
  void set_orientation(int64_t id, int64_t orientation) {
    auto guard = state->db.lock();
    auto stmt = guard->db().prepare("UPDATE photos SET orientation = ?1 WHERE id = ?2");
    stmt->bind(1, orientation).bind(2, id);
    ASSERT_TRUE(stmt->run());
  }
  // True when the catalog lock can be taken within a second.
  bool catalog_is_free() {
    // The attempt runs in another thread so that the wait can be timed. If it times out, the
    // future's destructor still waits for that thread, so the function returns only after the lock
    // has been obtained.
    auto attempt = std::async(std::launch::async, [&] { return state->db.lock().has_value(); });
    return attempt.wait_for(std::chrono::seconds(1)) == std::future_status::ready && attempt.get();
  }
  static std::string args(int64_t id) { return "{\"photoId\":" + std::to_string(id) + "}"; }
};

TEST_F(MediaCommands, GetThumbnailRendersOnceAndThenReturnsThePathAsItIs) {
  REQUIRE_CORPUS();
  const fs::path source = corpus_dir() / "jpeg/sony-ilce-6000_mpf-preview.jpg";
  const int64_t id = add_photo(source, 6);
  const fs::path expected = thumbnail_path(state->thumbnails_dir, id, source.string());

  const auto reply = nlohmann::json::parse(call_ok("get_thumbnail", args(id)));
  ASSERT_TRUE(reply.is_string());
  EXPECT_EQ(reply.get<std::string>(), expected.string());
  const Image thumb = decode_file(expected);
  // The photo's 3:2 landscape shape turned by 6 gives 320x480, which shows that the orientation is
  // taken from the catalog row.
  EXPECT_EQ((ImageSize{thumb.width, thumb.height}), (ImageSize{320, 480}));

  // A thumbnail that exists is never rendered again, whatever changed.
  const auto before = *read_file_bytes(expected);
  // With orientation 1 a new render would be landscape, so unchanged bytes prove that the existing
  // file was used.
  set_orientation(id, 1);
  EXPECT_EQ(nlohmann::json::parse(call_ok("get_thumbnail", args(id))).get<std::string>(), expected.string());
  EXPECT_EQ(*read_file_bytes(expected), before);
  // An empty file is what a render cut short by a crash leaves: it is rendered again.
  { std::ofstream truncate(expected, std::ios::trunc); }
  EXPECT_EQ(nlohmann::json::parse(call_ok("get_thumbnail", args(id))).get<std::string>(), expected.string());
  const Image again = decode_file(expected);
  // The new render reads the row again and finds orientation 1, hence the landscape size this
  // time.
  EXPECT_EQ((ImageSize{again.width, again.height}), (ImageSize{480, 320}));
  EXPECT_TRUE(temp_leftovers(state->thumbnails_dir).empty());
}

TEST_F(MediaCommands, GetPreviewRepliesTheJpegBytes) {
  REQUIRE_CORPUS();
  const int64_t id = add_photo(corpus_dir() / "jpeg/sony-ilce-6000_mpf-preview.jpg", 6);
  const auto reply = nlohmann::json::parse(call_ok("get_preview", args(id)));
  ASSERT_TRUE(reply.is_array());
  std::vector<uint8_t> bytes;
  for (const auto& v : reply) {
    // The reply carries the JPEG as a JSON array of plain numbers, so each element has to be
    // checked to fit a byte before it is narrowed.
    ASSERT_TRUE(v.is_number_unsigned());
    ASSERT_LE(v.get<int>(), 255);
    bytes.push_back(uint8_t(v.get<int>()));
  }
  const auto image = decode_image(bytes);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((ImageSize{image->width, image->height}), (ImageSize{1200, 1800}));
  // A preview is not kept on disk, so asking for one must leave the thumbnail folder empty.
  EXPECT_TRUE(fs::is_empty(state->thumbnails_dir));
}

TEST_F(MediaCommands, ErrorsReachTheReply) {
  REQUIRE_CORPUS();
  EXPECT_EQ(call_err("get_thumbnail", args(999)), "Query returned no rows");
  EXPECT_EQ(call_err("get_preview", args(999)), "Query returned no rows");
  EXPECT_TRUE(fs::is_empty(state->thumbnails_dir));

  const fs::path nef = corpus_dir() / "raw/nikon-d70_stripped.nef";
  const int64_t id = add_photo(nef, 1);
  EXPECT_EQ(call_err("get_thumbnail", args(id)), "no preview: no embedded preview found in " + nef.string());
  EXPECT_EQ(call_err("get_preview", args(id)), "no decodable embedded preview found in " + nef.string());
  // A failed render must not leave a file behind; an existing thumbnail that is not empty would be
  // returned as the result from then on.
  EXPECT_TRUE(fs::is_empty(state->thumbnails_dir));

  const std::string bad = call_err("get_thumbnail", "{\"photoId\":\"5\"}");
  EXPECT_TRUE(bad.starts_with("invalid args `photoId` for command `get_thumbnail`")) << bad;
}

TEST_F(MediaCommands, ByteArrayJson) {
  EXPECT_EQ(json_byte_array(std::vector<uint8_t>{}), "[]");
  // The values sit where the number of digits changes (9 to 10, 99 to 100) and at the ends of the
  // byte range.
  EXPECT_EQ(json_byte_array(std::vector<uint8_t>{0, 9, 10, 99, 100, 255}), "[0,9,10,99,100,255]");
}

TEST_F(MediaCommands, CatalogLockIsHeldOnlyForTheQuery) {
  REQUIRE_CORPUS();
  // A named pipe holds the decode at its first read until the test writes the photo into it.
  const fs::path fifo = home->path() / "slow.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int64_t id = add_photo(fifo, 1);
  const auto photo = *read_file_bytes(corpus_dir() / "jpeg/canon-eos-6d_ef35mm.jpg");

  // The photo is written into the pipe once per command, so a decode that opened its source a
  // second time would block and the reply would not come.
  for (const char* command : {"get_preview", "get_thumbnail"}) {
    SCOPED_TRACE(command);
    auto reply = std::async(std::launch::async, [&] { return call(command, args(id)); });
    // A timeout shows that the command is past its query and stuck on the pipe, which is the
    // moment when the lock must be free.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_TRUE(catalog_is_free());
    write_bytes(fifo, photo);  // blocks until the reader opened the pipe
    const Reply result = reply.get();
    ASSERT_TRUE(result) << result.error();
  }
  // Only the second command stores a file; its size shows that the photo came through the pipe
  // complete.
  const Image thumb = decode_file(thumbnail_path(state->thumbnails_dir, id, fifo.string()));
  EXPECT_EQ((ImageSize{thumb.width, thumb.height}), (ImageSize{480, 320}));
}

}  // namespace
