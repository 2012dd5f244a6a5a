// A value of any length the edit accepts reaches the file: the system's limit for one
// command-line argument (128 KiB) is no limit of a save.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exiftool/batch.h"
#include "support/test_support.h"
#include "util/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

class LongValues : public AppFixture {};

// With -b ExifTool prints the bare value without a line end, so the result can be compared byte
// for byte. If the process cannot run, the expectation fails and an empty string comes back.
std::string read_tag(const fs::path& file, const std::string& tag) {
  auto out = run_process("exiftool", {"-b", "-" + tag, file.string()});
  EXPECT_TRUE(out && out->success());
  return out ? out->standard_output : std::string();
}

}  // namespace

TEST_F(LongValues, ACaptionOf200KilobytesIsSavedWhole) {
  REQUIRE_CORPUS();
  TempDir tree;
  // One caption an argument file carries as a line; one it cannot (line breaks with "$" and "@").
  std::string plain(200 * 1024, 'x');
  std::string awkward;
  while (awkward.size() < 200 * 1024) awkward += "Line with $HOME and @list, ünïcode\n";
  // Whole lines are added until the text reaches 204800 bytes, and the last one ends in a line
  // break. The closing word keeps that break inside the value.
  awkward += "end";
  for (bool batching : {true, false}) {
    for (const char* mode : {"sidecar", "direct"}) {
      SCOPED_TRACE(std::string(mode) + (batching ? " batched" : " one process a run"));
      set_exiftool_batching(batching);
      // Each of the four rounds has its own folder, such as sidecar-b or direct-p, so no save
      // meets files of an earlier round.
      fs::path folder = tree.path() / (std::string(mode) + (batching ? "-b" : "-p"));
      fs::create_directories(folder);
      fs::path a = folder / "a.jpg", b = folder / "b.jpg";
      fs::copy_file(corpus_dir() / "jpeg/olympus-e-p3.jpg", a);
      fs::copy_file(corpus_dir() / "jpeg/olympus-e-p3.jpg", b);
      call_ok("set_write_mode", json{{"mode", mode}}.dump());
      call_ok("import_folder", json{{"path", folder.string()}}.dump());
      json catalog = json::parse(call_ok("get_catalog"));
      std::vector<int64_t> ids;
      for (auto& p : catalog["photos"]) {
        // The catalog can still hold photos of earlier rounds, so this round's two are picked by
        // full path.
        if (p["path"] == a.string() || p["path"] == b.string()) ids.push_back(p["id"].get<int64_t>());
        if (p["path"] == a.string()) {
          call_ok("edit_photo_field", json{{"photoId", p["id"]}, {"field", "caption"}, {"value", plain}}.dump());
        } else if (p["path"] == b.string()) {
          call_ok("edit_photo_field", json{{"photoId", p["id"]}, {"field", "title"}, {"value", awkward}}.dump());
        }
      }
      auto saved = json::parse(call_ok("save_photos", json{{"photoIds", ids}}.dump()));
      EXPECT_EQ(saved["updated"], 2) << saved.dump();
      bool direct = std::string(mode) == "direct";
      EXPECT_EQ(read_tag(direct ? a : folder / "a.xmp", "XMP-dc:Description"), plain);
      EXPECT_EQ(read_tag(direct ? b : folder / "b.xmp", "XMP-dc:Title"), awkward);
    }
  }
  // The last round leaves batching off, and the setting is not part of the fixture, so it is
  // switched on for tests that follow in the same process.
  set_exiftool_batching(true);
}
