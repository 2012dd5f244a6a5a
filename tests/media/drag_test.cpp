/*
 * Tests what the start_photo_drag command hands to the shell and which error it replies with. The
 * fixture tests write small files into a folder, add them to the catalog and send JSON arguments
 * through the command call, then look at the file list and PNG icon left in the fixture's shell.
 * Failures of the shell itself are played by a second shell passed directly to the function behind
 * the command. The last test pipes requests into the host program instead, after letting go of the
 * fixture's own state because both use the same catalog.
 */
#include <cstdio>

#include "media/drag.h"
#include "media/image.h"
#include "media/thumbnail_cache.h"
#include "support/output_fixture.h"

using namespace output_test;
using nlohmann::json;

namespace {

// A braced list of pairs that begin with strings becomes a JSON object, so ids {1, 2} and true
// give {"includeSidecars":true,"photoIds":[1,2]}. No ids give an empty array, not a missing key.
std::string drag_args(const std::vector<int64_t>& ids, bool sidecars) {
  return json({{"photoIds", ids}, {"includeSidecars", sidecars}}).dump();
}

Image solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  Image image{width, height, {}};
  image.rgb.resize(size_t(width) * height * 3);
  // Steps by whole pixels: the size is a multiple of 3, so the writes at i + 1 and i + 2 stay
  // inside the buffer.
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = r;
    image.rgb[i + 1] = g;
    image.rgb[i + 2] = b;
  }
  return image;
}

// A shell that may refuse main-thread work or lose the drag's outcome.
class FaultyShell : public Shell {
 public:
  // When set, run_on_main fails without running the work, so the drag is never begun.
  bool refuse_main = false;
  void emit(std::string_view, std::string_view) override {}
  Status run_on_main(std::function<void()> work) override {
    if (refuse_main) return fail(std::string("main loop is gone"));
    work();
    return {};
  }
  // The callback is dropped without being called. Whoever waits for the drag's outcome then has
  // nothing left to wait for and must get an error instead of hanging.
  void begin_native_drag(const WindowId&, const std::vector<fs::path>&, const std::vector<uint8_t>&,
                         std::function<void(Status)>) override {}
};

}  // namespace

class DragTest : public OutputFixture {
 protected:
  // The outcome is set after the base setup, so a test starts with a drag that succeeds whatever
  // the base left there.
  void SetUp() override {
    OutputFixture::SetUp();
    shell.drag_outcome = {};
  }
  // The thumbnail's file name is made from the id and the photo's path together, so both must be
  // the ones the photo has in the catalog or the command will not find the file.
  void put_thumbnail(int64_t id, const fs::path& photo, const Image& image) {
    auto jpeg = encode_jpeg(image);
    ASSERT_TRUE(jpeg);
    write_bytes(thumbnail_path(state->thumbnails_dir, id, photo.string()), std::string(jpeg->begin(), jpeg->end()));
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result. An undecodable icon
  // comes back as an empty image, and the caller's size checks then fail as well.
  Image dragged_icon() {
    auto decoded = decode_image(shell.drag_icon);
    EXPECT_TRUE(decoded) << decoded.error();
    // The size is tested before the bytes are indexed; the letters are part of the PNG signature,
    // so a JPEG icon would fail here.
    EXPECT_TRUE(shell.drag_icon.size() > 8 && shell.drag_icon[1] == 'P' && shell.drag_icon[2] == 'N');
    return decoded.value_or(Image{});
  }
};

TEST_F(DragTest, PhotoFilesFirstThenTheirSidecars) {
  auto d = dir("shoot");
  write_bytes(d / "a.jpg", "a");
  write_bytes(d / "a.xmp.bak", "not a sidecar");
  write_bytes(d / "b.cr2", "b");
  write_bytes(d / "b.xmp", "<x/>");
  write_bytes(d / "c.jpg", "c");
  int64_t a = add_photo(d / "a.jpg"), b = add_photo(d / "b.cr2"), c = add_photo(d / "c.jpg");
  int64_t gone = add_photo(d / "gone.jpg");
  write_bytes(d / "gone.xmp", "a sidecar whose photo is gone is not dragged");

  // 999 is not in the catalog and gone has no file, so both are skipped without an error. The
  // sidecar of b comes after the last photo, not in front of or between photos.
  EXPECT_EQ(call_ok("start_photo_drag", drag_args({a, 999, gone, b}, true)), "null");
  EXPECT_EQ(shell.drag_files, (std::vector<fs::path>{d / "a.jpg", d / "b.cr2", d / "b.xmp"}));
  // The files follow the order of the request (b, a, c), not the order in which the photos were
  // added.
  EXPECT_EQ(call_ok("start_photo_drag", drag_args({b, a, c}, false)), "null");
  EXPECT_EQ(shell.drag_files, (std::vector<fs::path>{d / "b.cr2", d / "a.jpg", d / "c.jpg"}));
}

TEST_F(DragTest, NothingToDragAndShellOutcomes) {
  auto d = dir("shoot");
  int64_t gone = add_photo(d / "gone.jpg");
  // The same message covers an empty request, ids the catalog does not know and a known photo
  // whose file is missing.
  const std::string nothing = "None of these photos' files could be found on disk";
  EXPECT_EQ(call_err("start_photo_drag", drag_args({}, true)), nothing);
  EXPECT_EQ(call_err("start_photo_drag", drag_args({404, 405}, true)), nothing);
  EXPECT_EQ(call_err("start_photo_drag", drag_args({gone}, true)), nothing);

  write_bytes(d / "here.jpg", "x");
  int64_t here = add_photo(d / "here.jpg");
  shell.drag_outcome = fail(std::string("unsupported window handle"));
  EXPECT_EQ(call_err("start_photo_drag", drag_args({here}, false)), "unsupported window handle");
  EXPECT_EQ(call_err("start_photo_drag", R"({"photoIds":[1]})"),
            "invalid args `includeSidecars` for command `start_photo_drag`: command start_photo_drag missing required "
            "key includeSidecars");

  FaultyShell faulty;
  // The main loop ran the work, but the callback was lost, so the waiting side sees its channel
  // closed.
  EXPECT_EQ(start_photo_drag(*state, faulty, "main", {here}, false), Status(fail("receiving on a closed channel")));
  faulty.refuse_main = true;
  EXPECT_EQ(start_photo_drag(*state, faulty, "main", {here}, false), Status(fail("main loop is gone")));
}

TEST_F(DragTest, IconIsTheFirstFoundPhotosThumbnailOrThePlaceholder) {
  auto d = dir("shoot");
  write_bytes(d / "wide.jpg", "w");
  write_bytes(d / "tall.jpg", "t");
  int64_t missing = add_photo(d / "missing.jpg");
  int64_t wide = add_photo(d / "wide.jpg"), tall = add_photo(d / "tall.jpg");
  // The two thumbnails differ in shape and colour, so the icon tells which one it was made from.
  put_thumbnail(missing, d / "missing.jpg", solid(480, 320, 200, 10, 10));
  put_thumbnail(tall, d / "tall.jpg", solid(320, 480, 10, 200, 10));

  // The first photo in the catalog gives the image even though its own file is not dragged.
  call_ok("start_photo_drag", drag_args({777, missing, tall}, false));
  EXPECT_EQ(shell.drag_files, std::vector<fs::path>{d / "tall.jpg"});
  Image icon = dragged_icon();
  // 480x320 fitted into a box of 96 is 96x64; the upright thumbnail would have given 64x96.
  EXPECT_EQ(ImageSize(icon.width, icon.height), ImageSize(96, 64));
  EXPECT_NEAR(icon.pixel(48, 32)[0], 200, 6);

  call_ok("start_photo_drag", drag_args({tall}, false));
  icon = dragged_icon();
  EXPECT_EQ(ImageSize(icon.width, icon.height), ImageSize(64, 96));

  // No thumbnail yet (and an unreadable one) give the placeholder.
  for (bool corrupt : {false, true}) {
    if (corrupt) write_bytes(thumbnail_path(state->thumbnails_dir, wide, (d / "wide.jpg").string()), "not a jpeg");
    call_ok("start_photo_drag", drag_args({wide}, false));
    icon = dragged_icon();
    ASSERT_EQ(ImageSize(icon.width, icon.height), ImageSize(96, 72));
    // The PNG icon keeps pixels exactly, so the placeholder is compared byte for byte, while a
    // colour that went through a JPEG thumbnail needs a tolerance.
    EXPECT_EQ(icon.rgb, solid(96, 72, 42, 38, 33).rgb);
  }
}

TEST_F(DragTest, HeadlessHostHasNoWindowToDragFrom) {
  auto d = dir("shoot");
  write_bytes(d / "a.jpg", "a");
  int64_t id = add_photo(d / "a.jpg");
  state.reset();  // the host opens the same catalog
  auto input = work->path() / "in.jsonl";
  write_bytes(input, R"({"id":1,"cmd":"start_photo_drag","args":{"photoIds":[)" + std::to_string(id) +
                         R"(],"includeSidecars":true}})"
                         "\n" +
                         R"({"id":2,"cmd":"start_photo_drag","args":{"photoIds":[12345],"includeSidecars":true}})"
                         "\n");
  // Standard error is discarded so that log lines cannot mix with the replies read from the pipe.
  std::string command = std::string(BRACKENFOLD_HOST_PATH) + " < '" + input.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // Reads until the host closes its output; closing the pipe earlier could break the host's
  // remaining writes and spoil its exit status.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  // Request 1 finds its file and fails at the window, while request 2 fails before that, so the
  // files are looked up before the shell is asked.
  EXPECT_NE(output.find(R"({"id":1,"err":"unsupported window handle"})"), std::string::npos) << output;
  EXPECT_NE(output.find(R"({"id":2,"err":"None of these photos' files could be found on disk"})"), std::string::npos)
      << output;
}
