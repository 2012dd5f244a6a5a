// Every editable field of every photo of the corpus, saved in either write mode: the save
// succeeds, and a rescan then reads the value the save wrote. A reading rule that prefers a tag
// the save does not write (a value ExifTool computes from maker notes) fails both.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "commands/import_commands.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

namespace {

struct FieldEdit {
  const char* field;
  const char* text;  // as the user types it
  json stored;       // as the catalog then holds it
};

// Values no corpus photo holds already, so that every case writes.
const FieldEdit EDITS[] = {
    {"lens", "Testar 50mm f/1.4", "Testar 50mm f/1.4"},
    {"focalLength", "37 mm", 37.0},
    {"aperture", "f/7.1", 7.1},
    {"shutterSpeed", "1/320", 1.0 / 320},
    {"iso", "250", 250},
    {"copyright", "© Round Trip", "© Round Trip"},
    {"artist", "Ann Roundtrip", "Ann Roundtrip"},
    {"gpsLat", "-33.8568", -33.8568},
    {"gpsLon", "-70.6483", -70.6483},
    {"dateTaken", "2021:07:04 09:08:07", "2021:07:04 09:08:07"},
    {"title", "Round trip title", "Round trip title"},
    {"caption", "Round trip caption", "Round trip caption"},
    {"rating", "3", 3},
    {"colorLabel", "green", "Green"},
};

// Numbers pass through EXIF rationals: equal up to what those keep.
bool same_stored(const json& wanted, const json& got) {
  if (wanted.is_number_float() && got.is_number()) {
    double a = wanted.get<double>(), b = got.get<double>();
    return std::abs(a - b) <= 1e-7 * std::max(std::abs(a), std::abs(b));
  }
  return wanted == got;
}

// The photos of the corpus but the damaged ones. ExifTool refuses to write two of them itself,
// which a direct save rightly reports: it will not mend the minor fault of one's XMP, and the
// other's image data was stripped.
std::vector<fs::path> corpus_photos(const std::string& mode) {
  std::vector<fs::path> found;
  for (auto& entry : fs::recursive_directory_iterator(corpus_dir())) {
    fs::path rel = fs::relative(entry.path(), corpus_dir());
    if (!entry.is_regular_file() || !is_supported_photo(rel) || rel.begin()->string() == "damaged") continue;
    if (mode == "direct" &&
        (rel.filename() == "iptc-xmp-digest-mismatch.jpg" || rel.filename() == "nikon-d70_stripped.nef"))
      continue;
    found.push_back(rel);
  }
  std::sort(found.begin(), found.end());
  return found;
}

class FieldRoundTrip : public AppFixture, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(FieldRoundTrip, EveryFieldOfEveryPhotoReadsBackAsSaved) {
  REQUIRE_CORPUS();
  const std::string mode = GetParam();
  fs::path folder = home->path() / mode;
  fs::create_directories(folder);
  // One copy of each photo per field, named after both.
  std::map<std::string, std::pair<fs::path, const FieldEdit*>> cases;
  auto photos = corpus_photos(mode);
  ASSERT_GE(photos.size(), 15u);
  for (const auto& rel : photos) {
    for (const auto& edit : EDITS) {
      std::string name = rel.stem().string() + "." + edit.field + rel.extension().string();
      fs::copy_file(corpus_dir() / rel, folder / name);
      cases[name] = {rel, &edit};
    }
  }
  call_ok("set_write_mode", json{{"mode", mode}}.dump());
  json imported = json::parse(call_ok("import_folder", json{{"path", folder.string()}}.dump()));
  ASSERT_EQ(imported["imported"], cases.size()) << imported;
  json catalog = json::parse(call_ok("get_catalog"));
  for (auto& p : catalog["photos"]) {
    const FieldEdit& edit = *cases.at(p["filename"].get<std::string>()).second;
    ASSERT_FALSE(same_stored(edit.stored, p[edit.field])) << p["filename"] << " holds the value already";
    call_ok("edit_photo_field", json{{"photoId", p["id"]}, {"field", edit.field}, {"value", edit.text}}.dump());
  }

  std::map<std::string, json> edited;
  // Each catalog is held by name: a range-for keeps only the outermost temporary alive.
  json edited_catalog = json::parse(call_ok("get_catalog"));
  for (auto& p : edited_catalog["photos"]) edited[p["filename"].get<std::string>()] = p;

  std::vector<std::string> faults;
  json saved = json::parse(call_ok("save_all_dirty"));
  for (auto& failure : saved["failures"]) {
    faults.push_back(failure["filename"].get<std::string>() + ": " + failure["error"].get<std::string>());
  }
  // Every file counts as changed, so the rescan takes all it reads.
  for (const auto& [name, c] : cases) {
    fs::last_write_time(folder / name, fs::last_write_time(folder / name) + std::chrono::seconds(10));
  }
  int64_t folder_id = json::parse(call_ok("get_catalog"))["folders"][0]["id"];
  json rescan = json::parse(call_ok("rescan_folder", json{{"folderId", folder_id}}.dump()));
  EXPECT_EQ(rescan["failed"], 0) << rescan;
  // The edited field reads as saved, and the others as they were.
  json rescanned = json::parse(call_ok("get_catalog"));
  for (auto& p : rescanned["photos"]) {
    std::string name = p["filename"];
    for (const auto& field : EDITS) {
      json wanted = &field == cases.at(name).second ? field.stored : edited[name][field.field];
      if (!same_stored(wanted, p[field.field])) {
        faults.push_back(name + ": rescan read " + field.field + " " + p[field.field].dump() + ", not " +
                         wanted.dump());
      }
    }
  }
  EXPECT_EQ(faults, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, FieldRoundTrip, ::testing::Values("direct", "sidecar"));
